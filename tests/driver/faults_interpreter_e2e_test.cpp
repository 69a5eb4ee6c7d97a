// Whole runs against a hostile command interpreter and hostile tools: an
// interpreter that cannot be started, one that vanishes halfway, the
// interrupt keys while a command runs, and a tool that floods the console.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <thread>

#include "driver/faults_fixture.h"

namespace kavro::test {
namespace {

using namespace std::chrono_literals;
using Files = std::map<std::string, std::string>;

struct InterpreterCase {
  std::string name;
  const Program* program;
  // The COMSPEC value (nullopt: unset), made in a folder of its own.
  std::function<std::optional<std::string>(const TempDir& elsewhere)> comspec;
};

TEST(Interpreter, OneThatCannotStartEndsTheRunAtTheConverter) {
  auto made = [](std::string_view name, std::string_view bytes, mode_t mode) {
    return [=](const TempDir& elsewhere) {
      elsewhere.write(name, bytes);
      ::chmod((elsewhere.path() / name).c_str(), mode);
      return std::optional((elsewhere.path() / name).string());
    };
  };
  const std::vector<InterpreterCase> cases = {
      {"unset (DOS default)", &kDos, [](const TempDir&) { return std::optional<std::string>(); }},
      {"unset (OS/2 default)", &kOs2, [](const TempDir&) { return std::optional<std::string>(); }},
      {"empty", &kDos, [](const TempDir&) { return std::optional<std::string>(""); }},
      {"a missing file", &kDos,
       [](const TempDir& d) { return std::optional((d.path() / "COMMAND.COM").string()); }},
      {"a folder", &kOs2,
       [](const TempDir& d) {
         std::filesystem::create_directory(d.path() / "CMD.EXE");
         return std::optional((d.path() / "CMD.EXE").string());
       }},
      {"a file without execute permission", &kDos,
       made("COMMAND.COM", "#!/bin/sh\nexit 0\n", 0644)},
      {"a script whose interpreter line names nothing", &kDos,
       made("COMMAND.COM", "#!/nonexistent/shell\n", 0755)},
      {"a file that is no program", &kDos, made("COMMAND.COM", "garbage\r\n", 0755)},
  };
  // What an undisturbed run writes as KAVRO.ANS, by program.
  std::map<std::string_view, std::string> bulletins;
  for (const Program* p : {&kDos, &kOs2}) {
    RunFolder reference(*p);
    reference.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title", {"Body"}));
    ASSERT_EQ(reference.run().exitStatus, 0);
    bulletins[p->exe] = reference.dir().read("KAVRO.ANS");
  }
  for (const InterpreterCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Program& p = *c.program;
    if (c.name.starts_with("unset") &&
        std::filesystem::exists(p.exe == kDos.exe ? "/COMMAND.COM" : "/CMD.EXE")) {
      continue;  // this machine has an interpreter where the default points
    }
    TempDir elsewhere;
    RunFolder folder(p);
    folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title", {"Body"}));
    const Files inputs = snapshot(folder.dir());
    RunOptions options = folder.options();
    options.env = {{"COMSPEC", c.comspec(elsewhere)}};
    std::filesystem::path program = folder.exe();
    if (c.name.starts_with("unset")) {
      // A copy with no interpreter installed beside it: the build's default.
      std::filesystem::create_directory(elsewhere.path() / "bin");
      program = elsewhere.path() / "bin" / p.exe;
      std::filesystem::copy_file(folder.exe(), program);
    }
    RunResult result = runProgram(program, options);
    EXPECT_EQ(result.exitStatus, 255) << result.err;
    EXPECT_TRUE(std::regex_search(result.out, reportAtEnd("Illegal function call", p)))
        << result.out;
    // The bulletin is complete and nothing else is written.
    Files expected = inputs;
    expected["KAVRO.ANS"] = bulletins[p.exe];
    EXPECT_EQ(snapshot(folder.dir()), expected);
  }
}

TEST(Interpreter, OneThatVanishesAfterTheConverterEndsTheRunAtTheNextCommand) {
  const std::string converted = mecLines(600);
  for (bool withHeader : {true, false}) {
    SCOPED_TRACE(withHeader ? "at the header's copy" : "at the compiler");
    FaultFolder folder(kDos);
    const std::filesystem::path comspec = folder.side().path() / "COMMAND.COM";
    std::filesystem::copy_file(libexecDir() / "kavrocmd", comspec);
    folder.side().write("converted.bin", converted);
    folder.installScript("ANS2MEC.EXE", "cat '" +
                                            (folder.side().path() / "converted.bin").string() +
                                            "' > KAVRO.MEC\nrm '" + comspec.string() + "'\n");
    folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
    folder.dir().write("KAVRO.BBS", "an earlier display file");
    if (withHeader) folder.dir().write("header.mec", "[cls]\r\n");
    RunOptions options = folder.options();
    options.env = {{"COMSPEC", comspec.string()}};
    RunResult result = runProgram(folder.exe(), options);
    EXPECT_EQ(result.exitStatus, 255) << result.err;
    EXPECT_TRUE(std::regex_search(result.out, reportAtEnd("Illegal function call", kDos)))
        << result.out;
    EXPECT_EQ(folder.dir().read("KAVRO.BBS"), "an earlier display file");
    if (withHeader) {
      // The converted text only as kavro.tmp.
      EXPECT_EQ(folder.dir().read("KAVRO.TMP"), converted);
      EXPECT_FALSE(folder.dir().exists("KAVRO.MEC"));
      EXPECT_FALSE(folder.dir().exists("HEADER.TMP"));
    } else {
      EXPECT_EQ(folder.dir().read("KAVRO.MEC"), converted + "[yellow enter]\r\n");
    }
  }
}

TEST(Interpreter, InterruptKeysReachTheCommandAndTheRunGoesOn) {
  const std::vector<std::pair<std::string, std::string>> keys = {{"\x03", "INT"}, {"\x1c", "QUIT"}};
  for (const auto& [key, signal] : keys) {
    SCOPED_TRACE(signal);
    FaultFolder folder(kDos);
    // A slow converter that notes the signal it gets; the sleep dies of it.
    folder.installScript("ANS2MEC.EXE",
                         ": > KAVRO.MEC\n"
                         "trap 'echo INT > GOT.SIG; exit 130' INT\n"
                         "trap 'echo QUIT > GOT.SIG; exit 131' QUIT\n"
                         ": > RUNNING\n"
                         "while :; do sleep 1; done\n");
    folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
    PtySession session(folder.exe(), folder.options());
    // The same key during the program's own phases changes nothing.
    ASSERT_TRUE(session.waitForText("Looks like all the necessary files exist!", 30s))
        << session.screenText();
    session.sendKeys(key);
    ASSERT_TRUE(folder.dir().appears("RUNNING", 30s)) << session.screenText();
    session.sendKeys(key);
    ASSERT_TRUE(session.waitForText("DONE!", 30s)) << session.screenText();
    EXPECT_EQ(session.wait(30s), 0);
    EXPECT_EQ(folder.dir().read("GOT.SIG"), signal + "\n");
    // The converter wrote an empty KAVRO.MEC before it was stopped.
    EXPECT_EQ(folder.dir().read("KAVRO.MEC"), "[yellow enter]\r\n");
    EXPECT_TRUE(folder.dir().exists("KAVRO.BBS"));
  }
}

// A converter that writes its file and then about 4 MB to the console.
void installFloodingConverter(const FaultFolder& folder, const std::string& converted) {
  folder.side().write("converted.bin", converted);
  folder.installScript("ANS2MEC.EXE", "cat '" + (folder.side().path() / "converted.bin").string() +
                                          "' > KAVRO.MEC\n"
                                          "yes 'tool output, line after line after line' | "
                                          "head -n 100000\n");
}

TEST(Interpreter, ToolFloodingThePlainStreamUnderTheSwitch) {
  const std::string converted = mecLines(600);
  FaultFolder folder(kDos);
  installFloodingConverter(folder, converted);
  folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
  RunResult result = folder.run({"-V"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  std::string flood;
  for (int i = 0; i < 100000; ++i) flood += "tool output, line after line after line\n";
  const std::string before = std::string(kDos.converterLine) + "\r\n";
  const std::string after = std::string(kDos.compilerLine) + "\r\n";
  const std::size_t at = result.out.find(before);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(result.out.substr(at + before.size(), flood.size()), flood);
  EXPECT_EQ(result.out.substr(at + before.size() + flood.size(), after.size()), after);
  EXPECT_TRUE(result.out.ends_with(
      "\r\nDONE!  KAVRO.MEC, KAVRO.BBS, & KAVRO.ANS successfully written.\r\n"));
  EXPECT_EQ(folder.dir().read("KAVRO.MEC"), converted + "[yellow enter]\r\n");
}

TEST(Interpreter, ToolFloodingTheTerminalUnderTheSwitch) {
  const std::string converted = mecLines(600);
  FaultFolder folder(kDos);
  installFloodingConverter(folder, converted);
  folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
  PtySession session(folder.exe(), folder.options({"-V"}), 25, 80, /*answerQueries=*/true);
  ASSERT_EQ(session.wait(120s), 0) << session.screenText();
  SCOPED_TRACE(session.screenText());
  // The flood scrolled the whole screen; the program's last lines follow it
  // in its window, the compiler's "Done!" and the flood's last lines below
  // it, and the shell goes on under those.
  std::string compiler(kDos.compilerLine);
  compiler.pop_back();
  EXPECT_EQ(session.cursor(), std::make_pair(25, 1));
  EXPECT_EQ(session.rowText(19), compiler);
  EXPECT_EQ(session.rowText(21), "DONE!  KAVRO.MEC, KAVRO.BBS, & KAVRO.ANS successfully written.");
  EXPECT_EQ(session.rowText(23).substr(0, 5), "Done!");
  // (Not scrollRegionIsWholeScreen: its replay of megabytes in one piece
  // overflows the stack inside libvterm.)
  EXPECT_TRUE(session.cursorVisible());
  EXPECT_EQ(folder.dir().read("KAVRO.MEC"), converted + "[yellow enter]\r\n");
  EXPECT_TRUE(folder.dir().exists("KAVRO.BBS"));
}

}  // namespace
}  // namespace kavro::test
