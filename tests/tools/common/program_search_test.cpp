// PATH's parts as the interpreter and kavro-init read them: an empty part is
// the current folder, for the one that searches it and the one that names it.
#include "common/program_search.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace kavro::tools {
namespace {

// PATH for one test, put back as it was after.
class PathSetting {
 public:
  explicit PathSetting(const char* value) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    if (value == nullptr) {
      ::unsetenv("PATH");
    } else {
      ::setenv("PATH", value, 1);
    }
  }
  ~PathSetting() {
    if (old_) {
      ::setenv("PATH", old_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  PathSetting(const PathSetting&) = delete;
  PathSetting& operator=(const PathSetting&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(ProgramSearch, PathFoldersKeepEveryPartInOrder) {
  const struct {
    const char* path;  // nullptr: not set
    std::vector<std::string> expected;
  } cases[] = {
      {"/usr/bin:/bin", {"/usr/bin", "/bin"}},
      {"/usr/bin/:bin", {"/usr/bin/", "bin"}},
      {"/usr/bin::/bin", {"/usr/bin", "", "/bin"}},
      {":/bin", {"", "/bin"}},
      {"/bin:", {"/bin", ""}},
      {"", {""}},
      {nullptr, {""}},
  };
  for (const auto& c : cases) {
    const PathSetting path(c.path);
    EXPECT_EQ(pathFolders(), c.expected) << (c.path == nullptr ? "(not set)" : c.path);
  }
}

}  // namespace
}  // namespace kavro::tools
