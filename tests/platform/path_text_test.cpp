/*
 * Table-driven checks of how a path is cut at its last slash and how the extension of its leaf is
 * replaced. Each row is independent and traced by its path.
 */
#include "platform/path_text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kavro {
namespace {

TEST(PathText, SplitsAtTheLastSlash) {
  struct Case {
    std::string_view path, folder, folderPart, leaf;
  };
  // folderOf gives a folder that can be opened, so no slash yields "." there, while folderPartOf
  // keeps the prefix as written. In each row folderPart followed by leaf gives the path again.
  const Case cases[] = {
      {"", ".", "", ""},
      {"NEWS.TXT", ".", "", "NEWS.TXT"},
      {"board/NEWS.TXT", "board", "board/", "NEWS.TXT"},
      {"/srv/board/NEWS.TXT", "/srv/board", "/srv/board/", "NEWS.TXT"},
      {"/NEWS.TXT", "/", "/", "NEWS.TXT"},
      {"/", "/", "/", ""},
      {"board/", "board", "board/", ""},
      {"./.profile", ".", "./", ".profile"},
      {"a.b/c", "a.b", "a.b/", "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(folderOf(c.path), c.folder);
    EXPECT_EQ(folderPartOf(c.path), c.folderPart);
    EXPECT_EQ(leafOf(c.path), c.leaf);
  }
}

// Only a point in the leaf begins an extension; the last one does.
TEST(PathText, ReplacesTheLeafsLastExtension) {
  struct Case {
    std::string_view path, withBak;
  };
  // From news.tar.gz only .gz is replaced. The point of .profile counts as the start of an
  // extension, so nothing of the leaf is left before .BAK.
  const Case cases[] = {
      {"", ".BAK"},
      {"NEWS", "NEWS.BAK"},
      {"NEWS.TXT", "NEWS.BAK"},
      {"news.tar.gz", "news.tar.BAK"},
      {"NEWS.", "NEWS.BAK"},
      {".profile", ".BAK"},
      {"board.d/NEWS", "board.d/NEWS.BAK"},
      {"board.d/NEWS.TXT", "board.d/NEWS.BAK"},
      {"board/", "board/.BAK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(withExtension(c.path, ".BAK"), c.withBak);
  }
}

}  // namespace
}  // namespace kavro
