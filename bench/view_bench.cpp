// The bulletin viewer's peak memory and time against the size of the file it
// shows:
//
//   kavro_view_bench VIEWER MEGABYTES...
//
// For each size it writes a bulletin of that many 10^6 bytes (frames,
// colours and text, as a run writes them) in a private folder under TMPDIR
// (default /tmp), runs VIEWER on it as a process of its own with its text
// going to /dev/null, and reports its wall time and peak resident size. It
// fails (status 1) when a run fails or when any size's peak is more than
// 4 MiB above the smallest size's: the text is written as it is read.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

// A record's frame and text as the news writer makes them, in CP437.
void writeBulletin(const std::filesystem::path& path, long long bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) fail("fopen");
  const std::string record =
      "\x1b[0;1;40;34m     \xd6\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xb7\r\n"
      "\xc4\xc4\xc4\xc4\xc4\xb6 \x1b[1;33mDecember 24.\x1b[1;34m \xc7\xc4\xc4\xc4\xc4\xc4\xc4"
      "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\r\n"
      "     \xd3\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xbd\r\n"
      "\x1b[0;37;40mThe board is open over the holidays \xfe new file areas.\r\n";
  for (long long written = 0; written < bytes;) {
    const auto n =
        static_cast<std::size_t>(std::min(static_cast<long long>(record.size()), bytes - written));
    if (std::fwrite(record.data(), 1, n, out) != n) fail("fwrite");
    written += static_cast<long long>(n);
  }
  if (std::fclose(out) != 0) fail("fclose");
}

struct Run {
  double wall = 0;
  long peakKiB = 0;
  bool ok = false;
};

Run view(const std::string& viewer, const std::filesystem::path& file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = viewer;
  std::string name = file.string();
  char* argv[] = {program.data(), name.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, viewer.c_str(), &actions, nullptr, argv, environ) != 0) {
    fail("posix_spawn");
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) fail("wait4");
  Run run;
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKiB = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kavro_view_bench VIEWER MEGABYTES...\n");
    return 2;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kavro-view-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  const std::filesystem::path folder = pattern;

  bool ok = true;
  long smallest = -1;
  for (int i = 2; i < argc; ++i) {
    const long long megabytes = std::atoll(argv[i]);
    const std::filesystem::path file = folder / "KAVRO.ANS";
    writeBulletin(file, megabytes * 1'000'000);
    const Run run = view(argv[1], file);
    std::filesystem::remove(file);
    std::printf("%6lld MB: %7.2f s, peak %7.1f MiB%s\n", megabytes, run.wall,
                double(run.peakKiB) / 1024, run.ok ? "" : "  (the viewer failed)");
    ok = ok && run.ok;
    if (smallest < 0) smallest = run.peakKiB;
    if (run.peakKiB > smallest + 4096) {
      std::printf(
          "        more than 4 MiB above the first size's peak: the view does not stream\n");
      ok = false;
    }
  }
  std::filesystem::remove_all(folder);
  return ok ? 0 : 1;
}
