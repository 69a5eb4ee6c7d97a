// How a tool ends when it is not the only writer, when a signal comes, and
// when its report cannot be written: each case in a child process of its
// own, so that what it changes (handlers, descriptors) goes with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "common/news_folder_lock.h"
#include "common/tool_main.h"
#include "common/tool_signals.h"
#include "support/test_support.h"

namespace kavro::tools {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

struct ChildEnd {
  int status;       ///< the exit status, or 128 + the signal's number
  std::string err;  ///< what it wrote on standard error
};

// Runs the body in a child whose standard error is read back.
ChildEnd inChild(const std::function<int()>& body) {
  // The child writes into one end and the parent reads from the other.
  int pipeEnds[2];
  EXPECT_EQ(::pipe(pipeEnds), 0);
  // Text still buffered at the fork would exist in both processes, and a flush in the child would
  // write it a second time.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  // The child ends with _exit, so the test program's exit handlers and static destructors do not
  // run a second time there. Anything the body leaves in a stdio buffer is dropped with it.
  if (pid == 0) {
    ::dup2(pipeEnds[1], STDERR_FILENO);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::_exit(body());
  }
  ::close(pipeEnds[1]);
  // Reading runs to the end of input before waitpid: a child that fills the pipe would block while
  // the parent waited for it to end. The end of input comes once the last copy of the write end is
  // closed, so the parent had to close its own first.
  std::string err;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) err.append(buffer, n);
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by SIGTERM (15) gives 143; one whose body returns 2 gives 2.
  return {WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status), err};
}

TEST(NewsFolderLock, ABusyFolderIsWaitedForOnceOrLeftWithStatus75) {
  TempDir folder;
  host::FolderLock other(folder.path().string());
  ASSERT_TRUE(other.tryLock());

  const ChildEnd refused = inChild([&] {
    char name[] = "kavro-x";
    char* argv[] = {name, nullptr};
    // The body below captures nothing, as a plain function pointer requires, and a static can be
    // named without a capture.
    static std::string where;
    where = folder.path().string();
    return guardedMain(
        "kavro-x",
        [](int, char**) {
          // With true the call does not wait. The parent holds the lock, so the body has to be
          // left here and the 0 below is not returned.
          lockNewsFolder("kavro-x", where, true);
          return 0;
        },
        1, argv);
  });
  EXPECT_EQ(refused.status, kBusyStatus);
  EXPECT_EQ(refused.err, "kavro-x: another program is writing in " + folder.path().string() +
                             "; nothing done (--no-wait).\n");

  // The other writer lets go once the kernel lists the tool as waiting for
  // the folder, however long the tool takes to get there.
  std::thread release([&] {
    struct stat info {};
    ::stat(folder.path().c_str(), &info);
    // /proc/locks names a file as major:minor:inode with a blank after it. The colon and the blank
    // keep inode 123 from matching 4123 or 1234.
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    for (bool waiting = false; !waiting; std::this_thread::sleep_for(10ms)) {
      std::ifstream locks("/proc/locks");
      for (std::string line; std::getline(locks, line);) {
        // The kernel marks a request that is still blocked with "->", so the lock already held by
        // this process does not count as a waiter.
        waiting = waiting ||
                  (line.find("->") != std::string::npos && line.find(inode) != std::string::npos);
      }
    }
    other.unlock();
  });
  const ChildEnd waited = inChild([&] {
    host::FolderLock lock = lockNewsFolder("kavro-x", folder.path().string(), false);
    return lock.held() ? 0 : 1;
  });
  // The thread uses the folder and the lock by reference, and a std::thread destroyed while
  // joinable ends the program, so it is joined before anything can leave the test.
  release.join();
  EXPECT_EQ(waited.status, 0);
  // The whole text is compared, so a waiting line said twice would fail here.
  EXPECT_EQ(waited.err, "kavro-x: another program is writing in " + folder.path().string() +
                            "; waiting for it to finish.\n");

  // A free folder: taken at once, and nothing said.
  const ChildEnd free = inChild([&] {
    host::FolderLock lock = lockNewsFolder("kavro-x", folder.path().string(), true);
    host::FolderLock second(folder.path().string());
    // Status 0 needs both: the lock is held, and a second lock object on the same folder is
    // refused even within one process.
    return lock.held() && !second.tryLock() ? 0 : 1;
  });
  EXPECT_EQ(free.status, 0);
  EXPECT_EQ(free.err, "");
}

TEST(ToolSignals, ASignalEndsTheChildRemovesTheLeftoversAndSaysTheLine) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    const std::string folder = (dir.path() / "work").string();
    const std::string file = folder + "/NEWS.TXT.new";
    const std::string pidFile = (dir.path() / "child.pid").string();
    const ChildEnd end = inChild([&] {
      // The handlers must stand before the signal is raised; with the default action the process
      // would die without removing or saying anything.
      endOnSignals();
      std::filesystem::create_directory(folder);
      // The folder is registered before the file inside it, and both must be gone afterwards. A
      // plain rmdir fails on a folder that still holds something, so the file has to go too.
      SignalLeftover leftFolder(folder);
      dir.write("work/NEWS.TXT.new", "half written");
      SignalLeftover leftFile(file);
      // Two lines are in force at once; the later one is expected, and the outer one must not
      // appear.
      SignalLine outer("kavro-x: not this one.");
      SignalLine line("kavro-x: NEWS.TXT stays as it was.");
      const pid_t child = ::fork();
      if (child == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      // The forked tool shares no memory with the test, so the number of its own child comes back
      // through a file.
      dir.write("child.pid", std::to_string(child));
      SignalChild started(child);
      ::raise(signal);
      return 0;  // never reached
    });
    EXPECT_EQ(end.status, 128 + signal);
    EXPECT_EQ(end.err, "kavro-x: NEWS.TXT stays as it was.\n");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(folder));
    const pid_t child = std::stoi(dir.read("child.pid"));
    // Signal 0 sends nothing and just asks whether the process exists. An ended orphan still
    // counts until it is reaped, so the loop allows up to 100 waits of 20 ms, about two seconds.
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
      gone = ::kill(child, 0) != 0;
      if (!gone) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(gone) << "the program the tool started outlives it";
  }
}

TEST(ToolSignals, WhatIsForgottenStaysAndAnIgnoredSignalStaysIgnored) {
  TempDir dir;
  const ChildEnd end = inChild([&] {
    ::signal(SIGHUP, SIG_IGN);  // as under nohup
    endOnSignals();
    // The guard object lives for one pair of braces, so the file is no longer registered when the
    // signals come and must survive them.
    dir.write("KEPT.TXT", "installed");
    { SignalLeftover installed((dir.path() / "KEPT.TXT").string()); }
    ::raise(SIGHUP);
    ::raise(SIGTERM);
    return 0;
  });
  // Had the ignored SIGHUP (1) taken effect, the status would be 129 instead of SIGTERM's 143.
  EXPECT_EQ(end.status, 128 + SIGTERM);
  EXPECT_EQ(end.err, "");
  EXPECT_TRUE(dir.exists("KEPT.TXT"));
}

TEST(ToolMain, AReportLostOnStandardOutputEndsWithStatusTwo) {
  struct Case {
    const char* name;
    int (*body)(int, char**);
    int status;
  };
  // A lost report outranks both the body's own 0 and the status carried by ToolExit. With nothing
  // written there is nothing to lose, and the body's 1 stands.
  const Case cases[] = {
      {"a finding written",
       [](int, char**) {
         writeText(stdout, "NEWS.TXT line 1: a finding\n");
         return 0;
       },
       2},
      {"a refusal written",
       [](int, char**) -> int {
         writeText(stdout, "nothing done\n");
         throw ToolExit{kBusyStatus};
       },
       2},
      {"nothing written", [](int, char**) { return 1; }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildEnd end = inChild([&] {
      // Writing to /dev/full fails with ENOSPC, which gives the "No space left on device" in the
      // expected line.
      const int full = ::open("/dev/full", O_WRONLY);
      ::dup2(full, STDOUT_FILENO);
      return guardedMain("kavro-x", c.body, 0, nullptr);
    });
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(end.err, c.status == 2 ? "kavro-x: the report could not be written to standard "
                                       "output: No space left on device\n"
                                     : "");
  }
}

// writeText goes straight to the descriptor: what the stream held before it
// goes out first, so that a tool's lines keep their order.
TEST(ToolMain, TextThroughTheStreamAndWriteTextKeepsItsOrder) {
  const TempDir dir;
  const std::string path = (dir.path() / "out").string();
  const ChildEnd end = inChild([&] {
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    return guardedMain(
        "kavro-x",
        [](int, char**) {
          std::fputs("held by the stream\n", stdout);
          writeText(stdout, "written at once\n");
          // inChild ends the process with _exit, which flushes no stream, so this line reaches the
          // file only if guardedMain flushes standard output before it returns.
          std::fputs("held again\n", stdout);
          return 0;
        },
        0, nullptr);
  });
  EXPECT_EQ(end.status, 0) << end.err;
  EXPECT_EQ(dir.read("out"), "held by the stream\nwritten at once\nheld again\n");
}

}  // namespace
}  // namespace kavro::tools
