// Whole runs against a hostile disk: every write meeting a full disk, and
// files that change, vanish or are left over while the run goes on. Each
// ends with its report line and status, and leaves the files byte for byte
// as the failing step left them.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <regex>

#include "driver/faults_fixture.h"

namespace kavro::test {
namespace {

using namespace std::chrono_literals;
using Files = std::map<std::string, std::string>;

// Sixteen bytes with its CR LF. The run appends this statement to KAVRO.MEC after the converted
// lines and before any footer, so the expected sizes below count it.
constexpr std::string_view kClosing = "[yellow enter]\r\n";

// KAVRO.ANS as an undisturbed run writes it from this news source.
const std::string& fullBulletin(const Program& p, const std::string& news) {
  // Cached by program and news text, so a run is made once per pair. The key only views the
  // characters of p.exe, which must outlive the map, while the news is copied. References handed
  // out stay valid, because std::map does not move its entries on later insertions.
  static std::map<std::pair<std::string_view, std::string>, std::string> made;
  auto [at, isNew] = made.try_emplace({p.exe, news});
  if (isNew) {
    RunFolder folder(p);
    folder.dir().write("NEWS.TXT", news);
    RunResult result = folder.run();
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns one. After a failed run the entry is still filled with what was read
    // and later callers get the same text.
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    at->second = folder.dir().read("KAVRO.ANS");
  }
  return at->second;
}

// ------------------------------------------------------------- disk full

struct DiskFullCase {
  std::string name;
  const Program* program;
  std::string news;
  std::optional<std::string> converted;  // nullopt: the stand-in converter
  std::optional<std::string> header;
  std::optional<std::string> footer;
  // The limit and the files expected besides the inputs, from the full bulletin.
  std::function<std::pair<unsigned long long, Files>(const std::string& bulletin)> expect;
};

TEST(DiskFull, EveryWriteEndsTheRunKeepingWhatWasWritten) {
  // The bulletin made from these twelve records must be longer than 1000 bytes, or the first two
  // cases would not hit their limit.
  const std::string news = manyRecords(12, 4);
  const std::string header = mecLines(2000, 'H');
  const std::string converted3000 = mecLines(3000);
  const std::string converted4090 = mecLines(4090);
  const std::string footer = mecLines(1500, 'F');
  const std::vector<DiskFullCase> cases = {
      {"KAVRO.ANS at a full block", &kDos, news, std::nullopt, std::nullopt, std::nullopt,
       [](const std::string& ans) {
         // The bulletin is expected cut at exactly byte 1000: the write that crosses the limit
         // keeps the part that fits instead of being dropped whole. No other new file is listed,
         // so the converter must not have left a KAVRO.MEC.
         return std::pair{1000ull, Files{{"KAVRO.ANS", ans.substr(0, 1000)}}};
       }},
      {"KAVRO.ANS at a full block (OS/2)", &kOs2, news, std::nullopt, std::nullopt, std::nullopt,
       [](const std::string& ans) {
         return std::pair{1000ull, Files{{"KAVRO.ANS", ans.substr(0, 1000)}}};
       }},
      {"KAVRO.ANS at its last block, as the channels close", &kDos, news, std::nullopt,
       std::nullopt, std::nullopt,
       [](const std::string& ans) {
         // Only the last ten bytes do not fit, so all earlier writes succeed and the error comes
         // up when the rest of the buffer goes out at closing. It must still be reported there,
         // not lost.
         const unsigned long long limit = ans.size() - 10;
         return std::pair{limit, Files{{"KAVRO.ANS", ans.substr(0, limit)}}};
       }},
      {"header.tmp while the converted lines are appended", &kDos, newsRecord("24-12-95", "T"),
       converted3000, header, std::nullopt,
       [&](const std::string& ans) {
         // The limit counts for each file separately. KAVRO.TMP with 3000 bytes passes, while
         // HEADER.TMP would need 2000 + 3000 = 5000 and stops at 4096, that is the whole header
         // and 2096 bytes of converted lines. KAVRO.MEC is absent because it has already been
         // renamed to KAVRO.TMP.
         return std::pair{4096ull, Files{{"KAVRO.ANS", ans},
                                         {"KAVRO.TMP", converted3000},
                                         {"HEADER.TMP", (header + converted3000).substr(0, 4096)}}};
       }},
      {"KAVRO.MEC at the closing statement", &kDos, newsRecord("24-12-95", "T"), converted4090,
       std::nullopt, std::nullopt,
       [&](const std::string& ans) {
         // The converter's 4090 bytes leave room for six more, so the closing statement is split
         // after "[yello". Changing either number or the statement means working out this text
         // again.
         return std::pair{4096ull,
                          Files{{"KAVRO.ANS", ans}, {"KAVRO.MEC", converted4090 + "[yello"}}};
       }},
      {"KAVRO.MEC at the footer's statements", &kDos, newsRecord("24-12-95", "T"), converted3000,
       std::nullopt, footer,
       [&](const std::string& ans) {
         // 3000 + 16 + 1500 = 4516 bytes are wanted and 4096 allowed, so the closing statement is
         // in whole and the footer is cut after 1080 bytes.
         std::string whole = converted3000 + std::string(kClosing) + footer;
         return std::pair{4096ull, Files{{"KAVRO.ANS", ans}, {"KAVRO.MEC", whole.substr(0, 4096)}}};
       }},
  };
  for (const DiskFullCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Program& p = *c.program;
    FaultFolder folder(p);
    folder.dir().write("NEWS.TXT", c.news);
    if (c.converted) folder.installConverter(*c.converted);
    if (c.header) folder.dir().write("header.mec", *c.header);
    if (c.footer) folder.dir().write("footer.mec", *c.footer);
    // Taken once all inputs and tools are in place and before the run, so that they are also
    // checked for being left untouched.
    Files expected = snapshot(folder.dir());
    auto [limit, written] = c.expect(fullBulletin(p, c.news));
    // merge does not overwrite names already present, so a file the run is expected to change must
    // not be among the inputs. Here the two sets have no name in common.
    expected.merge(written);

    RunOptions options = folder.options();
    options.fileSizeLimit = limit;
    RunResult result = runProgram(folder.exe(), options);
    EXPECT_EQ(result.exitStatus, 255) << result.err;
    EXPECT_TRUE(std::regex_search(result.out, reportAtEnd("Disk full", p))) << result.out;
    // Compares the whole folder, so an unexpected extra file such as KAVRO.BBS fails the case as
    // surely as a wrong byte.
    EXPECT_EQ(snapshot(folder.dir()), expected);
  }
}

// A tmpfs of 64 KiB mounted on a folder, for as long as the object lives.
class TinyDisk {
 public:
  explicit TinyDisk(std::filesystem::path at) : at_(std::move(at)) {
    std::filesystem::create_directory(at_);
    // Mounting needs privileges. A failure is only remembered, and a test has to ask mounted()
    // before it writes, otherwise its files would land in the plain folder, without the 64 KiB
    // bound.
    mounted_ = ::mount("kavro-test", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
  }
  ~TinyDisk() {
    // MNT_DETACH takes the mount out of the tree at once even if a process still has a file open
    // there, where a plain unmount would fail as busy.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  // A copy would unmount the same folder a second time. Declaring these also leaves the class
  // without a move.
  TinyDisk(const TinyDisk&) = delete;
  TinyDisk& operator=(const TinyDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return at_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

// The run folder on the tiny disk: tools as small scripts that start the
// stand-ins, so that the space goes to the run's own files.
struct TinyRun {
  // Must stay declared before disk: the mount point is built from its path, and members are
  // destroyed in reverse order, so the tmpfs is unmounted before the folder around it goes away.
  TempDir outside;
  TinyDisk disk{outside.path() / "disk"};

  void write(std::string_view name, std::string_view bytes) const {
    // The prefix has to match the folder name given to TinyDisk above. The path runs through the
    // mount point, so the bytes are charged to the tmpfs, whereas a direct outside.write without
    // the prefix costs it nothing.
    outside.write("disk/" + std::string(name), bytes);
  }
  std::string read(std::string_view name) const {
    return outside.read("disk/" + std::string(name));
  }
  bool exists(std::string_view name) const { return outside.exists("disk/" + std::string(name)); }
  void script(std::string_view name, std::string_view body) const {
    write(name, "#!/bin/sh\n" + std::string(body));
    ::chmod((disk.path() / name).c_str(), 0755);
  }
  RunResult run() const {
    // Program and interpreter are started from where they were built, so neither takes space on
    // the tiny disk.
    RunOptions options;
    options.cwd = disk.path();
    options.env = {{"COMSPEC", (libexecDir() / "kavrocmd").string()}};
    return runProgram(binDir() / kDos.exe, options);
  }
};

TEST(DiskFull, TinyFileSystemFillsUpUnderKavroAns) {
  TinyRun run;
  if (!run.disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  // About 43 KiB; the bulletin alone would need more than the whole disk.
  const std::string news = manyRecords(120, 6);
  run.write("NEWS.TXT", news);
  run.script("ANS2MEC.EXE", "exec '" + (libexecDir() / "ans2mec").string() + "' \"$@\"\n");
  run.script("MECCA.EXE", "exec '" + (libexecDir() / "mecca").string() + "' \"$@\"\n");
  // Made in an ordinary run folder, outside the tiny disk, as the reference for the prefix check
  // below. The assertion after it makes sure the disk cannot hold the bulletin.
  const std::string full = fullBulletin(kDos, news);
  ASSERT_GT(full.size(), 64u * 1024);

  RunResult result = run.run();
  EXPECT_EQ(result.exitStatus, 255) << result.err;
  EXPECT_TRUE(std::regex_search(result.out, reportAtEnd("Disk full", kDos))) << result.out;
  const std::string ans = run.read("KAVRO.ANS");
  EXPECT_GT(ans.size(), 0u);
  EXPECT_LT(ans.size(), full.size());
  // How many bytes fit depends on how the tmpfs hands out its pages, so no exact size is demanded,
  // only that what is there is an unbroken beginning of the full bulletin.
  EXPECT_EQ(ans, full.substr(0, ans.size()));
  EXPECT_FALSE(run.exists("KAVRO.MEC"));
  EXPECT_EQ(run.read("NEWS.TXT"), news);
}

TEST(DiskFull, TinyFileSystemFillsUpUnderHeaderTmp) {
  TinyRun run;
  if (!run.disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  // Pages of 4 KiB: the inputs, scripts and bulletin take five, the converted
  // text nine, header.mec one; the copy leaves one page for the appended lines.
  const std::string header = mecLines(2000, 'H');
  // KAVRO.TMP takes 36000 bytes and a complete HEADER.TMP would take 38000, together 74000 against
  // the 65536 of the disk, so the appending must fail partway.
  const std::string converted = mecLines(36000);
  // Kept outside the tmpfs, otherwise the converter's source would use up the space meant for its
  // output.
  run.outside.write("converted.bin", converted);
  run.write("NEWS.TXT", newsRecord("24-12-95", "T"));
  run.write("header.mec", header);
  run.script("ANS2MEC.EXE",
             "cat '" + (run.outside.path() / "converted.bin").string() + "' > KAVRO.MEC\n");
  run.script("MECCA.EXE", "exec '" + (libexecDir() / "mecca").string() + "' \"$@\"\n");

  RunResult result = run.run();
  EXPECT_EQ(result.exitStatus, 255) << result.err;
  EXPECT_TRUE(std::regex_search(result.out, reportAtEnd("Disk full", kDos))) << result.out;
  const std::string tmp = run.read("HEADER.TMP");
  const std::string whole = header + converted;
  // More than the header's 2000 bytes means that the copy went through and the failure came while
  // the converted lines were being appended.
  EXPECT_GT(tmp.size(), header.size());
  EXPECT_LT(tmp.size(), whole.size());
  EXPECT_EQ(tmp, whole.substr(0, tmp.size()));
  // The converted text must survive whole under its temporary name, since no KAVRO.MEC exists at
  // this point.
  EXPECT_EQ(run.read("KAVRO.TMP"), converted);
  EXPECT_FALSE(run.exists("KAVRO.MEC"));
  EXPECT_EQ(run.read("header.mec"), header);
}

// ------------------------------------------------- files changing meanwhile

TEST(ChangedFiles, NewsSourceGoneAfterTheCheck) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"removed", "File not found"},
      {"replaced by a folder", "Path/File access error"},
  };
  for (const auto& [change, message] : cases) {
    SCOPED_TRACE(change);
    RunFolder folder(kDos);
    folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
    // A terminal session lets the test act while the program is running, which a plain run to the
    // end does not.
    PtySession session(folder.exe(), folder.options());
    // The program pauses a second after this line before it opens NEWS.TXT.
    ASSERT_TRUE(session.waitForText("Looks like all the necessary files exist!", 30s))
        << session.screenText();
    // This has to happen within the pause, after the existence check has passed and before the
    // file is opened.
    std::filesystem::remove(folder.path() / "NEWS.TXT");
    if (change != "removed") std::filesystem::create_directory(folder.path() / "NEWS.TXT");
    ASSERT_TRUE(session.waitForText("Hit any key to return to system", 30s))
        << session.screenText();
    EXPECT_TRUE(std::regex_search(session.screenText(), reportRow(message, kDos)))
        << session.screenText();
    // The program waits for a key after its report, so the exit status can only be had by typing
    // one.
    EXPECT_EQ(session.typeUntilExit("x", 30s), 255);
    EXPECT_FALSE(folder.dir().exists("KAVRO.ANS"));
  }
}

TEST(ChangedFiles, UnreadableStatementFileAsAnOrdinaryUser) {
  // Root is not held back by file modes, so the test must switch to an ordinary user, and only
  // root may do that and give the folder away.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as nobody";
  const uid_t nobody = 65534;
  const std::string converted = mecLines(300);
  for (std::string_view unreadable : {"header.mec", "footer.mec"}) {
    SCOPED_TRACE(unreadable);
    FaultFolder folder(kDos);
    folder.installConverter(converted);
    folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
    folder.dir().write(unreadable, "[cls]\r\n");
    ::chmod((folder.path() / unreadable).c_str(), 0);
    // Only the folder itself changes owner, which lets nobody create and rename files in it. The
    // side folder is opened up next because the converter script, running as nobody, reads its
    // bytes from there.
    ASSERT_EQ(::chown(folder.path().c_str(), nobody, nobody), 0);
    ::chmod(folder.side().path().c_str(), 0755);
    RunOptions options = folder.options();
    options.runAs = std::pair{nobody, static_cast<gid_t>(nobody)};
    RunResult result = runProgram(folder.exe(), options);
    EXPECT_EQ(result.exitStatus, 255) << result.err;
    EXPECT_TRUE(std::regex_search(result.out, reportAtEnd("Permission denied", kDos)))
        << result.out;
    // The header is opened before anything is renamed; the footer after the
    // closing statement is in.
    EXPECT_EQ(folder.dir().read("KAVRO.MEC"),
              unreadable == "header.mec" ? converted : converted + std::string(kClosing));
    EXPECT_FALSE(folder.dir().exists("KAVRO.TMP"));
    EXPECT_FALSE(folder.dir().exists("HEADER.TMP"));
    EXPECT_FALSE(folder.dir().exists("KAVRO.BBS"));
  }
}

struct LeftoverCase {
  std::string name;
  std::function<void(const FaultFolder&)> prepare;  // after the inputs are in place
  std::string message;                              // "" for a run that ends well
  // The snapshot passed in is taken after prepare, so leftovers count as part of the state before
  // the run.
  std::function<void(const FaultFolder&, const Files& before)> check;
};

TEST(ChangedFiles, ConverterOutputAndLeftoversOfEarlierRuns) {
  const std::string converted = mecLines(700);
  const std::string header = "[cls]\r\n[white]\r\n";
  // Nothing but the bulletin is written, and the folder stays as it is.
  auto onlyTheBulletin = [](const FaultFolder& f, const Files& before) {
    Files after = before;
    // The converter makes this folder during the run, so it is not in the earlier snapshot. The
    // bulletin is taken from the folder itself, so its contents are not judged here, only that it
    // is there and all else is unchanged.
    after["KAVRO.MEC"] = "<folder>";
    after["KAVRO.ANS"] = f.dir().read("KAVRO.ANS");
    EXPECT_EQ(snapshot(f.dir()), after);
  };
  const std::vector<LeftoverCase> cases = {
      {"KAVRO.MEC made a folder, no header",
       [](const FaultFolder& f) { f.installScript("ANS2MEC.EXE", "mkdir KAVRO.MEC\n"); },
       "File not found", onlyTheBulletin},
      {"KAVRO.MEC made a folder, with a header",
       [&](const FaultFolder& f) {
         f.dir().write("header.mec", header);
         f.installScript("ANS2MEC.EXE", "mkdir KAVRO.MEC\n");
       },
       "File not found", onlyTheBulletin},
      {"stale header.tmp is replaced by the copy",
       [&](const FaultFolder& f) {
         f.dir().write("header.mec", header);
         // At 36 + 900 = 936 bytes this is longer than the 16 + 700 + 16 = 732 of the finished
         // KAVRO.MEC, so a copy that overwrote without truncating would leave a visible tail of
         // old lines.
         f.dir().write("header.tmp", "stale statements of an earlier run\r\n" + mecLines(900, 'S'));
       },
       "",
       [&](const FaultFolder& f, const Files&) {
         EXPECT_EQ(f.dir().read("KAVRO.MEC"), header + converted + std::string(kClosing));
         EXPECT_FALSE(f.dir().exists("header.tmp"));
         EXPECT_FALSE(f.dir().exists("KAVRO.TMP"));
       }},
      {"read-only stale header.tmp is never written",
       [&](const FaultFolder& f) {
         f.dir().write("header.mec", header);
         f.dir().write("HEADER.TMP", "stale\r\n");
         ::chmod((f.path() / "HEADER.TMP").c_str(), 0444);
       },
       "File not found",  // the copy could not write it
       [&](const FaultFolder& f, const Files&) {
         EXPECT_EQ(f.dir().read("HEADER.TMP"), "stale\r\n");
         // The rename to KAVRO.TMP comes before the header's copy, so a failed copy leaves the
         // converted text under that name and no KAVRO.MEC.
         EXPECT_EQ(f.dir().read("KAVRO.TMP"), converted);
         EXPECT_FALSE(f.dir().exists("KAVRO.MEC"));
       }},
      {"stale KAVRO.TMP in upper case",
       [&](const FaultFolder& f) {
         f.dir().write("header.mec", header);
         f.dir().write("KAVRO.TMP", "old tmp\r\n");
       },
       "File already exists",
       [&](const FaultFolder& f, const Files&) {
         // The rename must refuse an existing target. A bare POSIX rename would silently replace
         // the old file, and both texts are checked to show that neither was touched.
         EXPECT_EQ(f.dir().read("KAVRO.TMP"), "old tmp\r\n");
         EXPECT_EQ(f.dir().read("KAVRO.MEC"), converted);
       }},
      {"stale kavro.tmp folder",
       [&](const FaultFolder& f) {
         f.dir().write("header.mec", header);
         // A snapshot shows a folder only as "<folder>", so the check reads the file inside to see
         // that the contents were kept.
         f.dir().write("kavro.tmp/inside", "kept\r\n");
       },
       "File already exists",
       [&](const FaultFolder& f, const Files&) {
         EXPECT_EQ(f.dir().read("kavro.tmp/inside"), "kept\r\n");
         EXPECT_EQ(f.dir().read("KAVRO.MEC"), converted);
       }},
      {"stale KAVRO.TMP link to nothing",
       [&](const FaultFolder& f) {
         f.dir().write("header.mec", header);
         // An existence test that follows links would call this name free, and a rename would then
         // replace the link. The name itself must count as taken, and nothing may be created at
         // the link's target.
         std::filesystem::create_symlink("nowhere", f.path() / "KAVRO.TMP");
       },
       "File already exists",
       [&](const FaultFolder& f, const Files&) {
         EXPECT_EQ(std::filesystem::read_symlink(f.path() / "KAVRO.TMP"), "nowhere");
         EXPECT_FALSE(f.dir().exists("nowhere"));
         EXPECT_EQ(f.dir().read("KAVRO.MEC"), converted);
       }},
  };
  for (const LeftoverCase& c : cases) {
    SCOPED_TRACE(c.name);
    FaultFolder folder(kDos);
    folder.installConverter(converted);
    folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
    // Runs after the standard converter and news are installed, so a case can replace ANS2MEC.EXE
    // with its own script.
    c.prepare(folder);
    const Files before = snapshot(folder.dir());
    RunResult result = folder.run();
    if (c.message.empty()) {
      EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
      EXPECT_TRUE(folder.dir().exists("KAVRO.BBS"));
    } else {
      EXPECT_EQ(result.exitStatus, 255) << result.err;
      EXPECT_TRUE(std::regex_search(result.out, reportAtEnd(c.message, kDos))) << result.out;
      EXPECT_FALSE(folder.dir().exists("KAVRO.BBS"));
    }
    c.check(folder, before);
  }
}

}  // namespace
}  // namespace kavro::test
