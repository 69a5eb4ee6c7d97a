// What the README and the man pages show must be what the programs do: every
// example report line is compared with a real run of the case it stands
// for, and every `rm` the docs advise for left-over files is run on what a
// failed run really leaves.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <regex>

#include "driver/faults_fixture.h"

namespace kavro::test {
namespace {

struct DocLine {
  std::string where;  // file:line
  std::string text;   // roff escapes resolved
};

std::string unescapeRoff(std::string line) {
  const std::vector<std::pair<std::string, std::string>> escapes = {
      {"\\-", "-"},   {"\\(lq", "\""}, {"\\(rq", "\""},
      {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\e", "\\"}};
  for (const auto& [from, to] : escapes) {
    for (std::size_t at; (at = line.find(from)) != std::string::npos;)
      line.replace(at, from.size(), to);
  }
  return line;
}

std::vector<DocLine> docLines() {
  std::vector<DocLine> lines;
  for (const char* name :
       {"README.md", "docs/guide.md", "man/kavrodos.1", "man/kavroos2.1", "man/kavro-demo.1"}) {
    std::ifstream in(sourceDir() / name);
    EXPECT_TRUE(in) << name;
    const bool roff = std::string_view(name).starts_with("man/");
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      lines.push_back(
          {std::string(name) + ":" + std::to_string(number), roff ? unescapeRoff(line) : line});
    }
  }
  return lines;
}

// The run each documented message stands for, by program.
using Scenario = std::function<void(const FaultFolder&, const Program&)>;

const std::map<std::string, std::pair<std::string, Scenario>>& scenarios() {
  static const std::map<std::string, std::pair<std::string, Scenario>> all = {
      {"Input past end of file",
       {"NEWS.TXT with LF line ends",
        [](const FaultFolder& f, const Program&) {
          f.dir().write("NEWS.TXT", "24-12-95\nTitle\nBody\n/***/\n");
        }}},
      {"File not found",
       {"a converter that writes nothing",
        [](const FaultFolder& f, const Program& p) {
          f.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
          f.installScript(p.converterFile, "exit 0\n");
        }}},
  };
  return all;
}

TEST(Docs, EveryExampleReportLineIsWhatARealRunWrites) {
  const std::regex report(
      "([A-Z][A-Za-z/-]*(?: [A-Za-z/-]+)*) in module (KAVRODOS|KAVROOS2) at address "
      "[0-9A-F]{4}:[0-9A-F]{4}");
  std::map<std::pair<std::string, std::string>, std::string> real;  // (message, module) -> line
  int examples = 0;
  for (const DocLine& line : docLines()) {
    for (std::sregex_iterator it(line.text.begin(), line.text.end(), report), end; it != end;
         ++it) {
      ++examples;
      const std::string shown = (*it)[0];
      const std::string message = (*it)[1];
      const Program& p = (*it)[2] == "KAVRODOS" ? kDos : kOs2;
      SCOPED_TRACE(line.where + ": " + shown);
      auto scenario = scenarios().find(message);
      ASSERT_NE(scenario, scenarios().end()) << "no run in this test stands for that example";
      auto [at, isNew] = real.try_emplace({message, std::string(p.moduleName)});
      if (isNew) {
        FaultFolder folder(p);
        scenario->second.second(folder, p);
        RunResult result = folder.run();
        std::smatch written;
        ASSERT_TRUE(std::regex_search(result.out, written, report)) << result.out;
        at->second = written[0];
      }
      EXPECT_EQ(shown, at->second) << "a real run (" << scenario->second.first
                                   << ") writes the line on the right; show that one";
    }
  }
  EXPECT_GE(examples, 3);
}

// The `rm` advice, run in the folder of a run that failed while splicing the
// header, must leave a folder in which the next run ends well.
TEST(Docs, TheAdvisedRemovalOfLeftOversWorks) {
  std::vector<DocLine> commands;
  bool inExample = false;
  for (const DocLine& line : docLines()) {
    // roff examples between .EX and .EE; Markdown code fenced or indented.
    if (line.text == ".EX" || line.text == ".EE" || line.text.starts_with("```")) {
      inExample = line.text != ".EE" && !(inExample && line.text.starts_with("```"));
    }
    std::string text = line.text;
    text.erase(0, text.find_first_not_of(' '));
    if ((inExample || line.text.starts_with("    ")) && text.starts_with("rm ")) {
      commands.push_back({line.where, text});
    }
  }
  ASSERT_FALSE(commands.empty());
  const std::string converted = mecLines(900);
  for (const DocLine& command : commands) {
    SCOPED_TRACE(command.where + ": " + command.text);
    FaultFolder folder(kDos);
    folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
    folder.dir().write("header.mec", "[cls]\r\n");
    // A converted line longer than a line may be ends the run while the
    // converted lines are appended to the header's copy.
    folder.installConverter(converted + std::string(40000, 'x') + "\r\n");
    ASSERT_EQ(folder.run().exitStatus, 255);
    ASSERT_TRUE(folder.dir().exists("KAVRO.TMP"));
    ASSERT_TRUE(folder.dir().exists("HEADER.TMP"));

    RunOptions shell = folder.options({"-c", command.text});
    RunResult removed = runProgram("/bin/sh", shell);
    EXPECT_EQ(removed.exitStatus, 0) << removed.err;
    folder.installConverter(converted);
    RunResult again = folder.run();
    EXPECT_EQ(again.exitStatus, 0) << again.out;
    EXPECT_EQ(folder.dir().read("KAVRO.MEC"), "[cls]\r\n" + converted + "[yellow enter]\r\n");
  }
}

// The shipped interpreter's messages as the docs quote them.
TEST(Docs, TheInterpretersQuotedMessagesAreWhatItWrites) {
  TempDir dir;
  auto interpret = [&](const std::string& line) {
    RunOptions options;
    options.args = {"/C " + line};
    options.cwd = dir.path();
    return runProgram(libexecDir() / "kavrocmd", options);
  };
  const RunResult missing = interpret("copy header.mec header.tmp");
  dir.write("header.mec", "[cls]\r\n");
  const RunResult copied = interpret("copy header.mec header.tmp");
  const RunResult unknown = interpret("nosuchtool kavro.ans");
  const std::vector<std::pair<std::regex, std::string>> quoted = {
      {std::regex("copy: [A-Z.]+: [A-Za-z ]*[a-z]"), missing.err},
      {std::regex(" *1 file\\(s\\) copied"), copied.out},
      {std::regex("Bad command or file name"), unknown.err},
  };
  for (const auto& [pattern, output] : quoted) {
    int shown = 0;
    for (const DocLine& line : docLines()) {
      for (std::sregex_iterator it(line.text.begin(), line.text.end(), pattern), end; it != end;
           ++it) {
        ++shown;
        const std::string text = (*it)[0];
        SCOPED_TRACE(line.where + ": " + text);
        EXPECT_NE(("\n" + output).find("\n" + text + "\n"), std::string::npos)
            << "it writes these lines: " << output;
      }
    }
    EXPECT_GT(shown, 0);
  }
}

}  // namespace
}  // namespace kavro::test
