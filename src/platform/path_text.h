#pragma once

#include <string>
#include <string_view>

// A path's parts as text, without asking the file system: the last slash
// divides the folder from the leaf.

namespace kavro {

/// The folder a path names its leaf in: "." for a plain name, "/" for one
/// at the root, else everything before the last slash.
std::string folderOf(std::string_view path);

/// The folder part as written, its slash included, so that it can be put
/// before another leaf: "" for a plain name.
std::string folderPartOf(std::string_view path);

/// Everything after the last slash ("" for a path that ends in one).
std::string leafOf(std::string_view path);

/// The path with its extension (from the last point of the leaf on)
/// replaced, or with the extension added.
std::string withExtension(std::string_view path, std::string_view extension);

}  // namespace kavro
