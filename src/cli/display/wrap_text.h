#pragma once

// Prose wrapped at blanks to a terminal's width, for reports whose lines name paths the user may
// copy.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavolin::cli {

// text, one line, as lines of at most width display columns (cli/display/display_width.h): the
// first begins with firstIndent, the others with indent. A text that fits is one line, as it is
// (without blanks at either end). Otherwise it is broken at blanks, which become one between the
// words of a line, and each path stands whole on a line of its own:
//  - a word that begins with "/" or "~/", with the words after it that carry it on: a word with a
//    "/" in it or an upper-case first letter, or one followed by a word with a "/" in it, as in
//    "/Users/me/Library/Application Support/Microsoft Edge Beta/NativeMessagingHosts" and
//    "~/Library/Application Support"; a word that begins another path or a quote does not carry
//    it on, and one that ends in ":", "," or ";" ends it;
//  - a quoted one: from a word that begins with "'" or "\"" and then "/" or "~/" to the word that
//    closes the quote.
// A word or a path wider than the room is left whole, alone on its line. No text gives no lines.
// Any bytes; linear in the text's size.
std::vector<std::string> wrapText(std::string_view text, std::size_t width,
                                  std::string_view firstIndent, std::string_view indent);

}  // namespace tavolin::cli
