#include "platform/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "files/file_fixture.h"

namespace kavro {
namespace {

using HostFiles = test::FileFixture;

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

// A FIFO put where the lookup found a file: the open neither waits for a
// peer nor hands the FIFO on as a file.
TEST_F(HostFiles, FifoSwappedInAfterTheLookupIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo("NEWS.TXT", 0644), 0);
  for (host::Access access : {host::Access::Read, host::Access::Write, host::Access::ReadWrite}) {
    SCOPED_TRACE(static_cast<int>(access));
    auto opened = std::async(std::launch::async, [access] {
      int fd = host::openExistingFile("NEWS.TXT", access);
      return std::make_pair(fd, errno);
    });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the open waits for the FIFO's other end";
      int peer = ::open("NEWS.TXT", O_RDWR | O_NONBLOCK);  // lets it go
      opened.wait();
      ::close(peer);
    }
    auto [fd, error] = opened.get();
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(error, EISDIR);
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace
}  // namespace kavro
