/*
 * Runs the host file helpers against real files, using names relative to the current folder.
 * Results are checked from two sides: what a helper returns, with errno where it matters, and what
 * is left on disk. A call that might block runs on another thread, and one that needs a lowered
 * limit runs in a forked child, so the test process itself keeps going.
 */
#include "platform/host_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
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
    // A strategy that put anything under OTHER before it found MISSING absent must have removed it
    // again. The exact listing also relies on each round removing its files at the end.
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
    // On a thread of its own a blocked open can be noticed and released. errno belongs to the
    // thread, so it is read there and brought back with the descriptor.
    auto opened = std::async(std::launch::async, [access] {
      int fd = host::openExistingFile("NEWS.TXT", access).release();
      return std::make_pair(fd, errno);
    });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the open waits for the FIFO's other end";
      // On Linux, opening a FIFO for both reading and writing does not wait, and it supplies
      // whichever end the stuck open lacks. It stays open until that open has returned.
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

// Two spellings of one file agree also where the current folder's name is
// longer than PATH_MAX; in a removed folder, plain names stay relative.
TEST_F(HostFiles, ResolvedNamesAgreeInALongOrRemovedCurrentFolder) {
  const std::string part(200, 'd');
  // 25 levels of 200 characters and a slash add 5025 to the name, more than Linux's PATH_MAX of
  // 4096. Going down one level at a time keeps each path passed to the system short.
  for (int depth = 0; depth < 25; ++depth) {
    std::filesystem::create_directory(part);
    std::filesystem::current_path(part);
  }
  const std::string here = std::filesystem::current_path().string();
  ASSERT_GT(here.size(), std::size_t{PATH_MAX});
  EXPECT_EQ(host::resolvedName("news.txt"), here + "/NEWS.TXT");
  EXPECT_EQ(host::resolvedName("sub/news.txt"), here + "/sub/NEWS.TXT");

  std::filesystem::current_path(dir());
  std::filesystem::create_directory("GONE");
  std::filesystem::current_path("GONE");
  // The process stays in the folder, but the folder no longer has a name to put in front.
  ASSERT_EQ(::rmdir("../GONE"), 0);
  EXPECT_EQ(host::resolvedName("news.txt"), "NEWS.TXT");
  EXPECT_EQ(host::resolvedName("sub/news.txt"), "sub/NEWS.TXT");
  EXPECT_EQ(host::resolvedName("/srv/news.txt"), "/srv/NEWS.TXT");
}

// The file takes what it can; the write after the short one says why it
// stops, which is not always a full device.
TEST_F(HostFiles, WriteAllGoesOnAfterAShortWriteAndKeepsItsErrno) {
  const std::string bytes(5000, 'x');
  // The limit binds a whole process, and an unprivileged one cannot raise a lowered hard limit
  // again, so a child takes it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal would kill the child at the limit; ignored, it lets the write fail
    // with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    host::FileDescriptor file = host::createFile("LIMITED", host::Access::Write);
    // Of 5000 bytes the first write can place 1000 and the next one fails. The child exits with 1
    // for that, 0 if all was reported written and 2 for any other reason.
    const bool written = file.isOpen() && host::writeAll(file.get(), bytes);
    ::_exit(written ? 0 : errno == EFBIG ? 1 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(readFile("LIMITED"), bytes.substr(0, 1000));

  host::FileDescriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.isOpen());
  EXPECT_FALSE(host::writeAll(full.get(), "lost"));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(host::writeAll(full.get(), ""));
}

TEST_F(HostFiles, ReadAllTakesTheRestOfADescriptor) {
  std::string large(200'000, '\0');
  // A period of 251 does not divide the usual buffer sizes: 4096 bytes further on the pattern is
  // shifted by 80, so a skipped or repeated block shows.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i % 251);
  writeFile("LARGE", large);
  writeFile("EMPTY", "");
  EXPECT_EQ(host::readWholeFile("LARGE"), large);
  EXPECT_EQ(host::readWholeFile("EMPTY"), "");

  host::FileDescriptor file = host::openExistingFile("LARGE", host::Access::Read);
  ASSERT_TRUE(host::seekTo(file.get(), 150'000));
  EXPECT_EQ(host::readAll(file.get()), large.substr(150'000));
  EXPECT_EQ(host::readAll(file.get()), "");

  EXPECT_EQ(host::readWholeFile("MISSING"), std::nullopt);
  EXPECT_EQ(errno, ENOENT);
  host::FileDescriptor folder(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(host::readAll(folder.get()), std::nullopt);
  EXPECT_EQ(errno, EISDIR);
}

}  // namespace
}  // namespace kavro
