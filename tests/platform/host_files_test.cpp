#include "platform/host_files.h"

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "files/file_fixture.h"

namespace kavro {
namespace {

using HostFiles = testing::FileFixture;

TEST_F(HostFiles, EveryRenameStrategyRefusesToReplace) {
  using Rename = std::function<int(const std::string&, const std::string&)>;
  const std::vector<std::pair<const char*, Rename>> strategies = {
      {"renameWithoutReplacing", host::renameWithoutReplacing},
      {"renameByLink", host::renameByLink},
      {"renameOverClaim", host::renameOverClaim},
  };
  for (const auto& [name, rename] : strategies) {
    SCOPED_TRACE(name);
    writeFile("OLD", "old");
    writeFile("TAKEN", "taken");
    EXPECT_EQ(rename("OLD", "TAKEN"), EEXIST);
    EXPECT_EQ(readFile("OLD"), "old");
    EXPECT_EQ(readFile("TAKEN"), "taken");

    EXPECT_EQ(rename("OLD", "NEW"), 0);
    EXPECT_EQ(readFile("NEW"), "old");
    EXPECT_EQ(rename("MISSING", "OTHER"), ENOENT);
    EXPECT_EQ(listing(), (std::set<std::string>{"NEW", "TAKEN"}));
    std::filesystem::remove("NEW");
    std::filesystem::remove("TAKEN");
  }
}

}  // namespace
}  // namespace kavro
