// Folder set-up, run for real: the files it makes and keeps, runs of the
// programs in the folder it made with fake board tools that behave as the
// real ones do, and the update of a folder's tool files.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tools/tool_fixture.h"

namespace kavro::test {
namespace {

const std::string kInit = (binDir() / "kavro-init").string();
// The success line that both kavrodos and kavroos2 print.
constexpr std::string_view kDone = "DONE!  KAVRO.MEC, KAVRO.BBS, & KAVRO.ANS successfully written.";
// The converter and compiler names for each of the two programs; kavroos2 goes by the ones with a
// P. The tests tell a converter from a compiler by the first letter, A or M.
const std::vector<std::string> kToolFiles{"ANS2MEC.EXE", "MECCA.EXE", "ANS2MECP.EXE", "MECCAP.EXE"};

// Reads a whole file as raw bytes. A file that is absent or unreadable gives an empty string, so a
// comparison with expected text fails where it stands instead of throwing.
std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Asks the system whether the file may be executed, following links. A folder that may be entered
// passes as well, so a caller must know that the name is a file's.
bool executable(const std::filesystem::path& path) { return ::access(path.c_str(), X_OK) == 0; }

/// Every file of the folder, hidden ones included, by name.
std::map<std::string, std::string> folderBytes(const std::filesystem::path& folder) {
  // The map orders the names, so two snapshots of a folder can be compared with == whatever order
  // the directory is listed in. Modes and owners are not part of it; tests that care check them on
  // their own.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // is_regular_file follows links, so a link to a file is listed with its target's bytes and
    // looks the same as a plain file. Tests that need the difference ask is_symlink.
    files[entry.path().filename().string()] =
        entry.is_regular_file() ? fileBytes(entry.path()) : "(not a file)";
  }
  return files;
}

/// The printed line that begins with the prefix, without its indent.
std::string printedLine(const std::string& out, std::string_view prefix) {
  // A match needs the line end and two blanks before it, so the very first line of the output
  // cannot match.
  auto at = out.find("\n  " + std::string(prefix));
  if (at == std::string::npos) return "";
  // Steps over the line end and the two blanks: "\n  cd /x\n" gives "cd /x". On a last line
  // without a line end the length comes out huge, and substr cuts it at the end of the text.
  at += 3;
  return out.substr(at, out.find('\n', at) - at);
}

/// Runs "cd FOLDER && PROGRAM" as kavro-init printed it, with a cron job's
/// PATH and no COMSPEC.
RunResult runAsPrinted(const TempDir& dir, const std::string& init, std::string_view program,
                       const std::string& extra = "",
                       std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
  std::string cd = printedLine(init, "cd ");
  // Looks for the program by its full path, as kavro-init prints it. Taking both lines from the
  // output means that a test fails if the printed advice would not work when typed.
  std::string line = printedLine(init, (binDir() / program).string());
  EXPECT_FALSE(cd.empty() || line.empty()) << init;
  // These two are added after the caller's own variables, so a test passes in only the FAKE_
  // settings it needs.
  env.emplace_back("PATH", "/usr/bin:/bin");
  env.emplace_back("COMSPEC", std::nullopt);
  return runIn(dir, "/bin/sh", {"-c", cd + " && " + line + extra}, env);
}

/// FAKE_BIG=ansi2mec or mecca: that tool's file grows to 15,314 bytes, written
/// past a soft file size limit as on a disk that has room.
const std::string kPad =
    "pad() {\n"
    "  if [ \"$FAKE_BIG\" = \"$1\" ]; then\n"
    "    ulimit -S -f unlimited\n"
    "    head -c $((15314 - $(wc -c <\"$2\"))) /dev/zero | tr '\\0' x >>\"$2\"\n"
    "  fi\n"
    "}\n";

/// Fake board tools in `folder`, called as the wrappers call the real ones
/// (`TOOL IN OUT`). Each logs its folder and arguments, prints what the real
/// tool prints and does its work; FAKE_ANSI2MEC=fail and FAKE_MECCA=errors,
/// empty or crash make them fail as the real ones can: the converter with
/// status 1, the compiler writing its file anyway and ending with status 0.
/// FAKE_MECCA=chatty fails with 15,000 bytes of output, written past a soft
/// file size limit. FAKE_MECCA=hang writes half a file, makes the file "started" beside the
/// log and waits until SIGTERM, which it logs.
void writeBoardTools(const TempDir& dir, const std::string& folder = "board/bin",
                     bool withCompiler = true) {
  // An absolute path, written into both scripts: the tools run with the news folder as their
  // current folder, and a relative name would put the log in there and upset the snapshots.
  const std::string log = (dir.path() / "tools.log").string();
  // On failure it leaves "half" in its output file before it ends with 1, so a wrapper that took
  // the file without looking at the status would be caught. On success "Done!" comes only if the
  // copy and pad both worked; pad for another tool does nothing and counts as success. The
  // backquotes are escaped so that the shell prints them and runs nothing.
  writeScript(dir, folder + "/ansi2mec",
              kPad + "echo \"ansi2mec|$(pwd)|$*\" >> '" + log +
                  "'\n"
                  "echo \"Compiling $1 to $2...\"\n"
                  "if [ \"$FAKE_ANSI2MEC\" = fail ] || [ ! -f \"$1\" ]; then\n"
                  "  echo half > \"$2\"; echo \"Error opening \\`$1' for read!\"; exit 1\n"
                  "fi\n"
                  "cp \"$1\" \"$2\" && pad ansi2mec \"$2\" && echo 'Done!'");
  // Without the compiler the folder holds half a set of tools, for the test in which kavro-init
  // must refuse.
  if (!withCompiler) return;
  // The modes cover the ways a compile can go wrong without a plain error status: "errors" and
  // "chatty" write a file and end with 0, "empty" says "Done!" over an empty file. 139 is 128 +
  // 11, how a shell reports a segmentation fault. "hang" waits on a background sleep because a
  // shell holds a trap back until a foreground command ends, whereas wait is broken off at once.
  // The file "started" comes after the trap is set, so a test that has seen it can send its
  // signal.
  writeScript(
      dir, folder + "/mecca",
      kPad + "echo \"mecca|$(pwd)|$*\" >> '" + log +
          "'\n"
          "echo \"Compiling $1 to $2 : \"\n"
          "case \"$FAKE_MECCA\" in\n"
          "  errors) cp \"$1\" \"$2\"; echo \"    Undefined symbol: \\`notatoken'\"; echo;\n"
          "          echo '*** 1 errors in compile ***' ;;\n"
          "  empty) : > \"$2\"; echo; echo 'Done!' ;;\n"
          "  chatty) ulimit -S -f unlimited; cp \"$1\" \"$2\"; echo \"    Undefined symbol: "
          "\\`big'\"\n"
          "          head -c 15000 /dev/zero | tr '\\0' w\n"
          "          echo; echo '*** 1 errors in compile ***' ;;\n"
          "  crash) echo half > \"$2\"; exit 139 ;;\n"
          "  hang) echo half > \"$2\"; trap 'echo \"mecca ended\" >> \"" +
          log +
          "\"; kill $s; exit 143' TERM\n"
          "        sleep 60 & s=$!; : > \"" +
          (dir.path() / "started").string() +
          "\"; wait $s ;;\n"
          "  *) cp \"$1\" \"$2\"; pad mecca \"$2\"; echo; echo 'Done!' ;;\n"
          "esac");
}

TEST(KavroInit, StandInsByDefaultMarkedAndTheRunAsPrinted) {
  TempDir dir;
  RunResult init = runIn(dir, kInit, {"news"});
  ASSERT_EQ(init.exitStatus, 0) << init.out << init.err;
  const std::filesystem::path news = dir.path() / "news";
  EXPECT_NE(init.out.find("kavro-init: " + news.string() + "\n"), std::string::npos) << init.out;
  for (const std::string line :
       {"  ANS2MEC.EXE  made: the converter stand-in\n",
        "  MECCA.EXE    made: the compiler stand-in\n",
        "  ANS2MECP.EXE made: the converter stand-in\n",
        "  MECCAP.EXE   made: the compiler stand-in\n",
        "  NEWS.TXT     made: the example news; put your own news in its place\n"}) {
    EXPECT_NE(init.out.find(line), std::string::npos) << line << init.out;
  }
  // The whole closing text in one piece: the two blank-indented lines are the ones printedLine
  // takes apart later, so their layout matters to other tests too.
  EXPECT_NE(
      init.out.find("\n\nTo run there (" + (binDir() / "kavro-check").string() +
                    " first says what the run will make of NEWS.TXT):\n  cd " + news.string() +
                    "\n  " + (binDir() / "kavrodos").string() + "\nor for the OS/2 program:\n  " +
                    (binDir() / "kavroos2").string() + "\n"),
      std::string::npos)
      << init.out;
  // Each tool file is the stand-in, then a line end and the marker line,
  // whose numbers are what cksum says of the bytes above it.
  for (const std::string& name : kToolFiles) {
    SCOPED_TRACE(name);
    const std::string standIn = fileBytes(libexecDir() / (name[0] == 'A' ? "ans2mec" : "mecca"));
    const std::string bytes = fileBytes(news / name);
    ASSERT_EQ(bytes.substr(0, standIn.size() + 1), standIn + "\n");
    // sed drops the marker line, which leaves the bytes its numbers cover. Read from a pipe, cksum
    // prints the checksum and the byte count without a file name. Its output ends in a line end,
    // so cksum.out supplies the end of the marker line as well.
    RunResult cksum = runIn(dir, "/bin/sh", {"-c", "sed '$d' news/" + name + " | cksum"});
    EXPECT_EQ(bytes.substr(standIn.size() + 1),
              "# Made by kavro-init; cksum of the lines above: " + cksum.out);
    EXPECT_TRUE(executable(news / name));
  }
  EXPECT_EQ(fileBytes(news / "NEWS.TXT"), fileBytes(sourceDir() / "examples/demo/NEWS.TXT"));

  for (std::string_view program : {"kavrodos", "kavroos2"}) {
    SCOPED_TRACE(program);
    // The second program runs in the folder the first has already filled, so files left by an
    // earlier run must not stop it.
    RunResult run = runAsPrinted(dir, init.out, program);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(kDone), std::string::npos) << run.out;
  }
  EXPECT_TRUE(std::filesystem::exists(news / "KAVRO.BBS"));
}

TEST(KavroInit, NeverReplacesAFileInAnyLetterCase) {
  TempDir dir;
  // Neither name is spelled as kavro-init would spell it. Both must still count as taken, or the
  // folder would end up with two files that differ only in case.
  dir.write("news/news.txt", "my own news\r\n");
  writeScript(dir, "news/Mecca.Exe", "echo my own compiler");
  RunResult init = runIn(dir, kInit, {"news"});
  EXPECT_EQ(init.exitStatus, 0) << init.err;
  EXPECT_NE(init.out.find("  ANS2MEC.EXE  made: the converter stand-in\n"), std::string::npos);
  // The message gives the name as it is spelled in the folder, not the one kavro-init was going to
  // use.
  EXPECT_NE(init.out.find("  Mecca.Exe    left as it is (a file of that name is there)\n"),
            std::string::npos)
      << init.out;
  EXPECT_NE(init.out.find("  news.txt     left as it is (a file of that name is there)\n"),
            std::string::npos)
      << init.out;
  EXPECT_EQ(dir.read("news/news.txt"), "my own news\r\n");
  // writeScript puts the "#!/bin/sh" line on top and a line end after the text, hence the extra
  // bytes.
  EXPECT_EQ(dir.read("news/Mecca.Exe"), "#!/bin/sh\necho my own compiler\n");
  std::vector<std::string> made;
  for (const auto& [name, bytes] : folderBytes(dir.path() / "news")) made.push_back(name);
  // The order is by byte value, capitals before small letters: "MECCAP.EXE" comes before
  // "Mecca.Exe" because E sorts before e. A second MECCA.EXE or NEWS.TXT would show up here as an
  // extra name.
  EXPECT_EQ(made, (std::vector<std::string>{"ANS2MEC.EXE", "ANS2MECP.EXE", "MECCAP.EXE",
                                            "Mecca.Exe", "news.txt"}));

  // Run again: everything is there now, and nothing changes.
  RunResult again = runIn(dir, kInit, {"news"});
  EXPECT_EQ(again.exitStatus, 0);
  EXPECT_EQ(again.out.find("made:"), std::string::npos) << again.out;
}

// Four names are taken by something unusable: a file without its execute bit, two folders and a
// link to nothing. kavro-init leaves them all, ends with 1 and lists each one, where the test
// before ended with 0 because the files it left could be used.
TEST(KavroInit, SaysWhatKeepsTheFolderFromARunAndPrintsNoLineToRun) {
  TempDir dir;
  dir.write("news/Ans2Mec.exe", "MZ an old program");
  makeFolder(dir, "news/MECCAP.EXE");
  makeFolder(dir, "news/NEWS.TXT");
  // A link can be made to a name that does not exist. The list below gives this one as missing.
  std::filesystem::create_symlink("nowhere", dir.path() / "news/ANS2MECP.EXE");
  RunResult init = runIn(dir, kInit, {"news"});
  EXPECT_EQ(init.exitStatus, 1);
  EXPECT_NE(init.out.find("  Ans2Mec.exe  left as it is (a file of that name is there), but it "
                          "cannot be run (it is not executable): make it executable if it is a "
                          "program for this machine (chmod +x Ans2Mec.exe), or move it away and "
                          "run kavro-init again\n"),
            std::string::npos)
      << init.out;
  EXPECT_NE(init.out.find("\n\nThe folder is not ready for a run:\n"
                          "  Ans2Mec.exe cannot be run (it is not executable)\n"
                          "  ANS2MECP.EXE is missing\n"
                          "  MECCAP.EXE is no file the programs can start (a folder, a device or "
                          "a broken link)\n"
                          "  NEWS.TXT is missing\n"),
            std::string::npos)
      << init.out;
  EXPECT_NE(init.out.find("  MECCAP.EXE   left as it is (a file of that name is there), but it is "
                          "no file the programs can start (a folder, a device or a broken link): "
                          "move it away and run kavro-init again\n"),
            std::string::npos)
      << init.out;
  // The lines to run are held back, so that nobody copies a command that is bound to fail.
  EXPECT_EQ(init.out.find("To run there"), std::string::npos) << init.out;
  EXPECT_EQ(dir.read("news/Ans2Mec.exe"), "MZ an old program");

  // With the old program moved away and the rest mended, the folder is ready.
  std::filesystem::rename(dir.path() / "news/Ans2Mec.exe", dir.path() / "Ans2Mec.exe");
  for (const char* name : {"news/MECCAP.EXE", "news/NEWS.TXT", "news/ANS2MECP.EXE"}) {
    // remove takes away the link itself and not what it points to, and a folder only when it is
    // empty, as these two are.
    std::filesystem::remove(dir.path() / name);
  }
  RunResult ready = runIn(dir, kInit, {"news"});
  EXPECT_EQ(ready.exitStatus, 0) << ready.out;
  EXPECT_NE(ready.out.find("\n\nTo run there"), std::string::npos) << ready.out;
}

TEST(KavroInit, BoardToolsWrappersStartTheRealToolsByAbsolutePath) {
  TempDir dir;
  writeBoardTools(dir);
  const std::string board = (dir.path() / "board/bin").string();
  // --board-tools looks the tools up along PATH. The run further down has a PATH without them, so
  // the path found now has to be written into the wrappers.
  RunResult init =
      runIn(dir, kInit, {"news", "--board-tools"}, {{"PATH", board + ":/usr/bin:/bin"}});
  ASSERT_EQ(init.exitStatus, 0) << init.out << init.err;
  EXPECT_NE(init.out.find("  ANS2MEC.EXE  made: a wrapper that starts " + board +
                          "/ansi2mec KAVRO.ANS KAVRO.MEC\n"),
            std::string::npos)
      << init.out;
  EXPECT_NE(init.out.find("  MECCAP.EXE   made: a wrapper that starts " + board +
                          "/mecca KAVRO.MEC KAVRO.BBS\n"),
            std::string::npos)
      << init.out;

  // The run's PATH does not hold the board's tools: the wrappers name them.
  // The tools write temporary files that the program never finds.
  RunResult run = runAsPrinted(dir, init.out, "kavrodos", " -V");
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  // -V lets the compiler's output through. It shows the compiler being given .KAVRO.BBS.new to
  // write, so KAVRO.BBS is not touched until the result is known to be good.
  EXPECT_NE(run.out.find("Compiling KAVRO.MEC to .KAVRO.BBS.new : \n\nDone!\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(kDone), std::string::npos) << run.out;
  const std::string news = (dir.path() / "news").string();
  // Each fake tool adds one line, so this shows the order of the steps, the folder they ran in and
  // their exact arguments.
  EXPECT_EQ(dir.read("tools.log"), "ansi2mec|" + news + "|KAVRO.ANS .KAVRO.MEC.new\n" + "mecca|" +
                                       news + "|KAVRO.MEC .KAVRO.BBS.new\n");
  // The fake compiler only copies, so equal bytes mean that its output was put in place unchanged.
  EXPECT_EQ(dir.read("news/KAVRO.BBS"), dir.read("news/KAVRO.MEC"));
  EXPECT_EQ(dir.read("news/MECCA.LOG"), "Compiling KAVRO.MEC to .KAVRO.BBS.new : \n\nDone!\n");
  // The temporary files are gone after a good run; one left behind would also spoil the folder
  // comparisons in other tests.
  EXPECT_FALSE(dir.exists("news/.KAVRO.BBS.new") || dir.exists("news/.MECCA.LOG.new"));

  // Files left in lower case keep their spelling: the converter, which
  // matches names with regard to case, is handed kavro.ans, and a display
  // file behind a link is written through it.
  std::filesystem::remove(dir.path() / "tools.log");
  std::filesystem::remove(dir.path() / "news/KAVRO.ANS");
  // Only the lower-case name is there now. A wrapper with KAVRO.ANS fixed in it would hand the
  // converter a name that does not exist, and the fake one ends with 1 at that.
  dir.write("news/kavro.ans", "");
  dir.write("board/KAVRO.BBS", "served");
  std::filesystem::remove(dir.path() / "news/KAVRO.BBS");
  // The target is relative to the folder that holds the link, so from news it leads to
  // board/KAVRO.BBS.
  std::filesystem::create_symlink("../board/KAVRO.BBS", dir.path() / "news/kavro.bbs");
  RunResult os2 = runAsPrinted(dir, init.out, "kavroos2");
  EXPECT_EQ(os2.exitStatus, 0) << os2.out << os2.err;
  EXPECT_EQ(dir.read("tools.log"), "ansi2mec|" + news + "|kavro.ans .KAVRO.MEC.new\n" + "mecca|" +
                                       news + "|KAVRO.MEC .KAVRO.BBS.new\n");
  // Both must hold: the link is still a link, and the new bytes are in the file behind it.
  // Renaming a new file over the link would pass neither.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "news/kavro.bbs"));
  EXPECT_EQ(dir.read("board/KAVRO.BBS"), dir.read("news/KAVRO.MEC"));
}

// The two halves belong together. In the first, the link's target cannot take the new file and
// must keep its old bytes, once for the converter's file and once for the compiler's. In the
// second there is room, and the target is replaced with its mode and owner kept.
TEST(KavroInit, AFileBehindALinkIsReplacedWholeOrNotAtAll) {
  const std::string kavrodos = (binDir() / "kavrodos").string();
  for (const std::string file : {"KAVRO.MEC", "KAVRO.BBS"}) {
    SCOPED_TRACE(file);
    // Selects the step under test: KAVRO.MEC is the converter's result, KAVRO.BBS the compiler's.
    // The tool to enlarge, the log and the wrapper's name all follow from it.
    const bool converted = file == "KAVRO.MEC";
    TempDir dir;
    writeBoardTools(dir);
    ASSERT_EQ(runIn(dir, kInit, {"news", "--tools-dir", "board/bin"}).exitStatus, 0);
    dir.write("served/" + file, "served\r\n");
    const std::filesystem::path target = dir.path() / "served" / file;
    // A mode that shows whether the file was put back as it was or made anew with default rights.
    std::filesystem::permissions(target, std::filesystem::perms(0640));
    std::filesystem::create_symlink("../served/" + file, dir.path() / "news" / file);

    // 12,288 bytes of room for a file behind the link; the fake tool's own
    // file in the news folder is written whole.
    RunResult full = runIn(dir, "/bin/sh", {"-c", "cd news && ulimit -S -f 24 && exec " + kavrodos},
                           {{"FAKE_BIG", converted ? "ansi2mec" : "mecca"}});
    EXPECT_EQ(full.exitStatus, 255) << full.out << full.err;
    EXPECT_TRUE(std::regex_search(
        full.out, std::regex(reportPattern("File not found", "KAVRODOS") + "\r\n$")))
        << full.out;
    EXPECT_EQ(dir.read("served/" + file), "served\r\n");
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
    // Checks the folder above as well as the linked one, since a half-written copy could have been
    // left beside the target or higher up.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"board", "news", "served", "tools.log"}));
    EXPECT_EQ(folderBytes(dir.path() / "served").size(), 1u);
    EXPECT_FALSE(dir.exists(std::string("news/.") + file + ".new"));
    const std::string wrapper = converted ? "ANS2MEC.EXE" : "MECCA.EXE";
    const std::string log = dir.read(converted ? "news/ANS2MEC.LOG" : "news/MECCA.LOG");
    // The message names the file behind the link by its resolved path, because that is the disk or
    // folder where the operator has to look.
    EXPECT_NE(log.find(wrapper + ": " + file + " (a link to " +
                       std::filesystem::canonical(target).string() +
                       ") could not be replaced, so " + file + " stays as it was.\n"),
              std::string::npos)
        << log;
  }

  // With room, the file the link names is replaced, its mode and owner kept.
  TempDir dir;
  writeBoardTools(dir);
  ASSERT_EQ(runIn(dir, kInit, {"news", "--tools-dir", "board/bin"}).exitStatus, 0);
  dir.write("served/KAVRO.BBS", "served\r\n");
  const std::filesystem::path target = dir.path() / "served/KAVRO.BBS";
  std::filesystem::permissions(target, std::filesystem::perms(0640));
  // Only root may give a file to another owner, so the ownership check is made when the tests run
  // as root and passed over otherwise.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(target.c_str(), 4321, 4322), 0);
  }
  std::filesystem::create_symlink("../served/KAVRO.BBS", dir.path() / "news/KAVRO.BBS");
  RunResult good =
      runIn(dir, "/bin/sh", {"-c", "cd news && exec " + kavrodos}, {{"FAKE_BIG", "mecca"}});
  EXPECT_EQ(good.exitStatus, 0) << good.out << good.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "news/KAVRO.BBS"));
  // The full 15,314 bytes of the padded file have arrived, the same size that did not fit in the
  // first half.
  EXPECT_EQ(dir.read("served/KAVRO.BBS").size(), 15314u);
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  if (root) {
    EXPECT_EQ(std::make_pair(info.st_uid, info.st_gid), std::make_pair(4321u, 4322u));
  }
  // Nothing but the display file is in the linked folder, so no temporary copy stays there after
  // success either.
  EXPECT_EQ(folderBytes(dir.path() / "served").size(), 1u);
}

// The compile fails and, under the size limit, its log cannot be completed either. The run must
// then say so in its message and keep the last log, instead of leaving a cut-off one in its place.
TEST(KavroInit, ALogThatCannotBeWrittenWholeStaysTheLastRuns) {
  TempDir dir;
  writeBoardTools(dir);
  ASSERT_EQ(runIn(dir, kInit, {"news", "--tools-dir", "board/bin"}).exitStatus, 0);
  const std::string kavrodos = (binDir() / "kavrodos").string();
  ASSERT_EQ(runIn(dir, "/bin/sh", {"-c", "cd news && exec " + kavrodos}).exitStatus, 0);
  // Taken after a good run, so that there is a complete MECCA.LOG to lose.
  const std::map<std::string, std::string> before = folderBytes(dir.path() / "news");

  // The compiler's 15,000 bytes fill the log past the limit of 12,288 that
  // the wrapper's own line meets.
  RunResult run = runIn(dir, "/bin/sh", {"-c", "cd news && ulimit -S -f 24 && exec " + kavrodos},
                        {{"FAKE_MECCA", "chatty"}});
  EXPECT_EQ(run.exitStatus, 255) << run.out << run.err;
  // In place of "all of it in MECCA.LOG" the line says that the log is the last run's. Otherwise
  // the operator would look for this error in a log that does not have it.
  EXPECT_EQ(run.err,
            "MECCA.EXE: the compiler reports errors (Undefined symbol: `big'; MECCA.LOG could not "
            "be written and is the last run's), so KAVRO.BBS stays as it was.\n");
  // The whole folder is compared. The converter did run again, but from the same news, so its
  // files and its log come out with the same bytes.
  EXPECT_EQ(folderBytes(dir.path() / "news"), before);
}

TEST(KavroInit, WrappersKeepTheEarlierFileWhenAToolFails) {
  // One way for a tool to fail or a result to be refused. Each case starts from a good run, and
  // afterwards only the named log may differ.
  struct Case {
    const char* title;
    std::string program;
    // Set for the second run only, the first being the good one. The read-only case passes
    // nullopt, so its compiler works normally and the refusal comes from the file's mode.
    std::pair<std::string, std::optional<std::string>> mode;
    bool readOnlyDisplay;
    std::string log;       // the only file that changes
    std::string toolSaid;  // the fake tool's output, as it printed it
    std::string why;       // the wrapper's own line after it
  } cases[] = {
      {"compile errors, status 0",
       "kavrodos",
       {"FAKE_MECCA", "errors"},
       false,
       "MECCA.LOG",
       "Compiling KAVRO.MEC to .KAVRO.BBS.new : \n    Undefined symbol: `notatoken'\n\n"
       "*** 1 errors in compile ***\n",
       "MECCA.EXE: the compiler reports errors (Undefined symbol: `notatoken'; all of it in "
       "MECCA.LOG), so KAVRO.BBS stays as it was.\n"},
      {"the OS/2 names",
       "kavroos2",
       {"FAKE_MECCA", "errors"},
       false,
       "MECCA.LOG",
       "Compiling KAVRO.MEC to .KAVRO.BBS.new : \n    Undefined symbol: `notatoken'\n\n"
       "*** 1 errors in compile ***\n",
       "MECCAP.EXE: the compiler reports errors (Undefined symbol: `notatoken'; all of it in "
       "MECCA.LOG), so KAVRO.BBS stays as it was.\n"},
      {"an empty display file",
       "kavrodos",
       {"FAKE_MECCA", "empty"},
       false,
       "MECCA.LOG",
       "Compiling KAVRO.MEC to .KAVRO.BBS.new : \n\nDone!\n",
       "MECCA.EXE: the compiler wrote no file, or an empty one (all of it in MECCA.LOG), so "
       "KAVRO.BBS stays as it was.\n"},
      {"a compiler that dies",
       "kavrodos",
       {"FAKE_MECCA", "crash"},
       false,
       "MECCA.LOG",
       "Compiling KAVRO.MEC to .KAVRO.BBS.new : \n",
       "MECCA.EXE: the compiler did not end with \"Done!\" (all of it in MECCA.LOG), so "
       "KAVRO.BBS stays as it was.\n"},
      {"a read-only display file",
       "kavrodos",
       {"FAKE_MECCA", std::nullopt},
       true,
       "MECCA.LOG",
       "Compiling KAVRO.MEC to .KAVRO.BBS.new : \n\nDone!\n",
       "MECCA.EXE: KAVRO.BBS is read-only, so KAVRO.BBS stays as it was.\n"},
      {"converter status 1",
       "kavrodos",
       {"FAKE_ANSI2MEC", "fail"},
       false,
       "ANS2MEC.LOG",
       "Compiling KAVRO.ANS to .KAVRO.MEC.new...\nError opening `KAVRO.ANS' for read!\n",
       "ANS2MEC.EXE: the converter ended with status 1 (Error opening `KAVRO.ANS' for read!; all "
       "of it in ANS2MEC.LOG), so KAVRO.MEC stays as it was.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    // Blanks and quotes in the tools' folder: the wrappers quote it.
    writeBoardTools(dir, "board tools/it's");
    RunResult init = runIn(dir, kInit, {"news", "--tools-dir", "board tools/it's"});
    ASSERT_EQ(init.exitStatus, 0) << init.out << init.err;
    ASSERT_EQ(runAsPrinted(dir, init.out, c.program).exitStatus, 0);
    // Writes the same bytes back and changes only the mode, so the snapshot below still shows the
    // display file of the good run.
    if (c.readOnlyDisplay) writeReadOnly(dir, "news/KAVRO.BBS", dir.read("news/KAVRO.BBS"));
    std::map<std::string, std::string> before = folderBytes(dir.path() / "news");

    RunResult run = runAsPrinted(dir, init.out, c.program, " -V", {c.mode});
    EXPECT_EQ(run.exitStatus, 255) << run.out;
    // The tool's own words pass on as it wrote them; the wrapper's line
    // goes to standard error.
    EXPECT_NE(run.out.find(c.toolSaid), std::string::npos) << run.out;
    // The exact text, so standard error carries the wrapper's line and nothing else. It comes
    // there even though -V sends the tool's words to standard output.
    EXPECT_EQ(run.err, c.why);
    // The module in the report follows the program that was run, and the report must be the last
    // thing on standard output.
    EXPECT_TRUE(std::regex_search(
        run.out, std::regex(reportPattern("File not found",
                                          c.program == "kavrodos" ? "KAVRODOS" : "KAVROOS2") +
                            "\r\n$")))
        << run.out;

    std::map<std::string, std::string> after = folderBytes(dir.path() / "news");
    // The log holds the tool's output followed by the wrapper's line, so it tells the whole story
    // on its own.
    EXPECT_EQ(after[c.log], c.toolSaid + c.why);
    // With the one log that may change taken out of both snapshots, the rest must match byte for
    // byte and name for name. A leftover temporary file would fail here as an extra name.
    before.erase(c.log);
    after.erase(c.log);
    EXPECT_EQ(after, before);
  }
}

/// Starts the wrapper in the folder as the interpreter does, its standard
/// error to the file `err` beside; its pid.
pid_t startWrapper(const TempDir& dir, const std::string& folder, const std::string& wrapper,
                   const std::string& env) {
  // exec lets the wrapper take over the shell's process, so the returned pid is the wrapper's own
  // and a signal sent to it reaches no shell in between. The setting in env stands before exec and
  // passes on to the wrapper.
  const std::string line = "cd '" + folder + "' && " + env + " exec ./" + wrapper +
                           " KAVRO.MEC >/dev/null 2>'" + (dir.path() / "err").string() + "'";
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigset_t none;
  // All signals get their default action and none is blocked, whatever the test program inherited.
  // Under nohup, for example, SIGHUP comes in ignored, and a shell cannot trap a signal that was
  // ignored when it started.
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::string sh = "sh";
  std::string c = "-c";
  // posix_spawn wants an array of char* that ends in a null pointer. It does not write to the
  // strings, so the cast on the const line does no harm.
  std::vector<char*> argv{sh.data(), c.data(), const_cast<char*>(line.c_str()), nullptr};
  pid_t pid = -1;
  // posix_spawn returns the error number itself, with 0 for success, and does not report through
  // errno.
  EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, &attributes, argv.data(), environ), 0);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

TEST(KavroInit, ASignalEndsAWrapperAsItEndsTheRun) {
  TempDir dir;
  writeBoardTools(dir);
  RunResult init = runIn(dir, kInit, {"news", "--tools-dir", "board/bin"});
  ASSERT_EQ(init.exitStatus, 0) << init.out << init.err;
  ASSERT_EQ(runIn(dir, "/bin/sh", {"-c", "cd news && exec " + (binDir() / "kavrodos").string()})
                .exitStatus,
            0);
  const std::filesystem::path news = dir.path() / "news";
  const std::map<std::string, std::string> before = folderBytes(news);
  // An empty log would make the comparison below prove little: the last run's log has to hold
  // something for its survival to mean anything.
  ASSERT_NE(before.at("MECCA.LOG"), "");

  const std::pair<int, std::string> signals[] = {
      {SIGTERM, "TERM"}, {SIGHUP, "HUP"}, {SIGINT, "INT"}};
  for (const auto& [signal, name] : signals) {
    SCOPED_TRACE(name);
    // "started" and the tools' log are removed before each round. A "started" left from the round
    // before would let the signal go out before the new compiler is running.
    std::filesystem::remove(dir.path() / "started");
    std::filesystem::remove(dir.path() / "tools.log");
    const pid_t pid = startWrapper(dir, news.string(), "MECCA.EXE", "FAKE_MECCA=hang");
    // Waits until the fake compiler has set its trap, so the signal arrives in the middle of a
    // compile. It gives up after 20 seconds.
    ASSERT_TRUE(dir.appears("started", std::chrono::seconds(20)));
    // The signal goes to the wrapper alone, not to its process group, so the compiler ends only if
    // the wrapper sees to it.
    ASSERT_EQ(::kill(pid, signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The wrapper must die of the signal and not merely end with a status such as 143, so that its
    // parent can tell that the run was broken off.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(dir.read("err"),
              "MECCA.EXE: ended by SIG" + name + ", so KAVRO.BBS stays as it was.\n");
    // The tool was ended, and the folder is as it was: no temporary file,
    // the last run's log.
    EXPECT_EQ(dir.read("tools.log"),
              "mecca|" + news.string() + "|KAVRO.MEC .KAVRO.BBS.new\nmecca ended\n");
    EXPECT_EQ(folderBytes(news), before);
  }
}

TEST(KavroInit, BoardToolsFromANamedFolderOrNone) {
  TempDir dir;
  writeBoardTools(dir);
  const std::string board = (dir.path() / "board/bin").string();
  // Here the option comes before the folder and the tools' folder is relative. The wrapper must
  // still hold an absolute path, since it runs from inside news.
  RunResult named =
      runIn(dir, kInit, {"--tools-dir", "board/bin", "news"}, {{"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(named.exitStatus, 0) << named.err;
  EXPECT_NE(dir.read("news/MECCA.EXE").find("\ntool=" + board + "/mecca\n"), std::string::npos)
      << dir.read("news/MECCA.EXE");

  // A missing tool: nothing is made, not even the folder.
  TempDir half;
  writeBoardTools(half, "board/bin", false);
  const std::string halfBoard = (half.path() / "board/bin").string();
  RunResult missing =
      runIn(half, kInit, {"news", "--board-tools"}, {{"PATH", halfBoard + ":/usr/bin:/bin"}});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "kavro-init: mecca (the board's compiler) is not along PATH; name its folder with "
            "--tools-dir DIR. Nothing was made.\n");
  EXPECT_FALSE(half.exists("news"));
  // The other spelling of the option, with an equals sign. A folder that does not exist is
  // reported as one in which the converter is not found.
  RunResult wrongFolder = runIn(half, kInit, {"news", "--tools-dir=nowhere"});
  EXPECT_EQ(wrongFolder.exitStatus, 1);
  // rfind with position 0 can match only at the very start, so a result of 0 means that the text
  // begins with these words.
  EXPECT_EQ(
      wrongFolder.err.rfind("kavro-init: ansi2mec (the board's converter) is not in nowhere;", 0),
      0u)
      << wrongFolder.err;
}

/// The compiler wrapper as kavro-init wrote it before it marked its files.
std::string earlierCompilerWrapper(const std::string& mecca) {
  // An update has to recognise this text by its bytes, as it carries no marker line. The path goes
  // in just as it is passed, so a caller whose folder name has blanks must quote it first. This
  // wrapper lets the compiler write straight to KAVRO.BBS.
  return "#!/bin/sh\n"
         "# Made by kavro-init: starts the board's compiler.\n"
         "# Its own output passes on, so that a run with -V shows it.\n"
         "in=KAVRO.MEC\n"
         "if [ ! -f \"$in\" ]; then\n"
         "  for name in [Kk][Aa][Vv][Rr][Oo].[Mm][Ee][Cc]; do\n"
         "    if [ -f \"$name\" ]; then in=$name; break; fi\n"
         "  done\n"
         "fi\n"
         "exec " +
         mecca + " \"$in\" KAVRO.BBS\n";
}

// The table puts different contents in MECCA.EXE and checks which of them an update may replace.
// It may replace what kavro-init made and nobody changed, whether the marker's cksum shows that or
// the bytes are those of an earlier, unmarked version. Everything else stays.
TEST(KavroInit, UpdateReplacesOnlyUnchangedFilesItMade) {
  TempDir tools;
  writeBoardTools(tools, "board tools");
  const std::string board = (tools.path() / "board tools").string();
  const std::string wrapperWhat = "a wrapper that starts " + board + "/mecca KAVRO.MEC KAVRO.BBS";
  // The folder name has a blank in it, so inside the script the path needs quotes. The printed
  // description shows it without them.
  const std::string quotedMecca = "'" + board + "/mecca'";
  // What kavro-init makes now, to compare with.
  TempDir reference;
  ASSERT_EQ(runIn(reference, kInit, {"wrappers", "--tools-dir", board}).exitStatus, 0);
  ASSERT_EQ(runIn(reference, kInit, {"stand-ins"}).exitStatus, 0);
  const std::string wrapperNow = reference.read("wrappers/MECCA.EXE");
  const std::string standInNow = reference.read("stand-ins/MECCA.EXE");
  const std::string standInCopy = fileBytes(libexecDir() / "mecca");

  // Same means that the bytes put there must survive the update; Current means that they must
  // become what kavro-init makes now.
  enum class After { Same, Current };
  // A case without put tests the file just as kavro-init made it. The line is what the update must
  // print for MECCA.EXE; "{news}" in it stands for the folder's path, which is known only once the
  // case runs.
  struct Case {
    const char* title;
    bool boardTools;                 // the folder made with wrappers
    std::optional<std::string> put;  // MECCA.EXE's bytes before the update; nullopt: none
    std::string line;
    After after;
  } cases[] = {
      {"made now, stand-in", false, std::nullopt, "up to date: the compiler stand-in", After::Same},
      {"made now, wrapper", true, std::nullopt, "up to date: " + wrapperWhat, After::Same},
      {"made before, wrapper", true, earlierCompilerWrapper(quotedMecca), "updated: " + wrapperWhat,
       After::Current},
      {"made before, stand-in", false, standInCopy, "updated: the compiler stand-in",
       After::Current},
      {"marked by an earlier kavro-init", true, "#!/bin/sh\ntool=" + quotedMecca + "\n",
       "updated: " + wrapperWhat, After::Current},
      {"changed by hand", true, wrapperNow.substr(0, 40) + "#" + wrapperNow.substr(40),
       "left as it is: changed since kavro-init made it; to take the new one and keep yours as "
       "MECCA.BAK: cd {news} && mv -i MECCA.EXE MECCA.BAK && kavro-init . --tools-dir '" +
           board + "'",
       After::Same},
      {"made before, changed by hand", true, earlierCompilerWrapper(quotedMecca) + "# mine\n",
       "left as it is: not made by kavro-init", After::Same},
      {"another compiler", true, "#!/bin/sh\nexec /opt/mine/mecca \"$@\"\n",
       "left as it is: not made by kavro-init", After::Same},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    std::vector<std::string> args{"news"};
    if (c.boardTools) args.insert(args.end(), {"--tools-dir", board});
    ASSERT_EQ(runIn(dir, kInit, args).exitStatus, 0);
    if (c.put) {
      dir.write("news/MECCA.EXE", *c.put);  // keeps the file's mode
      // A text that begins this way gets a marker line with a true checksum. It then differs from
      // today's wrapper and yet counts as unchanged, which is what tells it from the case changed
      // by hand.
      if (c.put->starts_with("#!/bin/sh\ntool=")) {
        // Marked as kavro-init marks, the numbers from cksum itself.
        ASSERT_EQ(runIn(dir, "/bin/sh",
                        {"-c",
                         "echo \"# Made by kavro-init; cksum of the lines above: $(cksum "
                         "<news/MECCA.EXE)\" >>news/MECCA.EXE"})
                      .exitStatus,
                  0);
      }
    }
    // The news and the display file are the operator's. The final comparison shows that an update
    // does not touch them.
    dir.write("news/NEWS.TXT", "my own news\r\n");
    dir.write("news/KAVRO.BBS", "served");
    std::map<std::string, std::string> before = folderBytes(dir.path() / "news");

    RunResult update = runIn(dir, kInit, {"--update", "news"});
    // Status 0 holds for files left as they are too: leaving a file that is not kavro-init's to
    // change is no failure.
    EXPECT_EQ(update.exitStatus, 0) << update.out << update.err;
    std::string line = c.line;
    // Fills in the folder; 6 is the length of "{news}".
    if (auto at = line.find("{news}"); at != std::string::npos) {
      line.replace(at, 6, (dir.path() / "news").string());
    }
    EXPECT_NE(update.out.find("\n  MECCA.EXE    " + line + "\n"), std::string::npos) << update.out;
    for (const char* other : {"ANS2MEC.EXE", "ANS2MECP.EXE", "MECCAP.EXE"}) {
      EXPECT_NE(update.out.find("\n  " + std::string(other)), std::string::npos) << update.out;
    }
    // The other three are as kavro-init made them a moment ago.
    EXPECT_EQ(update.out.find("updated:"), update.out.rfind("updated:")) << update.out;
    EXPECT_NE(update.out.find("\n\nTo run there"), std::string::npos) << update.out;

    std::map<std::string, std::string> after = folderBytes(dir.path() / "news");
    if (c.after == After::Current) {
      EXPECT_EQ(after["MECCA.EXE"], c.boardTools ? wrapperNow : standInNow);
      EXPECT_TRUE(executable(dir.path() / "news/MECCA.EXE"));
      // The new bytes are checked above and then copied into the expected snapshot, so the last
      // comparison covers all the other files and any name that should not be there.
      before["MECCA.EXE"] = after["MECCA.EXE"];
      // Once up to date, a second update has nothing to do.
      RunResult again = runIn(dir, kInit, {"--update", "news"});
      EXPECT_EQ(again.out.find("updated:"), std::string::npos) << again.out;
    }
    EXPECT_EQ(after, before);
  }
}

// Three outdated files meet one update. The plain one is replaced and keeps its mode and owner,
// the read-only one is reported and left, and the one behind a link is left with its link.
TEST(KavroInit, UpdateKeepsModeAndOwnerAndLeavesReadOnlyFilesAndLinks) {
  TempDir tools;
  writeBoardTools(tools);
  const std::string mecca = (tools.path() / "board/bin/mecca").string();
  TempDir dir;
  ASSERT_EQ(
      runIn(dir, kInit, {"news", "--tools-dir", (tools.path() / "board/bin").string()}).exitStatus,
      0);
  const std::string current = dir.read("news/MECCA.EXE");
  // Both wrappers as an earlier kavro-init made them: one the operator made
  // read-only, one with a mode and owner of the board's.
  const std::filesystem::path meccap = dir.path() / "news/MECCAP.EXE";
  const std::filesystem::path mecca1 = dir.path() / "news/MECCA.EXE";
  writeReadOnly(dir, "news/MECCAP.EXE", earlierCompilerWrapper(mecca));
  dir.write("news/MECCA.EXE", earlierCompilerWrapper(mecca));
  // The owner may write to this file, so it can be updated, but the mode is not the one kavro-init
  // gives. That shows whether the old mode is carried over.
  std::filesystem::permissions(mecca1, std::filesystem::perms(0750));
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(mecca1.c_str(), 4321, 4322), 0);
  }
  // Read back instead of assumed, so the check after the update does not depend on which mode
  // writeReadOnly sets.
  const auto readOnlyMode = std::filesystem::status(meccap).permissions();
  // And one behind a link, which stays a link to the same file.
  const std::string converter =
      "#!/bin/sh\n"
      "# Made by kavro-init: starts the board's converter.\n"
      "# Its own output passes on, so that a run with -V shows it.\n"
      "in=KAVRO.ANS\n"
      "if [ ! -f \"$in\" ]; then\n"
      "  for name in [Kk][Aa][Vv][Rr][Oo].[Aa][Nn][Ss]; do\n"
      "    if [ -f \"$name\" ]; then in=$name; break; fi\n"
      "  done\n"
      "fi\n"
      "exec " +
      (tools.path() / "board/bin/ansi2mec").string() + " \"$in\" KAVRO.MEC\n";
  // The link's target holds the text of an earlier, unchanged converter wrapper, which would be
  // replaced if it were a plain file. The link is then the reason it stays.
  dir.write("shared/ANS2MECP.EXE", converter);
  std::filesystem::permissions(dir.path() / "shared/ANS2MECP.EXE", std::filesystem::perms(0755));
  std::filesystem::remove(dir.path() / "news/ANS2MECP.EXE");
  std::filesystem::create_symlink("../shared/ANS2MECP.EXE", dir.path() / "news/ANS2MECP.EXE");

  RunResult update = runIn(dir, kInit, {"--update", "news"});
  // Status 1, unlike the cases in the table above: here a file that was due for an update could
  // not take it, and a script should notice.
  EXPECT_EQ(update.exitStatus, 1) << update.out << update.err;
  EXPECT_NE(update.out.find("\n  MECCA.EXE    updated: a wrapper that starts " + mecca +
                            " KAVRO.MEC KAVRO.BBS\n"),
            std::string::npos)
      << update.out;
  EXPECT_NE(update.out.find("\n  MECCAP.EXE   not updated: it is read-only (chmod u+w "
                            "MECCAP.EXE, then kavro-init --update again)\n"),
            std::string::npos)
      << update.out;
  EXPECT_EQ(dir.read("news/MECCA.EXE"), current);
  EXPECT_EQ(std::filesystem::status(mecca1).permissions(), std::filesystem::perms(0750));
  struct stat info {};
  ASSERT_EQ(::stat(mecca1.c_str(), &info), 0);
  if (root) {
    EXPECT_EQ(std::make_pair(info.st_uid, info.st_gid), std::make_pair(4321u, 4322u));
  }
  EXPECT_EQ(dir.read("news/MECCAP.EXE"), earlierCompilerWrapper(mecca));
  EXPECT_EQ(std::filesystem::status(meccap).permissions(), readOnlyMode);
  // The message shows the link's target as the link has it, relative, and not the resolved path.
  EXPECT_NE(update.out.find("\n  ANS2MECP.EXE left as it is: a symbolic link (to "
                            "../shared/ANS2MECP.EXE), which an update does not replace\n"),
            std::string::npos)
      << update.out;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "news/ANS2MECP.EXE"));
  EXPECT_EQ(dir.read("shared/ANS2MECP.EXE"), converter);
  // Neither folder has a stray file: news holds the four tool files and NEWS.TXT, five in all, and
  // nothing is left beside it.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"news", "shared"}));
  EXPECT_EQ(folderBytes(dir.path() / "news").size(), 5u);
}

TEST(KavroInit, UpdateWaitsForTheFolderOrWithNoWaitEndsAtOnce) {
  TempDir tools;
  writeBoardTools(tools);
  const std::string mecca = (tools.path() / "board/bin/mecca").string();
  TempDir dir;
  ASSERT_EQ(
      runIn(dir, kInit, {"news", "--tools-dir", (tools.path() / "board/bin").string()}).exitStatus,
      0);
  dir.write("news/MECCA.EXE", earlierCompilerWrapper(mecca));
  const std::string news = (dir.path() / "news").string();

  // Another writer holds the folder meanwhile.
  RunResult busy = runIn(dir, "/usr/bin/flock", {"news", kInit, "--update", "--no-wait", "news"});
  EXPECT_EQ(busy.exitStatus, 75) << busy.out << busy.err;
  EXPECT_EQ(busy.err,
            "kavro-init: another program is writing in " + news + "; nothing done (--no-wait).\n");
  EXPECT_EQ(dir.read("news/MECCA.EXE"), earlierCompilerWrapper(mecca));

  // Without --no-wait it says once that it waits, and updates once the
  // other writer is done: the holder lets go only once the kernel lists a
  // waiter on the folder, whatever the machine's load.
  const std::string script =
      "flock news sh -c 'while [ ! -e go ]; do sleep 0.05; done' & "
      "until ! flock -n news true; do sleep 0.05; done; "
      "ino=$(stat -c %i news); "
      "(until grep -q -- \"-> FLOCK.*:$ino \" /proc/locks; do sleep 0.05; done; touch go) & " +
      kInit + " --update news; s=$?; wait; exit $s";
  RunResult waited = runIn(dir, "/bin/sh", {"-c", script});
  EXPECT_EQ(waited.exitStatus, 0) << waited.out << waited.err;
  // The comparison is exact, so the waiting line is printed once and not again while the wait goes
  // on.
  EXPECT_EQ(waited.err,
            "kavro-init: another program is writing in " + news + "; waiting for it to finish.\n");
  EXPECT_NE(waited.out.find("\n  MECCA.EXE    updated: "), std::string::npos) << waited.out;

  // --no-wait belongs to --update; without it the call is a usage error, status 2.
  EXPECT_EQ(runIn(dir, kInit, {"--no-wait", "news"}).exitStatus, 2);
}

TEST(KavroInit, TheNewOneInPlaceOfAWrapperChangedByHandAsTheUpdateSays) {
  TempDir tools;
  writeBoardTools(tools, "board tools");
  const std::string board = (tools.path() / "board tools").string();
  TempDir dir;
  ASSERT_EQ(runIn(dir, kInit, {"news", "--tools-dir", board}).exitStatus, 0);
  const std::string made = dir.read("news/MECCA.EXE");
  // A line of the operator's own above the marker line.
  const std::string mine =
      made.substr(0, made.rfind("# Made")) + "echo mine\n" + made.substr(made.rfind("# Made"));
  dir.write("news/MECCA.EXE", mine);
  RunResult update = runIn(dir, kInit, {"--update", "news"});
  EXPECT_EQ(update.exitStatus, 0) << update.out << update.err;
  const std::string advice = printedLine(update.out, "MECCA.EXE    left as it is: changed");
  const auto colon = advice.find("MECCA.BAK: ");
  ASSERT_NE(colon, std::string::npos) << update.out;

  // Runs the advice exactly as printed. The 11 is the length of "MECCA.BAK: ", and what follows is
  // the command. It calls kavro-init by its bare name, so PATH must hold its folder.
  RunResult taken = runIn(dir, "/bin/sh", {"-c", advice.substr(colon + 11)},
                          {{"PATH", binDir().string() + ":/usr/bin:/bin"}});
  EXPECT_EQ(taken.exitStatus, 0) << taken.out << taken.err;
  // The file is again the one kavro-init first made, and the operator's version is kept whole
  // under the new name.
  EXPECT_EQ(dir.read("news/MECCA.EXE"), made);
  EXPECT_EQ(dir.read("news/MECCA.BAK"), mine);
}

TEST(KavroInit, UpdateOfAFolderWithoutAllTheFiles) {
  TempDir dir;
  makeFolder(dir, "news");
  writeScript(dir, "news/ANS2MEC.EXE", "exit 0");
  RunResult update = runIn(dir, kInit, {"--update", "news"});
  EXPECT_EQ(update.exitStatus, 1);
  const std::string news = (dir.path() / "news").string();
  // The full output, in order. An update does not make files that are not there; it names the
  // command that does, and the list of what stops a run follows. ANS2MEC.EXE is not on that list,
  // because a file of someone else's making is good enough if it can be started.
  EXPECT_EQ(update.out, "kavro-init: " + news +
                            "\n"
                            "  ANS2MEC.EXE  left as it is: not made by kavro-init\n"
                            "  MECCA.EXE    not there: kavro-init " +
                            news +
                            " makes it\n"
                            "  ANS2MECP.EXE not there: kavro-init " +
                            news +
                            " makes it\n"
                            "  MECCAP.EXE   not there: kavro-init " +
                            news +
                            " makes it\n"
                            "\n"
                            "The folder is not ready for a run:\n"
                            "  MECCA.EXE is missing\n"
                            "  ANS2MECP.EXE is missing\n"
                            "  MECCAP.EXE is missing\n"
                            "  NEWS.TXT is missing\n");
  // Still the one script put there at the start, so the update made nothing.
  EXPECT_EQ(folderBytes(dir.path() / "news").size(), 1u);

  RunResult none = runIn(dir, kInit, {"--update", "elsewhere"});
  EXPECT_EQ(none.exitStatus, 1);
  // A folder that does not exist is an error for an update, where a plain call would make it.
  EXPECT_EQ(none.err, "kavro-init: there is no folder elsewhere; nothing was changed.\n");
  EXPECT_FALSE(dir.exists("elsewhere"));
}

TEST(KavroInit, MessagesNameWhatIsThere) {
  TempDir dir;
  // A board tool that is there but cannot be run is not said to be absent.
  writeBoardTools(dir);
  // Takes away only the owner's execute bit and leaves the file itself, so the message must speak
  // of the bit and not of an absent tool.
  std::filesystem::permissions(dir.path() / "board/bin/mecca", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::remove);
  const std::string mecca = (dir.path() / "board/bin/mecca").string();
  RunResult notExecutable = runIn(dir, kInit, {"news", "--tools-dir", "board/bin"});
  EXPECT_EQ(notExecutable.exitStatus, 1);
  EXPECT_EQ(notExecutable.err, "kavro-init: " + mecca +
                                   " (the board's compiler) cannot be run (it is not "
                                   "executable); make it executable (chmod +x " +
                                   mecca +
                                   "), or name another folder with --tools-dir DIR. Nothing "
                                   "was made.\n");
  // A folder that bears the tool's name, along PATH. The search must report it as no file and not
  // pass over it in silence.
  makeFolder(dir, "elsewhere");
  makeFolder(dir, "elsewhere/ansi2mec");
  RunResult aFolder = runIn(dir, kInit, {"news", "--board-tools"},
                            {{"PATH", (dir.path() / "elsewhere").string() + ":/usr/bin:/bin"}});
  EXPECT_EQ(aFolder.err.rfind("kavro-init: " + (dir.path() / "elsewhere/ansi2mec").string() +
                                  " (the board's converter) cannot be run (it is no file);",
                              0),
            0u)
      << aFolder.err;
  EXPECT_FALSE(dir.exists("news"));

  // A file where the folder should be.
  dir.write("plain", "x");
  RunResult notAFolder = runIn(dir, kInit, {"--update", "plain"});
  EXPECT_EQ(notAFolder.exitStatus, 1);
  EXPECT_EQ(notAFolder.err, "kavro-init: plain is not a folder; nothing was changed.\n");

  // The folder as "." names it, and a folder where a tool file should be.
  makeFolder(dir, "news");
  makeFolder(dir, "news/MECCA.EXE");
  // exec with "." as the folder: the heading must still give the full path, since a "." in the
  // output would tell a later reader nothing.
  RunResult here = runIn(dir, "/bin/sh", {"-c", "cd news && exec " + kInit + " --update ."});
  EXPECT_EQ(here.exitStatus, 1);
  EXPECT_EQ(here.out.rfind("kavro-init: " + (dir.path() / "news").string() + "\n", 0), 0u)
      << here.out;
  EXPECT_NE(here.out.find("\n  MECCA.EXE    left as it is: no file the programs can start (a "
                          "folder, a device or a broken link)\n"),
            std::string::npos)
      << here.out;

  // An installation whose interpreter lost its execute bit.
  std::filesystem::create_directories(dir.path() / "prefix/bin");
  std::filesystem::create_directories(dir.path() / "prefix/libexec/kavro");
  // The copy looks for its interpreter beside its own place, in prefix/libexec/kavro, as the path
  // in the message shows. This makes a broken installation without touching the real one.
  std::filesystem::copy_file(kInit, dir.path() / "prefix/bin/kavro-init");
  // The interpreter is there, but as an ordinary file without an execute bit.
  dir.write("prefix/libexec/kavro/kavrocmd", "");
  RunResult noInterpreter = runIn(dir, (dir.path() / "prefix/bin/kavro-init").string(), {"news"});
  EXPECT_EQ(noInterpreter.exitStatus, 1);
  EXPECT_EQ(noInterpreter.err,
            "kavro-init: the shipped interpreter cannot be run (it is not executable): " +
                (dir.path() / "prefix/libexec/kavro/kavrocmd").string() + "\n");
}

TEST(KavroInit, UsageErrors) {
  TempDir dir;
  // In turn: no folder, two folders, an unknown option, an option without its value, an empty
  // folder name, --update together with --board-tools, and --update without a folder.
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"a", "b"},
                                               {"-x", "a"},
                                               {"a", "--tools-dir"},
                                               {""},
                                               {"--update", "a", "--board-tools"},
                                               {"--update"}}) {
    RunResult usage = runIn(dir, kInit, args);
    // Status 2 sets a wrong call apart from status 1, with which the tests above see a set-up or
    // an update fail.
    EXPECT_EQ(usage.exitStatus, 2);
    EXPECT_EQ(usage.err.rfind("usage: kavro-init FOLDER", 0), 0u) << usage.err;
  }
  EXPECT_EQ(runIn(dir, kInit, {"--help"}).exitStatus, 0);
  // Not even the folders named in the wrong calls were made, so the arguments are checked before
  // any work begins.
  EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kavro::test
