#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tavolin {

// Lexical path helpers; none of them touches the file system.

// Collapses repeated "/", drops "." elements, lets ".." remove the element before it (never
// climbing above "/"; leading ".." of a relative path stay) and removes any trailing "/".
// An empty result becomes ".".
std::string cleanPath(std::string_view path);

// Joins the non-empty elements with "/" and cleans the result; "" when all are empty.
std::string joinPath(std::initializer_list<std::string_view> elements);

// Everything before the last element, cleaned ("." when there is no "/").
std::string parentPath(std::string_view path);

// The last element, trailing "/" ignored ("." for "", "/" for a path of only slashes).
std::string lastElement(std::string_view path);

// From the last "." of the last element to the end, dot included; "" when it has none.
std::string extensionOf(std::string_view path);

}  // namespace tavolin
