/*
 * Splits a path at its last slash, and its leaf at the last point, so that folderPartOf followed
 * by leafOf gives back the path as it was.
 */
#include "platform/path_text.h"

namespace kavro {

std::string folderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string folderPartOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string leafOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string withExtension(std::string_view path, std::string_view extension) {
  const std::size_t point = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // A point before the last slash belongs to a folder: "a.b/c" with ".o" gives "a.b/c.o". A
  // leading point counts, so ".rc" becomes ".o".
  const bool hasExtension =
      point != std::string_view::npos && (slash == std::string_view::npos || point > slash);
  std::string result(hasExtension ? path.substr(0, point) : path);
  result += extension;
  return result;
}

}  // namespace kavro
