// Throughput of the news phase against a plain 512-byte block copy of the
// same source, and the peak memory of the process.
//
//   kavro_news_bench MEGABYTES [REPEATS]
//
// Works in a private folder under TMPDIR (default /tmp), removed at the end.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/failure_report.h"
#include "files/text_channel.h"
#include "news/ansi_list_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

/// Wall, user and system seconds of one timed piece.
struct Times {
  double wall = 1e30;
  double user = 0;
  double system = 0;
};

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

/// Runs work and keeps its times in best when its wall time is the best so far.
template <typename Work>
void timeBest(Times& best, Work work) {
  rusage before{};
  rusage after{};
  ::getrusage(RUSAGE_SELF, &before);
  auto start = Clock::now();
  work();
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  ::getrusage(RUSAGE_SELF, &after);
  if (wall < best.wall) {
    best = {wall, seconds(after.ru_utime) - seconds(before.ru_utime),
            seconds(after.ru_stime) - seconds(before.ru_stime)};
  }
}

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

/// A source of realistic records, written in large pieces so that making it
/// costs no memory that grows with its size.
std::uint64_t generateSource(const char* name, std::uint64_t bytes) {
  int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail("open source");
  // xorshift: the same source on every run, and cheap enough not to dominate.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto pick = [&](int low, int high) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return low + static_cast<int>(state % static_cast<std::uint64_t>(high - low + 1));
  };
  const std::string words = "board file area sysop message upload download caller node modem ";
  auto text = [&](std::string& out, int length) {
    for (int i = 0; i < length; ++i) {
      int roll = pick(0, 99);
      if (roll < 2 && length - i > 8) {
        out += "\x1b[1;3";
        out += static_cast<char>('0' + pick(1, 7));
        out += 'm';
        i += 6;
      } else if (roll < 5) {
        out += static_cast<char>(pick(0xB0, 0xDF));  // CP437 frames and shades
      } else {
        out += words[static_cast<std::size_t>(pick(0, static_cast<int>(words.size()) - 1))];
      }
    }
  };
  std::string chunk;
  std::uint64_t written = 0;
  while (written < bytes) {
    chunk.clear();
    while (chunk.size() < (1u << 20)) {
      char date[16];
      std::snprintf(date, sizeof date, "%02d-%02d-%02d\r\n", pick(1, 28), pick(1, 12),
                    pick(90, 99));
      chunk += date;
      text(chunk, pick(20, 60));
      chunk += "\r\n";
      // Body text as an editor wraps it: lines filled to 45-78 columns, with
      // an empty line between paragraphs now and then.
      for (int lines = pick(3, 30); lines > 0; --lines) {
        if (pick(0, 99) >= 15) text(chunk, pick(45, 78));
        chunk += "\r\n";
      }
      chunk += "/***/\r\n";
    }
    writeAll(fd, chunk.data(), chunk.size());
    written += chunk.size();
  }
  if (::close(fd) != 0) fail("close source");
  return written;
}

void copyIn512ByteBlocks(const char* from, const char* to) {
  int in = ::open(from, O_RDONLY);
  int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
  if (::close(out) != 0) fail("close copy");
}

void newsPhase() {
  try {
    kavro::generateNewsList("v2.01");
  } catch (const kavro::RunFailure& failure) {
    std::fprintf(stderr, "news phase failed: %s\n",
                 std::string(kavro::failureMessage(failure.failure)).c_str());
    std::exit(1);
  }
}

// The input half alone, to tell where the news phase spends its time.
void readLinesOnly() {
  kavro::openInput("NEWS.TXT", 1);
  std::string line;
  while (!kavro::atEnd(1)) kavro::readLineInto(1, line);
  kavro::closeAll();
}

void readIn512ByteBlocks(const char* from) {
  int in = ::open(from, O_RDONLY);
  if (in < 0) fail("open read");
  char block[512];
  for (ssize_t n; (n = ::read(in, block, sizeof block)) != 0;) {
    if (n < 0 && errno != EINTR) fail("read");
  }
  ::close(in);
}

long peakKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::atoi(argv[1]) <= 0) {
    std::fprintf(stderr, "usage: %s MEGABYTES [REPEATS]\n", argv[0]);
    return 2;
  }
  const std::uint64_t wanted = std::uint64_t(std::atoi(argv[1])) << 20;
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kavro-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  const std::filesystem::path dir = pattern;
  std::filesystem::current_path(dir);

  const std::uint64_t size = generateSource("NEWS.TXT", wanted);
  const long peakAfterSource = peakKilobytes();

  // Both sides read the source from the page cache; the best of each counts.
  Times news;
  Times copy;
  Times lines;
  Times reads;
  for (int i = 0; i < repeats; ++i) {
    timeBest(news, newsPhase);
    timeBest(copy, [] { copyIn512ByteBlocks("NEWS.TXT", "COPY.TXT"); });
    timeBest(lines, readLinesOnly);
    timeBest(reads, [] { readIn512ByteBlocks("NEWS.TXT"); });
  }
  const auto written = std::filesystem::file_size("KAVRO.ANS");
  const double megabytes = double(size) / (1 << 20);

  std::printf("source          %10.1f MB\n", megabytes);
  std::printf("bulletin        %10.1f MB\n", double(written) / (1 << 20));
  std::printf("news phase      %10.3f s  %8.1f MB/s  (user %.3f s, system %.3f s)\n", news.wall,
              megabytes / news.wall, news.user, news.system);
  std::printf("512-byte copy   %10.3f s  %8.1f MB/s  (user %.3f s, system %.3f s)\n", copy.wall,
              megabytes / copy.wall, copy.user, copy.system);
  std::printf("ratio           %10.2f    (news phase / copy)\n", news.wall / copy.wall);
  std::printf("where it goes:\n");
  std::printf("  reading lines %10.3f s            (user %.3f s, system %.3f s)\n", lines.wall,
              lines.user, lines.system);
  std::printf("  512-byte reads%10.3f s            (user %.3f s, system %.3f s)\n", reads.wall,
              reads.user, reads.system);
  std::printf("peak memory     %10ld KB  (%ld KB after making the source)\n", peakKilobytes(),
              peakAfterSource);

  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
