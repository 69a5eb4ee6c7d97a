#pragma once

// Internal to the test support: starting a child the same way for pipes and
// for pseudo-terminals.

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace kavro::test::detail {

/// Everything the child needs, prepared before fork (nothing is allocated
/// between fork and exec).
class ExecPlan {
 public:
  ExecPlan(const std::filesystem::path& exe, const RunOptions& options,
           const std::vector<std::pair<std::string, std::optional<std::string>>>& defaults);

  /// In the child after fork: new session, fd 0-2 from the given fds (closed
  /// afterwards if above 2; a -1 leaves that one closed), cwd, file-size
  /// limit, user, default signals, exec. Reports errno through errorFd and
  /// _exits on failure. controllingTty >= 0 makes that terminal the
  /// controlling one.
  /// With a job other than Leader the child joins the session of its parent
  /// as a process group of its own instead (in the terminal's foreground for
  /// Foreground).
  [[noreturn]] void execInChild(int in, int out, int err, int controllingTty, int errorFd,
                                RunOptions::Job job = RunOptions::Job::Leader) const;

 private:
  std::string exe_;
  std::string cwd_;
  std::optional<unsigned long long> fileSizeLimit_;
  std::optional<unsigned long long> addressSpaceLimit_;
  std::optional<std::pair<uid_t, gid_t>> runAs_;
  std::vector<std::string> argStore_;
  std::vector<std::string> envStore_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

/// A pipe with both ends close-on-exec.
void makePipe(int fds[2]);
/// After fork: the child's exec failure as text, or "" when it started.
std::string startError(int errorReadFd);
/// The child's standard output for every kind but Captured (-1: closed);
/// `held` gets a descriptor to close once the child has ended, or -1.
int uncapturedOutput(const RunOptions& options, int& held);
/// Exit status as RunResult gives it.
int exitStatusOf(int waitStatus);

}  // namespace kavro::test::detail
