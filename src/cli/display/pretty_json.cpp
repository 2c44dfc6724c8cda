#include "cli/display/pretty_json.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/json.h"

namespace tavolin::cli {

namespace {

constexpr std::size_t flushSize = 65536;

struct Level {
  bool object;
  bool any;  // a member or element has been written
};

class PrettyWriter {
 public:
  PrettyWriter(Writer& out, std::string_view text) : out_(out), in_(text) {}

  Error run() {
    startValue();
    while (!levels_.empty()) {
      const bool object = levels_.back().object;
      const bool more = object ? in_.nextMember(name_) : in_.nextElement();
      if (!more) {
        const bool any = levels_.back().any;
        levels_.pop_back();
        if (any) newLine();
        buffer_ += object ? '}' : ']';
        continue;
      }
      buffer_ += levels_.back().any ? ",\n" : "\n";
      levels_.back().any = true;
      indent(levels_.size());
      if (object) {
        appendJsonString(buffer_, name_);
        buffer_ += ": ";
      }
      startValue();
      if (buffer_.size() >= flushSize) {
        if (Error e = flush()) return e;
      }
    }
    buffer_ += '\n';
    return flush();
  }

 private:
  // Writes a scalar whole, or the opening of a container and a level for its content.
  void startValue() {
    switch (in_.peekKind()) {
      case JsonCursor::Kind::object:
        in_.beginObject();
        buffer_ += '{';
        levels_.push_back({true, false});
        break;
      case JsonCursor::Kind::array:
        in_.beginArray();
        buffer_ += '[';
        levels_.push_back({false, false});
        break;
      case JsonCursor::Kind::string:
        in_.readString(text_);
        appendJsonString(buffer_, text_);
        break;
      case JsonCursor::Kind::number:
        buffer_ += in_.readNumberToken();
        break;
      case JsonCursor::Kind::boolean:
        buffer_ += in_.readBool() ? "true" : "false";
        break;
      case JsonCursor::Kind::null:
        in_.readNull();
        buffer_ += "null";
        break;
    }
  }

  void newLine() {
    buffer_ += '\n';
    indent(levels_.size());
  }

  void indent(std::size_t depth) {
    buffer_.append(2 * std::min(depth, maxPrettyIndentLevels), ' ');
  }

  Error flush() {
    Error e = out_.write(buffer_);
    buffer_.clear();
    return e;
  }

  Writer& out_;
  JsonCursor in_;
  std::vector<Level> levels_;
  std::string buffer_, name_, text_;
};

}  // namespace

Error writePrettyJson(Writer& out, std::string_view text) {
  if (Error e = validateJson(text)) return e;
  return PrettyWriter(out, text).run();
}

}  // namespace tavolin::cli
