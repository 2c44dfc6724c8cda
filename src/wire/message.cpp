#include "wire/message.h"

namespace tavolin {

namespace {

Json fieldJson(const std::string& value) {
  return Json(value);
}
Json fieldJson(bool value) {
  return Json(value);
}
Json fieldJson(std::int64_t value) {
  return Json(value);
}
Json fieldJson(double value) {
  return Json(value);
}
Json fieldJson(const std::optional<std::vector<std::string>>& value) {
  return Json::strings(value);
}
Json fieldJson(const std::optional<std::vector<siteCookie>>& value) {
  if (!value) return Json();
  JsonArray cookies;
  cookies.reserve(value->size());
  for (const auto& cookie : *value) cookies.push_back(toJson(cookie));
  return Json(std::move(cookies));
}

template <class R>
Json recordJson(const R& record) {
  JsonMembers members;
  visitJsonFields(record, [&](std::string_view name, const auto& value) {
    members.emplace_back(std::string(name), fieldJson(value));
  });
  return Json::object(std::move(members));
}

}  // namespace

Json toJson(const message& request) {
  return recordJson(request);
}
Json toJson(const siteCookie& cookie) {
  return recordJson(cookie);
}

}  // namespace tavolin
