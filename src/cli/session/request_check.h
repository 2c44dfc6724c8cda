#pragma once

// Whether the host can decode a request text into its request record at all. The host answers
// nothing to a request it cannot decode, so a silent end is explained by this.

#include <optional>
#include <string>
#include <string_view>

namespace tavolin::cli {

// Why the host cannot decode body (well-formed JSON), by the host's own decoding rules: "it is a
// JSON array, not an object", or the decoder's message for a member of the wrong type, such as
// "json: cannot unmarshal number into field IDs of type list of strings". None when it decodes.
std::optional<std::string> whyUndecodable(std::string_view body);

}  // namespace tavolin::cli
