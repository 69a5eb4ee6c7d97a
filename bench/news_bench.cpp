// The news phase against a plain 512-byte block copy of the same source, and
// the peak memory of the phase.
//
//   kavro_news_bench MEGABYTES [RUNS]   realistic records, MEGABYTES * 10^6 bytes
//   kavro_news_bench --record MEGABYTES one record of that size
//   kavro_news_bench --source MEGABYTES only writes that NEWS.TXT here, for
//                                       a profiler: then --child news runs
//                                       the phase on it
//
// Each side runs as a process of its own (this program started again with
// --child), so its CPU time and peak resident size are those of the whole
// process, and nothing but the phase is in it: no pauses, no console. The
// runs alternate between the sides; the medians count. Works in a private
// folder under TMPDIR (default /tmp), removed at the end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/text_channel.h"
#include "news/ansi_list_writer.h"
#include "news/news_reader.h"
#include "platform/failure.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

/// Realistic news text from a fixed seed, the same on every run.
class NewsText {
 public:
  int pick(int low, int high) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return low + static_cast<int>(state_ % static_cast<std::uint64_t>(high - low + 1));
  }

  /// About length bytes of words, CP437 frames and colour sequences.
  void text(std::string& out, int length) {
    static const std::string words =
        "board file area sysop message upload download caller node modem ";
    for (int i = 0; i < length; ++i) {
      int roll = pick(0, 99);
      if (roll < 2 && length - i > 8) {
        out += "\x1b[1;3";
        out += static_cast<char>('0' + pick(1, 7));
        out += 'm';
        i += 6;
      } else if (roll < 5) {
        out += static_cast<char>(pick(0xB0, 0xDF));
      } else {
        out += words[static_cast<std::size_t>(pick(0, static_cast<int>(words.size()) - 1))];
      }
    }
  }

  void dateAndTitle(std::string& out) {
    char date[16];
    std::snprintf(date, sizeof date, "%02d-%02d-%02d\r\n", pick(1, 28), pick(1, 12), pick(90, 99));
    out += date;
    text(out, pick(20, 60));
    out += "\r\n";
  }

  /// Body text as an editor wraps it: lines filled to 45-78 columns, with
  /// an empty line between paragraphs now and then.
  void bodyLine(std::string& out) {
    if (pick(0, 99) >= 15) text(out, pick(45, 78));
    out += "\r\n";
  }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

/// Writes NEWS.TXT in pieces of about 1 MB, so that making it costs no
/// memory that grows with its size. With oneRecord, the whole source is one
/// record.
std::uint64_t generateSource(std::uint64_t bytes, bool oneRecord) {
  int fd = ::open("NEWS.TXT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail("open source");
  NewsText news;
  std::string chunk;
  std::uint64_t written = 0;
  if (oneRecord) news.dateAndTitle(chunk);
  while (written + chunk.size() < bytes) {
    while (chunk.size() < 1000000 && written + chunk.size() < bytes) {
      if (oneRecord) {
        news.bodyLine(chunk);
        continue;
      }
      news.dateAndTitle(chunk);
      for (int lines = news.pick(3, 30); lines > 0; --lines) news.bodyLine(chunk);
      chunk += "/***/\r\n";
    }
    if (oneRecord && written + chunk.size() >= bytes) chunk += "/***/\r\n";
    writeAll(fd, chunk.data(), chunk.size());
    written += chunk.size();
    chunk.clear();
  }
  if (::close(fd) != 0) fail("close source");
  return written;
}

// ---- The child side: one piece of work, then the process ends.

// The program's own work: its failure message, if any, on standard error.
template <typename Work>
int reportingFailure(Work work) {
  try {
    work();
  } catch (const kavro::RunFailure& failure) {
    std::fprintf(stderr, "%s\n", std::string(kavro::failureMessage(failure.failure)).c_str());
    return 1;
  }
  return 0;
}

int newsPhase() {
  return reportingFailure([] { kavro::generateNewsList("v2.01"); });
}

int copyIn512ByteBlocks() {
  int in = ::open("NEWS.TXT", O_RDONLY);
  int out = ::open("COPY.TXT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) fail("open copy");
  char block[512];
  for (;;) {
    ssize_t n = ::read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("read");
    if (n == 0) break;
    writeAll(out, block, static_cast<std::size_t>(n));
  }
  ::close(in);
  return ::close(out) == 0 ? 0 : 1;
}

// The news phase's system calls without its work: the source read in
// 512-byte blocks and, spread over those reads, as many 512-byte writes as
// the bulletin takes. The floor that the phase itself can come down to.
int systemCallsOnly() {
  const auto source = std::filesystem::file_size("NEWS.TXT");
  const auto bulletin = std::filesystem::file_size("KAVRO.ANS");
  int in = ::open("NEWS.TXT", O_RDONLY);
  int out = ::open("FLOOR.TXT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) fail("open floor");
  char block[512] = {};
  std::uint64_t read = 0;
  std::uint64_t written = 0;
  for (ssize_t n; (n = ::read(in, block, sizeof block)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("read");
    read += static_cast<std::uint64_t>(n);
    const std::uint64_t due = read * bulletin / source;
    for (; written + sizeof block <= due; written += sizeof block) {
      writeAll(out, block, sizeof block);
    }
  }
  writeAll(out, block, bulletin - written);
  ::close(in);
  return ::close(out) == 0 ? 0 : 1;
}

// The input half alone, to tell where the news phase spends its time.
int readRecordsOnly() {
  return reportingFailure([] {
    kavro::openInput("NEWS.TXT", 1);
    while (!kavro::atEnd(1)) {
      kavro::readRecord();
      kavro::clearLineTable();
    }
    kavro::closeAll();
  });
}

int readIn512ByteBlocks() {
  int in = ::open("NEWS.TXT", O_RDONLY);
  if (in < 0) fail("open read");
  char block[512];
  for (ssize_t n; (n = ::read(in, block, sizeof block)) != 0;) {
    if (n < 0 && errno != EINTR) fail("read");
  }
  ::close(in);
  return 0;
}

// The high-water mark of this process's own memory. (ru_maxrss of a child
// also counts what its parent held before the exec.)
long peakKiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long peak = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::atol(line + 6);
  }
  std::fclose(status);
  return peak;
}

/// Runs the work and tells the parent its peak memory on standard output.
int runChild(const std::string& work) {
  int status = work == "news"      ? newsPhase()
               : work == "copy"    ? copyIn512ByteBlocks()
               : work == "floor"   ? systemCallsOnly()
               : work == "records" ? readRecordsOnly()
               : work == "reads"   ? readIn512ByteBlocks()
                                   : 2;
  std::printf("%ld\n", peakKiB());
  return status;
}

// ---- The measuring side.

/// One run of a child: wall, user and system seconds, peak resident KiB.
struct Run {
  double wall = 0;
  double user = 0;
  double system = 0;
  long peakKiB = 0;
  bool ok = false;
  double cpu() const { return user + system; }
};

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

Run runOnce(const char* work) {
  std::fflush(stdout);
  char self[] = "kavro_news_bench";
  char child[] = "--child";
  std::string name = work;
  char* argv[] = {self, child, name.data(), nullptr};
  int peakPipe[2];
  if (::pipe(peakPipe) != 0) fail("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, peakPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, peakPipe[0]);
  auto start = Clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ) != 0) {
    fail("posix_spawn");
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(peakPipe[1]);
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) fail("wait4");
  char told[32] = {};
  if (::read(peakPipe[0], told, sizeof told - 1) < 0) fail("read peak");
  ::close(peakPipe[0]);
  Run run;
  run.wall = std::chrono::duration<double>(Clock::now() - start).count();
  run.user = seconds(usage.ru_utime);
  run.system = seconds(usage.ru_stime);
  run.peakKiB = std::atol(told);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/// The medians of a series of runs of one side.
struct Series {
  std::vector<Run> runs;
  double of(double Run::*field) const {
    std::vector<double> values;
    values.reserve(runs.size());
    for (const Run& run : runs) values.push_back(run.*field);
    return median(values);
  }
  double cpu() const {
    std::vector<double> values;
    values.reserve(runs.size());
    for (const Run& run : runs) values.push_back(run.cpu());
    return median(values);
  }
  long peakKiB() const {
    long peak = 0;
    for (const Run& run : runs) peak = std::max(peak, run.peakKiB);
    return peak;
  }
  bool ok() const {
    return std::all_of(runs.begin(), runs.end(), [](const Run& r) { return r.ok; });
  }
};

void printRow(const char* what, const Series& s) {
  std::printf("%-16s %8.3f %8.3f %8.3f %8.3f %10ld%s\n", what, s.of(&Run::wall), s.of(&Run::user),
              s.of(&Run::system), s.cpu(), s.peakKiB(), s.ok() ? "" : "  FAILED");
}

void compare(int runs) {
  Series news;
  Series copy;
  Series floor;
  Series records;
  Series reads;
  // Alternating sides, and which goes first, so that a drift in the
  // machine's load falls on both alike.
  for (int i = 0; i < runs; ++i) {
    if (i % 2 == 0) {
      news.runs.push_back(runOnce("news"));
      copy.runs.push_back(runOnce("copy"));
    } else {
      copy.runs.push_back(runOnce("copy"));
      news.runs.push_back(runOnce("news"));
    }
    floor.runs.push_back(runOnce("floor"));
    records.runs.push_back(runOnce("records"));
    reads.runs.push_back(runOnce("reads"));
  }
  std::vector<double> ratios;
  ratios.reserve(static_cast<std::size_t>(runs));
  for (int i = 0; i < runs; ++i) ratios.push_back(news.runs[i].cpu() / copy.runs[i].cpu());
  std::sort(ratios.begin(), ratios.end());

  std::printf("bulletin         %8.1f MB\n", double(std::filesystem::file_size("KAVRO.ANS")) / 1e6);
  std::printf("medians of %d runs   wall s   user s system s    CPU s  peak KiB\n", runs);
  printRow("news phase", news);
  printRow("512-byte copy", copy);
  std::printf("ratio (CPU)      %8.2f    (news phase / copy; each run %.2f-%.2f)\n",
              news.cpu() / copy.cpu(), ratios.front(), ratios.back());
  std::printf("where it goes:\n");
  printRow("  its system calls", floor);
  std::printf("  floor ratio    %8.2f    (its system calls alone / copy)\n",
              floor.cpu() / copy.cpu());
  printRow("  reading records", records);
  printRow("  512-byte reads", reads);
}

void oneRecord() {
  Run run = runOnce("news");
  std::printf("news phase       %8.3f s wall, user %.3f s, system %.3f s, %s\n", run.wall, run.user,
              run.system, run.ok ? "completed" : "FAILED (message above)");
  std::printf("peak memory      %8.1f MiB\n", double(run.peakKiB) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return runChild(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--source") == 0) {
    generateSource(std::uint64_t(std::atoi(argv[2])) * 1000000, false);
    return 0;
  }
  const bool record = argc >= 2 && std::strcmp(argv[1], "--record") == 0;
  const int sizeArg = record ? 2 : 1;
  if (argc <= sizeArg || std::atoi(argv[sizeArg]) <= 0) {
    std::fprintf(stderr, "usage: %s MEGABYTES [RUNS]\n       %s --record MEGABYTES\n", argv[0],
                 argv[0]);
    return 2;
  }
  const std::uint64_t wanted = std::uint64_t(std::atoi(argv[sizeArg])) * 1000000;
  const int runs = !record && argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kavro-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  const std::filesystem::path dir = pattern;
  std::filesystem::current_path(dir);

  const std::uint64_t size = generateSource(wanted, record);
  std::printf("source           %8.1f MB%s\n", double(size) / 1e6, record ? " in one record" : "");
  std::fflush(stdout);
  if (record) {
    oneRecord();
  } else {
    compare(runs);
  }

  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
