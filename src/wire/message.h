#pragma once

// The request record and the browser cookie record it carries.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json.h"

namespace tavolin {

struct siteCookie {
  std::string Domain;
  std::string Path;
  std::string Name;
  std::string Value;
  bool HostOnly = false;
  bool Secure = false;
  double ExpirationDate = 0;
};

// One request from the browser. An absent member leaves its field empty; a list that was never
// filled stays unset and is written back as null.
struct message {
  std::string Action;
  std::string ID;
  std::optional<std::vector<std::string>> IDs;
  std::string Directory;
  std::optional<std::vector<std::string>> AuthorFolder;
  std::string AuthorID;
  std::string URL;
  std::string Referer;
  std::string Kind;
  std::string Title;
  std::string VideoID;
  std::string UserAgent;
  std::optional<std::vector<siteCookie>> EdgeSiteCookies;
  std::string Source;
  std::string Folder;
  std::string Filename;
  std::int64_t TotalBytes = 0;
};

template <class C, class F>
requires std::same_as<std::remove_const_t<C>, siteCookie>
void visitJsonFields(C& c, F&& f) {
  f("Domain", c.Domain);
  f("Path", c.Path);
  f("Name", c.Name);
  f("Value", c.Value);
  f("HostOnly", c.HostOnly);
  f("Secure", c.Secure);
  f("ExpirationDate", c.ExpirationDate);
}

template <class M, class F>
requires std::same_as<std::remove_const_t<M>, message>
void visitJsonFields(M& m, F&& f) {
  f("Action", m.Action);
  f("ID", m.ID);
  f("IDs", m.IDs);
  f("Directory", m.Directory);
  f("AuthorFolder", m.AuthorFolder);
  f("AuthorID", m.AuthorID);
  f("URL", m.URL);
  f("Referer", m.Referer);
  f("Kind", m.Kind);
  f("Title", m.Title);
  f("VideoID", m.VideoID);
  f("UserAgent", m.UserAgent);
  f("EdgeSiteCookies", m.EdgeSiteCookies);
  f("Source", m.Source);
  f("Folder", m.Folder);
  f("Filename", m.Filename);
  f("TotalBytes", m.TotalBytes);
}

// The record as JSON: every field, in order, named exactly as the field.
Json toJson(const message& request);
Json toJson(const siteCookie& cookie);

}  // namespace tavolin
