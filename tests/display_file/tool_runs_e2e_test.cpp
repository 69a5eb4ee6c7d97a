// A command of the display-file build counts only if it wrote its file:
// through both programs, with fake tools and a fake interpreter that record
// what they were given. Each case by its report line, its status, the
// commands that ran and every file left, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>

#include "driver/faults_fixture.h"

namespace kavro::test {
namespace {

using Files = std::map<std::string, std::string>;

enum class Step { None, Converter, Copy, Compiler };

struct ToolCase {
  std::string name;
  std::function<void(const FaultFolder&)> prepare;  // after the common inputs
  std::string message;                              // "" for a run that ends well
  Step step;
  std::vector<Step> commands;  // what the interpreter was given
  Files changed;               // besides KAVRO.ANS; "<none>" for a file that must be absent
};

constexpr std::string_view kClosing = "[yellow enter]\r\n";
constexpr std::string_view kNone = "<none>";

class ToolRuns : public ::testing::TestWithParam<const Program*> {};
INSTANTIATE_TEST_SUITE_P(Build, ToolRuns, ::testing::Values(&kDos, &kOs2),
                         [](const auto& info) { return std::string(info.param->exe); });

std::string commandLine(const Program& p, Step step) {
  const bool os2 = p.exe == kOs2.exe;
  switch (step) {
    case Step::Converter:
      return os2 ? "/C ans2mecp kavro.ans > nul" : "/C ans2mec kavro.ans > nul";
    case Step::Copy:
      return "/C copy header.mec header.tmp > nul";
    case Step::Compiler:
      return os2 ? "/C meccap kavro.mec > nul" : "/C mecca kavro.mec > nul";
    case Step::None:
      break;
  }
  return "";
}

std::vector<std::string> lines(const std::filesystem::path& file) {
  std::vector<std::string> result;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// The interpreter: notes each line it is given, then runs it with the shipped
// one, except that a SKIP_COPY flag makes the copy do nothing (as a copy
// killed by Ctrl-C) and a VANISH flag removes the interpreter as it runs.
void installInterpreter(const FaultFolder& f) {
  const std::string side = f.side().path().string();
  f.side().write("COMMAND.COM",
                 "#!/bin/sh\n"
                 "printf '%s\\n' \"$1\" >> '" +
                     side +
                     "/commands.log'\n"
                     "case \"$1\" in '/C copy '*) [ -e '" +
                     side +
                     "/SKIP_COPY' ] && exit 0 ;; esac\n"
                     "[ -e '" +
                     side +
                     "/VANISH' ] && rm -f \"$0\"\n"
                     "exec '" +
                     (libexecDir() / "kavrocmd").string() + "' \"$@\"\n");
  ::chmod((f.side().path() / "COMMAND.COM").c_str(), 0755);
}

TEST_P(ToolRuns, ARunCountsOnlyIfEachCommandWroteItsFile) {
  const Program& p = *GetParam();
  const std::string converted = mecLines(700);
  const std::string header = "[cls]\r\n[white]\r\n";
  const std::string completed = converted + std::string(kClosing);
  const std::string news = newsRecord("24-12-95", "Title", {"Body"});
  auto converterWritesNothing = [&](const FaultFolder& f) {
    f.installScript(p.converterFile, "exit 0\n");
  };
  auto compilerWritesNothing = [&](const FaultFolder& f) {
    f.installScript(p.compilerFile, "exit 0\n");
  };
  auto standInCompiler = [&](const FaultFolder& f) { f.installTool("mecca", p.compilerFile); };
  auto flag = [](std::string_view name) {
    return [name](const FaultFolder& f) { f.side().write(name, ""); };
  };
  auto both = [](auto first, auto second) {
    return [=](const FaultFolder& f) {
      first(f);
      second(f);
    };
  };
  auto write = [](const std::string& name, const std::string& bytes) {
    return [=](const FaultFolder& f) { f.dir().write(name, bytes); };
  };
  using enum Step;
  const std::vector<ToolCase> cases = {
      {"interpreter missing",
       [](const FaultFolder& f) { std::filesystem::remove(f.side().path() / "COMMAND.COM"); },
       "Illegal function call",
       Converter,
       {},
       {}},
      {"interpreter runs nothing, as COMSPEC=/bin/true",
       [](const FaultFolder& f) { f.side().write("COMMAND.COM", "#!/bin/sh\nexit 0\n"); },
       "File not found",
       Converter,
       {},
       {}},
      {"converter writes nothing",
       converterWritesNothing,
       "File not found",
       Converter,
       {Converter},
       {}},
      {"converter writes nothing, earlier KAVRO.MEC and KAVRO.BBS",
       both(both(converterWritesNothing, write("KAVRO.MEC", "old source\r\n")),
            write("KAVRO.BBS", "old display file")),
       "File not found",
       Converter,
       {Converter},
       {}},
      {"converter writes nothing, earlier KAVRO.MEC, header.mec",
       both(both(converterWritesNothing, write("kavro.mec", "old source\r\n")),
            write("header.mec", header)),
       "File not found",
       Converter,
       {Converter},
       {}},
      {"interpreter gone at the copy",
       both(write("header.mec", header), flag("VANISH")),
       "Illegal function call",
       Copy,
       {Converter},
       {{"KAVRO.TMP", converted}}},
      {"copy writes nothing",
       both(write("header.mec", header), flag("SKIP_COPY")),
       "File not found",
       Copy,
       {Converter, Copy},
       {{"KAVRO.TMP", converted}}},
      {"copy writes nothing, stale HEADER.TMP",
       both(both(write("header.mec", header), flag("SKIP_COPY")),
            write("HEADER.TMP", "[stale]\r\n")),
       "File not found",
       Copy,
       {Converter, Copy},
       {{"KAVRO.TMP", converted}}},
      {"interpreter gone at the compiler",
       flag("VANISH"),
       "Illegal function call",
       Compiler,
       {Converter},
       {{"KAVRO.MEC", completed}}},
      {"compiler rejects the footer",
       both(standInCompiler, write("footer.mec", "[no such colour]\r\n")),
       "File not found",
       Compiler,
       {Converter, Compiler},
       {{"KAVRO.MEC", completed + "[no such colour]\r\n"}}},
      {"compiler writes nothing, earlier KAVRO.BBS",
       both(compilerWritesNothing, write("KAVRO.BBS", "old display file")),
       "File not found",
       Compiler,
       {Converter, Compiler},
       {{"KAVRO.MEC", completed}}},
      {"read-only KAVRO.BBS",
       [&](const FaultFolder& f) {
         standInCompiler(f);
         f.dir().write("KAVRO.BBS", "old display file");
         ::chmod((f.path() / "KAVRO.BBS").c_str(), 0444);
       },
       "File not found",
       Compiler,
       {Converter, Compiler},
       {{"KAVRO.MEC", completed}}},
      // The converter leaves a HEADER.TMP of the copy's very size just before
      // the copy rewrites it in place: the same inode, size and clock tick.
      {"copy rewrites in place what the converter just wrote",
       [&](const FaultFolder& f) {
         f.dir().write("header.mec", header);
         f.side().write("converted.bin", converted);
         f.installScript(p.converterFile, "cat '" + (f.side().path() / "converted.bin").string() +
                                              "' > KAVRO.MEC\ncat header.mec > HEADER.TMP\n");
       },
       "",
       None,
       {Converter, Copy, Compiler},
       {{"KAVRO.MEC", header + completed}, {"KAVRO.BBS", header + completed}}},
      {"compiler rewrites an earlier KAVRO.BBS with the same bytes",
       write("KAVRO.BBS", completed),
       "",
       None,
       {Converter, Compiler},
       {{"KAVRO.MEC", completed}, {"KAVRO.BBS", completed}}},
  };

  RunFolder reference(p);
  reference.dir().write("NEWS.TXT", news);
  ASSERT_EQ(reference.run().exitStatus, 0);
  const std::string bulletin = reference.dir().read("KAVRO.ANS");

  std::map<Step, std::set<std::string>> locations;
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.name);
    FaultFolder folder(p);
    folder.dir().write("NEWS.TXT", news);
    folder.installConverter(converted);
    // A compiler that shows what it was given: KAVRO.BBS is its KAVRO.MEC.
    folder.installScript(p.compilerFile, "cat KAVRO.MEC > KAVRO.BBS\n");
    installInterpreter(folder);
    c.prepare(folder);
    Files expected = snapshot(folder.dir());
    expected["KAVRO.ANS"] = bulletin;
    for (const auto& [name, bytes] : c.changed) expected[name] = bytes;
    std::erase_if(expected, [](const auto& entry) { return entry.second == kNone; });

    RunOptions options = folder.options();
    options.env = {{"COMSPEC", (folder.side().path() / "COMMAND.COM").string()}};
    RunResult result = runProgram(folder.exe(), options);
    if (c.message.empty()) {
      EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
      EXPECT_TRUE(result.out.ends_with(
          "DONE!  KAVRO.MEC, KAVRO.BBS, & KAVRO.ANS successfully written.\r\n"));
    } else {
      EXPECT_EQ(result.exitStatus, 255) << result.err;
      std::smatch report;
      const std::regex line = reportAtEnd(c.message, p);
      if (std::regex_search(result.out, report, line)) {
        locations[c.step].insert(report[1]);
      } else {
        ADD_FAILURE() << result.out;
      }
      EXPECT_EQ(result.out.find("DONE!"), std::string::npos);
    }
    std::vector<std::string> given;
    for (Step step : c.commands) given.push_back(commandLine(p, step));
    EXPECT_EQ(lines(folder.side().path() / "commands.log"), given);
    EXPECT_EQ(snapshot(folder.dir()), expected);
  }

  // A command that wrote nothing is reported where a failed start of that
  // same command is: at its own step, one place per step.
  ASSERT_EQ(locations.size(), 3u);
  for (const auto& [step, at] : locations) {
    SCOPED_TRACE(static_cast<int>(step));
    ASSERT_EQ(at.size(), 1u) << *at.begin() << " and " << *at.rbegin();
    EXPECT_EQ(at.begin()->substr(0, 4), step == Copy ? "0302" : "0301");
  }
  EXPECT_NE(*locations[Converter].begin(), *locations[Compiler].begin());
}

}  // namespace
}  // namespace kavro::test
