/*
 * Checks the numbered text channels against real files: which bytes end a line, what reaches the
 * disk and when, how names resolve, and which failures misuse raises. Open channels outlive the
 * call that opened them, so closeAll has to release a number before it is opened again. Reading
 * line by line serves as the reference for the bulk reader: both take the same source, and their
 * lines, failure and next line are compared. Two tests lower process-wide limits to force failures
 * of the system, and put them back afterwards.
 */
#include "files/text_channel.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "files/bulk_line_reader.h"
#include "files/file_fixture.h"

namespace kavro {
namespace {

using test::FileFixture;
using namespace std::string_literals;

using TextChannel = FileFixture;

std::vector<std::string> readAll(int channel) {
  std::vector<std::string> lines;
  while (!atEnd(channel)) lines.push_back(readLine(channel));
  return lines;
}

struct ReadCase {
  std::string bytes;
  std::vector<std::string> lines;
};

TEST_F(TextChannel, ReadLineByteRules) {
  // 511 bytes leave one place in the first 512-byte block. In block + "\r\n" the CR takes that
  // place and the LF opens the next block, so the reader has to remember the CR across the
  // boundary. "\n\rY" splits LF and CR the same way, and "X\x1AY" puts the 0x1A first in the
  // second block.
  const std::string block(511, 'B');
  // A CR ends a line and takes an LF directly after it along. Any other LF is text and makes a CR
  // directly after it text too: in "X\n\r\rY" the first CR stays and the second ends the line. NUL
  // bytes are dropped but still part a pair, so "X\r\0\nY" gives "X" and "\nY". 0x1A ends the
  // data; a line begun before it counts, so "X\x1AY" gives "X" and "\x1A\r\n" gives nothing.
  const std::vector<ReadCase> cases = {
      {"", {}},
      {"X\r\n", {"X"}},
      {"X\r", {"X"}},
      {"X", {"X"}},
      {"X\r\n\r\n", {"X", ""}},
      {"X\r\r\nY", {"X", "", "Y"}},
      {"X\nY\r\n", {"X\nY"}},
      {"X\n\rY\r\n", {"X\n\rY"}},
      {"X\n\n\rY\r", {"X\n\n\rY"}},
      {"X\n\r\rY", {"X\n\r", "Y"}},
      {"\n\r\n", {"\n\r\n"}},
      {"X\0Y\r\n"s, {"XY"}},
      {"X\r\0\nY"s, {"X", "\nY"}},
      {"\0\0"s, {""}},
      {"X\r\n\x1AMORE\r\nTEXT", {"X"}},
      {"X\x1AY", {"X"}},
      {"\x1A\r\n", {}},
      {"X\r\n\x1A", {"X"}},
      // Rules that meet a block boundary: the pair CR LF, LF then CR, 0x1A.
      {block + "\r\nY", {block, "Y"}},
      {block + "\n\rY\r\n", {block + "\n\rY"}},
      {block + "X\x1AY", {block + "X"}},
      {std::string(2000, 'L') + "\r\n", {std::string(2000, 'L')}},
      {std::string(700, 'M') + "\r" + std::string(700, 'N'),
       {std::string(700, 'M'), std::string(700, 'N')}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes.substr(0, 40)));
    writeFile("NEWS.TXT", c.bytes);
    openInput("NEWS.TXT", 1);
    EXPECT_EQ(readAll(1), c.lines);
    EXPECT_TRUE(atEnd(1)) << "the end stays the end";
    EXPECT_RAISES(readLine(1), Failure::InputPastEndOfFile);
    closeAll();

    // readLine alone, without asking atEnd first, gives the same lines.
    openInput("NEWS.TXT", 2);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < c.lines.size(); ++i) lines.push_back(readLine(2));
    EXPECT_EQ(lines, c.lines);
    EXPECT_RAISES(readLine(2), Failure::InputPastEndOfFile);
    closeAll();
  }
}

TEST_F(TextChannel, LongestLine) {
  const std::string longest(kLongestLine, 'A');
  writeFile("IN.TXT", longest + "\r\n" + longest + "\0\0\r\n"s + longest);
  openInput("IN.TXT", 1);
  EXPECT_EQ(readLine(1), longest);
  EXPECT_EQ(readLine(1), longest) << "dropped bytes do not count";
  EXPECT_EQ(readLine(1), longest) << "the physical end ends a full line too";
  closeAll();

  // A lone LF is text, so longest + "\n" is one byte too long, while the two NULs above were
  // dropped and left their line at its full length.
  for (const std::string& tooLong : {longest + "A\r\n", longest + "\n", longest + "AB"}) {
    writeFile("IN.TXT", tooLong);
    openInput("IN.TXT", 1);
    EXPECT_RAISES(readLine(1), Failure::IllegalFunctionCall);
    closeAll();
  }
}

// The 300 bytes need allocated storage, and "short" fits into it. An unchanged data() shows that
// the second call filled the string in place; moving a new string into it would normally change
// the address.
TEST_F(TextChannel, ReadLineIntoKeepsTheCallersStorage) {
  writeFile("IN.TXT", std::string(300, 'a') + "\r\nshort\r\n");
  openInput("IN.TXT", 1);
  std::string line;
  readLineInto(1, line);
  const char* storage = line.data();
  readLineInto(1, line);
  EXPECT_EQ(line, "short");
  EXPECT_EQ(line.data(), storage);
}

// Bytes of a source that meet every line rule often: runs of text of any
// length (past a block too), CR, LF, NUL, terminators, now and then 0x1A.
std::string ruleHeavySource(std::mt19937& random) {
  std::string source;
  const int pieces = std::uniform_int_distribution<int>(1, 120)(random);
  for (int i = 0; i < pieces; ++i) {
    switch (std::uniform_int_distribution<int>(0, 19)(random)) {
      case 0:
        source += std::string(std::uniform_int_distribution<int>(400, 1400)(random), 'L');
        break;
      case 1:
      case 2:
        source += '\r';
        break;
      case 3:
        source += '\n';
        break;
      case 4:
        source += '\0';
        break;
      case 5:
      case 6:
        source += "/***/";
        break;
      case 7:
        // About one piece in 620 (1/20 times 1/31) is 0x1A. It hides everything after it, so a
        // higher share would cut many sources short.
        if (std::uniform_int_distribution<int>(0, 30)(random) == 0) source += '\x1A';
        break;
      default:
        source += std::string(std::uniform_int_distribution<int>(0, 90)(random), 'a');
        source += "\r\n";
    }
  }
  return source;
}

struct Taken {
  std::vector<std::string> lines;
  std::optional<Failure> failure;
  std::optional<std::string> next;  // the line after them, where there is one
};

// The lines up to the first that begins with "/***/", read one by one.
Taken takeByReadLine(int channel) {
  Taken taken;
  try {
    do {
      taken.lines.push_back(readLine(channel));
    } while (!taken.lines.back().starts_with("/***/"));
    // Without this question a terminator at the very end of the data would be recorded as a
    // failure.
    if (!atEnd(channel)) taken.next = readLine(channel);
  } catch (const RunFailure& failure) {
    taken.failure = failure.failure;
  }
  return taken;
}

Taken takeByReadLinesUntil(int channel, LineTable& table, std::size_t& budget) {
  Taken taken;
  try {
    readLinesUntil(channel, "/***/", table, budget);
    if (!atEnd(channel)) taken.next = readLine(channel);
  } catch (const RunFailure& failure) {
    taken.failure = failure.failure;
  }
  // Copied after the catch, so that lines taken before a failure are compared too.
  for (std::size_t i = 0; i < table.size(); ++i) taken.lines.emplace_back(table[i]);
  return taken;
}

// Lines that run on from block to block: ends in the next block's first
// bytes, at the physical end, at 0x1A; lengths about where a line stops
// fitting the table's room with a block more, and at the longest; records
// past the table's first chunk and past its first block of slots.
std::vector<std::string> runningOnSources() {
  std::vector<std::string> sources = {
      std::string(510, 'a') + "\r\n/***/\r\n",
      std::string(511, 'a') + "\r\n/***/",
      std::string(700, 'a'),
      std::string(512, 'a') + "\x1A/***/\r\n",
      std::string(1000, 'a') + "\0\n\r\n/***/\r\n"s,
  };
  for (std::size_t size : {32250, 32253, 32254, 32255, 32256, 32766, 32767}) {
    sources.push_back("x\r\n" + std::string(size, 'L') + "\r\n/***/\r\n");
  }
  std::string big;
  while (big.size() < (std::size_t{5} << 20)) big += std::string(999, 'b') + "\r\n";
  sources.push_back(big + "/***/\r\nnext\r\n");
  std::string many;  // past the table's first block of slots
  for (int i = 0; i < 70000; ++i) many += i % 3 == 0 ? "\r\n" : "ab\r\n";
  sources.push_back(many + "/***/\r\n");
  return sources;
}

TEST_F(TextChannel, ReadLinesUntilTakesWhatReadLineGives) {
  std::mt19937 random(13);
  const std::vector<std::string> fixed = runningOnSources();
  for (std::size_t round = 0; round < fixed.size() + 400; ++round) {
    const std::string source = round < fixed.size() ? fixed[round] : ruleHeavySource(random);
    SCOPED_TRACE(::testing::PrintToString(source.substr(0, 60)));
    writeFile("IN.TXT", source);
    // Channels 1 and 2 stay open on the same file together, each with its own position, so the
    // second take starts from the beginning again.
    openInput("IN.TXT", 1);
    const Taken expected = takeByReadLine(1);

    LineTable table;
    std::size_t budget = std::size_t{1} << 30;
    openInput("IN.TXT", 2);
    const Taken taken = takeByReadLinesUntil(2, table, budget);
    closeAll();
    ASSERT_EQ(taken.failure, expected.failure);
    ASSERT_EQ(taken.lines, expected.lines);
    EXPECT_EQ(taken.next, expected.next) << "the channel goes on where readLine would";
    // The cost of a take that failed is not checked, and its lines are not printed.
    if (expected.failure) continue;

    std::size_t charged = 0;
    for (const std::string& line : expected.lines)
      charged += line.size() + LineTable::kBytesPerLine;
    EXPECT_EQ((std::size_t{1} << 30) - budget, charged);

    // The same lines printed in one call and one by one give the same bytes.
    openOutput("ONE.TXT", 1);
    openOutput("EACH.TXT", 2);
    // This leaves six bytes waiting in each channel, so printLines has to continue a partly filled
    // block instead of starting at a block's beginning.
    printLine(1, "head");
    printLine(2, "head");
    printLines(1, table, 0, table.size());
    for (const std::string& line : expected.lines) printLine(2, line);
    closeAll();
    ASSERT_EQ(readFile("ONE.TXT"), readFile("EACH.TXT"));

    // A budget one byte short of the lines fails; the exact one does not.
    for (std::size_t given : {charged - 1, charged}) {
      LineTable again;
      std::size_t left = given;
      openInput("IN.TXT", 1);
      const Taken limited = takeByReadLinesUntil(1, again, left);
      closeAll();
      EXPECT_EQ(limited.failure,
                given < charged ? std::optional(Failure::OutOfStringSpace) : std::nullopt);
    }
  }
}

// Every string starts with the empty string, so the very first line stops the take, even one of
// 600 bytes that runs past a block. The line after it must be left for readLine.
TEST_F(TextChannel, EveryLineBeginsWithAnEmptyStop) {
  for (const std::string& first : {std::string("a"), std::string(600, 'b')}) {
    writeFile("IN.TXT", first + "\r\nnext\r\n");
    openInput("IN.TXT", 1);
    LineTable table;
    std::size_t budget = 1000;
    readLinesUntil(1, "", table, budget);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0], first);
    EXPECT_EQ(readLine(1), "next");
    closeAll();
  }
}

TEST_F(TextChannel, PrintLineWritesTextAndCrLfInBlocks) {
  const std::vector<std::string> texts = {
      "",
      "plain",
      "\x1B[1;33mcolour\x1B[0m",
      "cr\rlf\nsub\x1Anul"s + '\0',
      "\xB0\xC9\xFE\xFF",
      std::string(1500, 'w'),
  };
  std::string expected(510, 'f');
  openOutput("OUT.TXT", 2);
  printLine(2, expected);
  expected += "\r\n";
  EXPECT_EQ(readFile("OUT.TXT"), expected) << "a full buffer leaves at once";
  for (const std::string& text : texts) {
    printLine(2, text);
    expected += text + "\r\n";
  }
  // Only whole 512-byte blocks have left so far; the rest waits for closeAll.
  EXPECT_EQ(readFile("OUT.TXT"), expected.substr(0, expected.size() / 512 * 512));
  // 2064 bytes have been printed by now: 512 first, then 1552 for the six texts with their line
  // ends. Four blocks, 2048 bytes, are on disk, and closeAll writes the remaining 16.
  closeAll();
  EXPECT_EQ(readFile("OUT.TXT"), expected);

  openOutput("EMPTY.TXT", 1);
  printLine(1, "");
  closeAll();
  EXPECT_EQ(readFile("EMPTY.TXT"), "\r\n");
}

TEST_F(TextChannel, OpenOutputReplacesAndCreatesUpperCase) {
  writeFile("Old.Txt", std::string(2000, 'o'));
  openOutput("old.txt", 1);
  printLine(1, "new");
  closeAll();
  EXPECT_EQ(readFile("Old.Txt"), "new\r\n");

  openOutput("OLD.TXT", 1);
  closeAll();
  EXPECT_EQ(readFile("Old.Txt"), "") << "open and close alone leave an empty file";

  writeFile("Old.Txt", std::string(5000, 'o'));
  openOutput("old.txt", 1);
  std::string lines;
  // Twenty lines of 100 bytes leave in several blocks yet stay below the old 5000 bytes. Without a
  // cut old text would remain at the end; a cut before every block would lose the blocks already
  // written.
  for (int i = 0; i < 20; ++i) {
    printLine(1, std::string(98, 'n'));
    lines += std::string(98, 'n') + "\r\n";
  }
  closeAll();
  EXPECT_EQ(readFile("Old.Txt"), lines) << "cut once, before the first block";

  openOutput("kavro.ans", 1);
  openAppend("header.tmp", 2);
  closeAll();
  // A file that exists keeps its spelling, a new one is created in upper case, and an append
  // channel that printed nothing has still made its file.
  EXPECT_EQ(listing(), (std::set<std::string>{"Old.Txt", "KAVRO.ANS", "HEADER.TMP"}));
}

struct AppendCase {
  std::string before;
  std::string after;  // once "L1" and "L2" are appended
};

TEST_F(TextChannel, OpenAppendStartsAtTheEndOfData) {
  const std::string lines = "L1\r\nL2\r\n";
  const std::string early = std::string("A\x1A").append(200, 'b');
  // The eight bytes of lines go where the first 0x1A of the scanned part stands, or at the end if
  // there is none. early has 202 bytes, so the scan starts at offset 74 and misses the 0x1A at
  // offset 1. With 127 letters behind it the 0x1A is the first byte scanned, and 120 letters stay
  // after the new text; with 128 it lies one byte too early.
  const std::vector<AppendCase> cases = {
      {"", lines},
      {"A\r\n\x1A", "A\r\n" + lines},
      {"A", "A" + lines},
      {"A\r\n", "A\r\n" + lines},
      {"A\x1A\x1A\x1A", "A" + lines},
      // Nothing is cut: bytes past the appended data stay.
      {std::string("A\x1A").append(20, 'z'), ("A" + lines).append(13, 'z')},
      // Only the last 128 bytes are scanned, from their start.
      {early, early + lines},
      {std::string("\x1A").append(127, 'c'), std::string(lines).append(120, 'c')},
      {std::string("\x1A").append(128, 'c'), std::string("\x1A").append(128, 'c') + lines},
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.before.substr(0, 40)));
    writeFile("KAVRO.MEC", c.before);
    openAppend("kavro.mec", 1);
    printLine(1, "L1");
    printLine(1, "L2");
    closeAll();
    EXPECT_EQ(readFile("KAVRO.MEC"), c.after);
  }

  // A missing file ends up as openOutput would have written it.
  openAppend("new.mec", 1);
  openOutput("same.mec", 2);
  for (int channel : {1, 2}) {
    printLine(channel, std::string(600, 'x'));
    printLine(channel, "end");
  }
  closeAll();
  EXPECT_EQ(readFile("NEW.MEC"), readFile("SAME.MEC"));
}

TEST_F(TextChannel, ChannelNumbersAndDirections) {
  writeFile("IN.TXT", "line\r\n");
  // 0, 256 and -1 are outside the range of 1 to 255, while 7 and 255 are inside it but not open;
  // both kinds give the same failure.
  EXPECT_RAISES(openInput("IN.TXT", 0), Failure::BadFileNameOrNumber);
  EXPECT_RAISES(openOutput("OUT.TXT", 256), Failure::BadFileNameOrNumber);
  EXPECT_RAISES(readLine(7), Failure::BadFileNameOrNumber);
  EXPECT_RAISES(atEnd(255), Failure::BadFileNameOrNumber);
  EXPECT_RAISES(printLine(-1, "x"), Failure::BadFileNameOrNumber);

  openInput("IN.TXT", 255);
  openOutput("OUT.TXT", 2);
  openAppend("APP.TXT", 3);
  // The names are not the cause here: a file may be read on two channels, and OTHER.TXT is open on
  // none. The failure comes from the number being in use.
  EXPECT_RAISES(openInput("IN.TXT", 255), Failure::FileAlreadyOpen);
  EXPECT_RAISES(openAppend("OTHER.TXT", 2), Failure::FileAlreadyOpen);
  EXPECT_RAISES(printLine(255, "x"), Failure::BadFileMode);
  for (int channel : {2, 3}) {
    EXPECT_RAISES(readLine(channel), Failure::InputPastEndOfFile);
    EXPECT_RAISES(atEnd(channel), Failure::BadFileMode);
  }
  closeAll();
  closeAll();  // nothing open: nothing to do

  // Every number is free again, in any direction.
  openOutput("IN.TXT", 255);
  closeAll();
  EXPECT_EQ(readFile("IN.TXT"), "");
}

TEST_F(TextChannel, FileAlreadyOpenComparesResolvedNames) {
  writeFile("NEWS.TXT", "a\r\n");
  openInput("news.txt", 1);
  openInput("NeWs.TxT", 2);  // reading twice is allowed
  // Channel 3 is free, so it is the name that is refused. Readers may share a file, but a writer
  // shares it with nobody, whichever of them came first.
  EXPECT_RAISES(openOutput("News.Txt", 3), Failure::FileAlreadyOpen);
  EXPECT_RAISES(openAppend("NEWS.TXT", 3), Failure::FileAlreadyOpen);
  closeAll();

  openOutput("kavro.ans", 1);
  EXPECT_RAISES(openInput("KAVRO.ANS", 2), Failure::FileAlreadyOpen);
  EXPECT_RAISES(openAppend("Kavro.Ans", 2), Failure::FileAlreadyOpen);
  EXPECT_TRUE(isOpenOnChannel("kAVRO.aNS"));
  EXPECT_FALSE(isOpenOnChannel("NEWS.TXT"));
  closeAll();
  EXPECT_FALSE(isOpenOnChannel("KAVRO.ANS"));
}

TEST_F(TextChannel, NamesResolveWithoutRegardToCase) {
  writeFile("news.txt", "lower\r\n");
  writeFile("NEWS.TXT", "upper\r\n");
  writeFile("News.txt", "mixed\r\n");
  // Even the file whose name matches exactly loses to the upper-case one. The three can exist side
  // by side only where the file system tells case apart.
  openInput("news.txt", 1);
  EXPECT_EQ(readLine(1), "upper") << "the upper-case spelling wins";
  closeAll();

  std::filesystem::remove("NEWS.TXT");
  openInput("NEWS.TXT", 1);
  EXPECT_EQ(readLine(1), "mixed") << "else the first in byte order";
  closeAll();

  std::filesystem::create_symlink("news.txt", "LINK.TXT");
  openInput("link.txt", 1);
  EXPECT_EQ(readLine(1), "lower") << "a link counts as what it points to";
  closeAll();
}

TEST_F(TextChannel, OnlyOrdinaryFilesAreFound) {
  std::filesystem::create_directory("Sub");
  writeFile("Sub/INNER.TXT", "inner\r\n");
  writeFile(".hidden", "dot\r\n");
  writeFile("PLAIN", "p\r\n");
  std::filesystem::create_symlink("NOWHERE", "DANGLING.TXT");

  // The name matches the directory Sub, so the open is refused; openOutput does not create a file
  // SUB beside it.
  EXPECT_RAISES(openInput("sub", 1), Failure::PathFileAccessError);
  EXPECT_RAISES(openOutput("SUB", 1), Failure::PathFileAccessError);
  EXPECT_RAISES(openAppend("sub", 1), Failure::PathFileAccessError);
  // A name with a leading dot is not found for reading, yet openOutput refuses it instead of
  // replacing the file, whose bytes are checked below.
  EXPECT_RAISES(openInput(".hidden", 1), Failure::FileNotFound);
  EXPECT_RAISES(openOutput(".hidden", 1), Failure::PathFileAccessError);
  EXPECT_RAISES(openInput("dangling.txt", 1), Failure::FileNotFound);
  EXPECT_RAISES(openInput("missing.txt", 1), Failure::FileNotFound);
  EXPECT_RAISES(openInput("nodir/x.txt", 1), Failure::PathNotFound);
  EXPECT_RAISES(openOutput("nodir/x.txt", 1), Failure::PathNotFound);
  EXPECT_RAISES(openInput("PLAIN/x.txt", 1), Failure::PathNotFound);
  EXPECT_RAISES(openInput("news?.txt", 1), Failure::BadFileName);
  EXPECT_RAISES(openOutput("a<b", 1), Failure::BadFileName);
  EXPECT_RAISES(openOutput("", 1), Failure::BadFileName);
  EXPECT_EQ(readFile(".hidden"), "dot\r\n");

  // The directory part is taken as given; the last part is looked up.
  openInput("Sub/inner.txt", 1);
  EXPECT_EQ(readLine(1), "inner");
  closeAll();
}

TEST_F(TextChannel, ReadOnlyFilesAreNotWrittenEvenByRoot) {
  writeFile("LOCKED.TXT", "keep\r\n");
  // Root can normally open a file for writing whatever its permission bits say, so this refusal
  // cannot rest on the system's open alone.
  makeReadOnly("LOCKED.TXT");
  EXPECT_RAISES(openOutput("locked.txt", 1), Failure::PathFileAccessError);
  EXPECT_RAISES(openAppend("LOCKED.TXT", 1), Failure::PathFileAccessError);
  openInput("locked.txt", 1);
  EXPECT_EQ(readLine(1), "keep");
  closeAll();
  EXPECT_EQ(readFile("LOCKED.TXT"), "keep\r\n");
}

// A file-size limit (with SIGXFSZ ignored) turns writes past it into short
// writes and EFBIG: both are "Disk full", and the file is closed before.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // SIGXFSZ ends the process by default, so it has to be ignored before the limit takes effect.
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit drops. The hard one stays, so the destructor can raise the soft limit
    // again without privileges.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is lifted before the old signal handling returns, so no write can meet the limit
  // with a deadly signal.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_;
};

TEST_F(TextChannel, ShortWritesAreDiskFull) {
  const std::string text(98, 't');  // 100 bytes a line
  {
    FileSizeLimit limit(700);
    openOutput("FULL.TXT", 1);
    // Of these 1000 bytes one block of 512 is written and 488 wait. The next line fills the second
    // block, of which 188 bytes fit below the limit of 700.
    for (int i = 0; i < 10; ++i) printLine(1, text);
    EXPECT_RAISES(printLine(1, text), Failure::DiskFull);  // the second block fits only partly
    openOutput("SMALL.TXT", 1);  // so channel 1 is free again: the file was closed
    printLine(1, "small");
    openOutput("FULL2.TXT", 2);
    for (int i = 0; i < 8; ++i) printLine(2, text);  // the last 288 bytes still wait
    writeFile("BIG.TXT", std::string(700, 'x'));
    openAppend("BIG.TXT", 3);  // writes start at the limit and fail at once
    printLine(3, "more");
    // FULL2.TXT can take 188 of its 288 waiting bytes and BIG.TXT none. One failure is raised for
    // both, and the remaining channels are still written and closed.
    EXPECT_RAISES(closeAll(), Failure::DiskFull);
  }
  EXPECT_EQ(readFile("FULL.TXT").size(), 700u);
  EXPECT_EQ(readFile("SMALL.TXT"), "small\r\n") << "the other channels are still written";
  EXPECT_EQ(readFile("FULL2.TXT").size(), 700u);
  EXPECT_FALSE(isOpenOnChannel("FULL2.TXT"));
  EXPECT_FALSE(isOpenOnChannel("BIG.TXT"));

  {
    FileSizeLimit limit(10);
    openOutput("QUIET.TXT", 1);
    // These 17 bytes with CR LF stay in the buffer, so printLine succeeds and the limit of 10 is
    // met only at closing. closeAllQuietly then answers false instead of raising, and the 4 bytes
    // of OK.TXT still get out.
    printLine(1, "longer than ten");
    openOutput("OK.TXT", 2);
    printLine(2, "ok");
    EXPECT_FALSE(closeAllQuietly());
  }
  EXPECT_EQ(readFile("OK.TXT"), "ok\r\n");
  EXPECT_FALSE(isOpenOnChannel("QUIET.TXT"));
  openOutput("QUIET.TXT", 1);  // every channel is free
  openOutput("OK.TXT", 2);
  EXPECT_TRUE(closeAllQuietly());
}

TEST_F(TextChannel, NoFileHandleLeftIsTooManyFiles) {
  writeFile("IN.TXT", "x\r\n");
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  rlimit low = saved;
  // A low limit keeps the loop below short: it opens /dev/null until no descriptor is left, so the
  // next open has to fail for that reason.
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> held;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
  EXPECT_RAISES(openInput("IN.TXT", 1), Failure::TooManyFiles);
  EXPECT_RAISES(openOutput("NEW.TXT", 1), Failure::TooManyFiles);
  for (int fd : held) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
}  // namespace kavro
