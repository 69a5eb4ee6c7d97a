/*
 * Checks how a command line reaches an external interpreter, and how a file is judged to have been
 * written since a snapshot. For the first, COMSPEC names a shell script that records its path,
 * arguments, folder and environment, and the tests compare that record with what runCommand was
 * given. For the second, a snapshot is taken, something is done to the folder, and
 * requireWrittenSince must either return or raise FileNotFound. Both parts work with real files
 * and relative names, so they depend on the current directory of the fixture.
 */
#include "display_file/command_runner.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "files/file_fixture.h"
#include "platform/build_variant.h"

// POSIX leaves its declaration to the program; a test puts entries of its own there.
extern char** environ;

namespace kavro {
namespace {

using test::FileFixture;

using FileServices = FileFixture;

// A stand-in interpreter: writes what it was started with into $KAVRO_RECORD.
constexpr const char* kRecorder =
    "#!/bin/sh\n"
    "sleep 0.2\n"  // so the record shows that runCommand waited
    "{\n"
    "  printf 'path=%s\\n' \"$0\"\n"
    "  for a in \"$@\"; do printf 'arg=[%s]\\n' \"$a\"; done\n"
    "  printf 'cwd=%s\\n' \"$(pwd)\"\n"
    "  printf 'probe=%s\\n' \"$KAVRO_PROBE\"\n"
    "} > \"$KAVRO_RECORD\"\n"
    "exit 3\n";

class RunCommand : public FileFixture {
 protected:
  void SetUp() override {
    FileFixture::SetUp();
    record_ = (dir() / "record.txt").string();
    recorder_ = (dir() / "RECORD.SH").string();
    // The script can only be started once the chmod below sets its execute bits.
    writeFile(recorder_, kRecorder);
    ::chmod(recorder_.c_str(), 0755);
    ::setenv("KAVRO_RECORD", record_.c_str(), 1);
    ::setenv("KAVRO_PROBE", "passed on", 1);
    ::setenv("COMSPEC", recorder_.c_str(), 1);
  }
  // The environment belongs to the whole process, so entries left here would reach later tests.
  // The lower-case comspec is cleared too, as one test sets it.
  void TearDown() override {
    ::unsetenv("COMSPEC");
    ::unsetenv("comspec");
    ::unsetenv("KAVRO_RECORD");
    ::unsetenv("KAVRO_PROBE");
    FileFixture::TearDown();
  }

  // The script opens the record with ">", so after several runs in one test this holds the last
  // run only.
  std::string record() const { return readFile(record_); }
  bool recorded() const { return std::filesystem::exists(record_); }
  // For {"/C dir"} the lines are path=, arg=[/C dir], cwd= and probe=passed on. With no arguments
  // the arg line is missing altogether, which is how an empty command line is told from an empty
  // argument.
  std::string expectedRecord(const std::vector<std::string>& args) const {
    std::string text = "path=" + recorder_ + "\n";
    for (const std::string& a : args) text += "arg=[" + a + "]\n";
    return text + "cwd=" + dir().string() + "\nprobe=passed on\n";
  }

  std::string record_;
  std::string recorder_;
};

// The whole command travels as one argument, with "> nul" left for the interpreter to handle. The
// script exits with 3 and no failure is expected, so the exit status does not decide whether
// runCommand raises.
TEST_F(RunCommand, StartsTheInterpreterWithSlashC) {
  runCommand("copy header.mec header.tmp > nul");
  EXPECT_EQ(record(), expectedRecord({"/C copy header.mec header.tmp > nul"}));

  runCommand("");
  EXPECT_EQ(record(), expectedRecord({}));

  // The limit applies to the command alone: with "/C " in front, the argument is three characters
  // longer than longestCommandLine.
  const std::string longest(buildVariant().longestCommandLine, 'x');
  runCommand(longest);
  EXPECT_EQ(record(), expectedRecord({"/C " + longest}));
}

TEST_F(RunCommand, TooLongALineStartsNothing) {
  EXPECT_RAISES(runCommand(std::string(buildVariant().longestCommandLine + 1, 'x')),
                Failure::IllegalFunctionCall);
  // No record means that the length was refused before the interpreter started, not after.
  EXPECT_FALSE(recorded());
}

TEST_F(RunCommand, TheValueIsTakenUnchanged) {
  ::setenv("COMSPEC", "RECORD.SH", 1);  // relative to the current directory, no search
  runCommand("ans2mec kavro.ans");
  // Only the argument is looked for, since expectedRecord has the absolute recorder_ in its path
  // line and COMSPEC is relative here.
  EXPECT_NE(record().find("arg=[/C ans2mec kavro.ans]\n"), std::string::npos) << record();
}

TEST_F(RunCommand, AnInterpreterThatCannotStart) {
  writeFile("PLAIN.SH", kRecorder);  // not executable
  writeFile("BADLINE.SH", "#!/no/such/shell\n");
  writeFile("GARBAGE.EXE", "\x01\x02\x03\x04 not a program");
  ::chmod("BADLINE.SH", 0755);
  ::chmod("GARBAGE.EXE", 0755);
  std::filesystem::create_directory("CMD.DIR");
  // Each value fails for its own reason: empty, absent, no execute permission, a missing shell in
  // the "#!" line, no program format, a folder, and a name that differs from RECORD.SH in case. An
  // empty COMSPEC is thus an error, unlike an unset one, which leads to the installed interpreter.
  for (std::string value : {"", "/no/such/interpreter", "PLAIN.SH", "BADLINE.SH", "GARBAGE.EXE",
                            "CMD.DIR", "record.sh"}) {
    SCOPED_TRACE(value);
    ::setenv("COMSPEC", value.c_str(), 1);
    EXPECT_RAISES(runCommand("mecca kavro.mec"), Failure::IllegalFunctionCall);
  }
  EXPECT_FALSE(recorded());
}

TEST_F(RunCommand, WithoutComspecTheInterpreterInstalledBeside) {
  ::unsetenv("COMSPEC");
  ::setenv("comspec", recorder_.c_str(), 1);  // not the variable's name
  // This test program lives in the build tree, as the programs do.
  EXPECT_EQ(std::filesystem::weakly_canonical(interpreterPath()),
            std::filesystem::weakly_canonical(test::libexecDir() / "kavrocmd"));
}

TEST_F(RunCommand, TheFirstExactEntryNamesTheInterpreter) {
  // The first three entries resemble the name but do not match it exactly. The fourth does, and
  // its leading blank belongs to the value; the fifth comes too late.
  std::vector<std::string> entries = {"comspec=/lower", "COMSPECX=/longer", "XCOMSPEC=/x",
                                      "COMSPEC= /first with blank", "COMSPEC=/second"};
  std::vector<char*> fake;
  // The pointers lead into the strings of entries, so that vector must stay unchanged while
  // environ points here.
  for (std::string& e : entries) fake.push_back(e.data());
  fake.push_back(nullptr);
  char** saved = environ;
  environ = fake.data();
  std::string path = interpreterPath();
  // Put back before the check, so that whatever runs from there on sees the real environment.
  environ = saved;
  EXPECT_EQ(path, " /first with blank");
}

TEST(InterpreterArguments, BothForms) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(interpreterArguments("/COMMAND.COM", "mecca kavro.mec", false),
            (Args{"/COMMAND.COM", "/C mecca kavro.mec"}));
  EXPECT_EQ(interpreterArguments("/COMMAND.COM", "", false), (Args{"/COMMAND.COM"}));
  EXPECT_EQ(interpreterArguments("/usr/bin/kavrocmd", "meccap kavro.mec > nul", true),
            (Args{"CMD", "/C meccap kavro.mec > nul"}));
  // With true as the last argument, an empty command still yields a second, empty argument; with
  // false it yields none.
  EXPECT_EQ(interpreterArguments("/CMD.EXE", "", true), (Args{"CMD", ""}));
}

struct WriteCase {
  const char* name;
  std::function<void()> before;  // the folder before the snapshot
  std::function<void()> during;  // what "the command" does
  bool written;
};

// Rewrites the file in place: same inode, same size.
void rewriteInPlace(const char* name, const std::string& bytes) {
  // Without O_CREAT a missing file is a test failure rather than a new inode.
  int fd = ::open(name, O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

TEST_F(FileServices, OnlyAWriteOfTheFileTheNameFindsCounts) {
  auto make = [](const char* name, const std::string& bytes) {
    return [=] { FileFixture::writeFile(name, bytes); };
  };
  auto nothing = [] {};
  // The snapshot asks for "kavro.bbs", and an upper-case KAVRO.BBS is found by it. When both
  // spellings exist the upper-case one is taken, so a write to the other does not count. Equal
  // bytes do not hide a write, while a removed file or a folder is no written file.
  const std::vector<WriteCase> cases = {
      {"absent, nothing done", nothing, nothing, false},
      {"present, nothing done", make("KAVRO.BBS", "old"), nothing, false},
      {"present, only read", make("KAVRO.BBS", "old"), [] { readFile("KAVRO.BBS"); }, false},
      {"created", nothing, make("KAVRO.BBS", "new"), true},
      {"created in lower case", nothing, make("kavro.bbs", "new"), true},
      {"rewritten in place, same bytes", make("KAVRO.BBS", "old"),
       [] { rewriteInPlace("KAVRO.BBS", "old"); }, true},
      {"replaced by another file of the same bytes", make("KAVRO.BBS", "old"),
       [] {
         FileFixture::writeFile("NEW.BBS", "old");
         std::filesystem::rename("NEW.BBS", "KAVRO.BBS");
       },
       true},
      {"removed", make("KAVRO.BBS", "old"), [] { std::filesystem::remove("KAVRO.BBS"); }, false},
      {"made a folder", nothing, [] { std::filesystem::create_directory("KAVRO.BBS"); }, false},
      {"another spelling written, the upper-case one found", make("KAVRO.BBS", "old"),
       make("kavro.bbs", "new"), false},
      {"written through a link",
       [] {
         FileFixture::writeFile("TARGET", "old");
         std::filesystem::create_symlink("TARGET", "KAVRO.BBS");
       },
       [] { rewriteInPlace("TARGET", "new"); }, true},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears every spelling left by the row before, which could otherwise be the file found.
    for (const std::string& name : listing()) std::filesystem::remove_all(name);
    c.before();
    const FileSnapshot before = snapshotFile("kavro.bbs");
    c.during();
    if (c.written) {
      requireWrittenSince(before);
    } else {
      EXPECT_RAISES(requireWrittenSince(before), Failure::FileNotFound);
    }
  }
}

// Within one clock tick a rewrite of the same size would leave every time as
// it was; the snapshot waits the tick out, so that even that one shows.
TEST_F(FileServices, ARewriteInPlaceRightAfterTheSnapshotShows) {
  // One round could cross a clock tick by chance and pass without any waiting, hence the repeats.
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    writeFile("HEADER.TMP", "[cls]\r\n");
    const FileSnapshot before = snapshotFile("header.tmp");
    struct stat info {};
    ASSERT_EQ(::stat("HEADER.TMP", &info), 0);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // The coarse clock must already be past the file's change time when snapshotFile returns; the
    // rewrite below then gets a later stamp.
    EXPECT_TRUE(now.tv_sec > info.st_ctim.tv_sec ||
                (now.tv_sec == info.st_ctim.tv_sec && now.tv_nsec > info.st_ctim.tv_nsec));
    rewriteInPlace("HEADER.TMP", "[cls]\r\n");
    requireWrittenSince(before);
  }
}

}  // namespace
}  // namespace kavro
