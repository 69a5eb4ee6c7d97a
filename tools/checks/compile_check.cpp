#include "checks/compile_check.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "checks/compile_source.h"
#include "common/tool_signals.h"
#include "common/visible_text.h"
#include "display_file/command_runner.h"
#include "display_file/splice_names.h"
#include "files/text_channel.h"
#include "platform/failure.h"
#include "platform/host_files.h"
#include "platform/host_process.h"

namespace kavro::check {
namespace {

constexpr std::size_t kOutputLimit = std::size_t{1} << 20;

struct Started {
  std::string output;
  std::optional<std::string> problem;
  int startError = 0;  ///< errno of the start that failed
};

/// What the relay fills in while the program runs.
struct Relayed {
  std::string& output;
  std::optional<tools::SignalChild> registered;
};

void keepOutput(void* context, std::string_view bytes) {
  // Beyond the limit the rest is read and dropped: the program never waits.
  std::string& output = static_cast<Relayed*>(context)->output;
  if (output.size() < kOutputLimit) output.append(bytes);
}

void registerChild(void* context, pid_t child) {
  static_cast<Relayed*>(context)->registered.emplace(child);
}

/// Starts the program in the folder as the run starts a command, its output
/// and errors relayed to us, no input, and keeps its output. Started and
/// registered as one step, so that a signal that ends the check ends the
/// program too; while it runs, such a signal is let in.
Started runIn(const std::string& folder, const std::string& path,
              const std::vector<std::string>& arguments) {
  Started started;
  const tools::SignalsDeferred starting;
  Relayed relayed{started.output, std::nullopt};
  host::CommandOutput output;
  output.relay = keepOutput;
  output.standardErrorToo = true;
  output.context = &relayed;
  output.folder = &folder;
  output.noInput = true;
  output.started = registerChild;
  output.waitMask = &starting.previous();
  if (int error = host::runProgramAndWait(path, arguments, output); error != 0) {
    started.problem = path + ": " + std::strerror(error);
    started.startError = error;
  }
  return started;
}

/// The interpreter a run of the program would start (a COMSPEC without a
/// folder counts from the news folder), and how the report names it.
std::string interpreterFor(const std::string& in, const BuildVariant& program,
                           std::string& startedBy) {
  std::string path = interpreterPath(program);
  const bool named = host::environmentValue("COMSPEC").has_value();
  if (!path.empty() && path.front() != '/') {
    std::error_code error;
    path = (std::filesystem::absolute(in.empty() ? "." : in, error) / path)
               .lexically_normal()
               .string();
  }
  startedBy = std::string(named ? "through the interpreter that COMSPEC names, "
                          : path.ends_with("/libexec/kavro/kavrocmd")
                              ? "through the interpreter installed with the programs, "
                              : "through the build's default interpreter, ") +
              path + ", as \"" + std::string(program.compilerCommand) + "\"";
  return path;
}

/// How the check starts the run's tools: through the interpreter, in the
/// temporary folder.
struct Trial {
  const std::string& in;  ///< the news folder, with its slash
  const BuildVariant& program;
  TemporaryFolder& temp;
  std::string interpreter;

  Started start(std::string_view line) const {
    return runIn(temp.path(), interpreter,
                 interpreterArguments(interpreter, line, program.argumentBlock));
  }

  /// A tool file that is there but may not be run is passed by, not missing.
  std::string passedBy(const std::string& tool) const {
    host::Lookup found = host::lookUp(in + tool);
    if (!found.file || ::access(found.file->path.c_str(), X_OK) == 0) return "";
    return " (" + tools::visibleText(found.file->name) +
           " is there, but this user may not execute it, so the interpreter passes it by)";
  }
};

/// The run's file check comes first: without a tool file it writes nothing.
std::string fileCheckEnd(const BuildVariant& program, const std::string& tool) {
  return "The folder holds no " + tool + ", so a run of " + std::string(program.programName) +
         " stops at its file check (\"Please make sure that " + tool +
         " exists in the current directory.\") and writes nothing.";
}

/// The converter first, on a bulletin of one line: where it writes no
/// KAVRO.MEC, a run ends there. False when the check cannot go on.
bool tryConverter(CompileCheck& check, const Trial& trial) {
  const std::string converterTool = converterFile(trial.program);
  const std::string converterLine(trial.program.converterCommand);
  linkToolFiles(trial.in, trial.temp, converterTool);
  if (!writeBulletinList(trial.temp)) {
    check.problem = "KAVRO.ANS could not be made in the temporary folder.";
    return false;
  }
  Started converted = trial.start(converterLine);
  if (converted.problem) {
    check.problem = startFailureText(*converted.problem, converted.startError);
    return false;
  }
  const std::string made = trial.temp.path() + "/KAVRO.MEC";
  if (!host::lookUp(made).file) {
    check.earlierEnd = "The converter's run (\"" + converterLine + "\") wrote no KAVRO.MEC" +
                       trial.passedBy(converterTool) +
                       ", so a run ends at the converter with \"File not found\".";
    check.converterSaid = compilerWords(converted.output);
  }
  std::error_code ignored;
  std::filesystem::remove(made, ignored);
  return true;
}

/// KAVRO.MEC made of the statement files, and the compiler on it.
void tryCompiler(CompileCheck& check, const Trial& trial, const std::optional<Statements>& header,
                 const std::optional<Statements>& footer) {
  std::vector<Origin> origins;
  try {
    origins =
        makeSource(trial.temp.path(), header ? &*header : nullptr, footer ? &*footer : nullptr);
  } catch (const RunFailure& failure) {
    closeAllQuietly();
    check.problem = "KAVRO.MEC could not be made in the temporary folder: " +
                    std::string(failureMessage(failure.failure));
    return;
  }
  linkToolFiles(trial.in, trial.temp, check.tool);
  linkNamedFiles(trial.in, trial.temp);
  Started started = trial.start(trial.program.compilerCommand);
  if (started.problem) {
    check.problem = startFailureText(*started.problem, started.startError);
    return;
  }
  check.passedBy = trial.passedBy(check.tool);
  check.said = compilerWords(started.output);
  check.reportedErrors = reportsErrors(check.said);
  check.wroteDisplayFile = host::lookUp(trial.temp.path() + "/KAVRO.BBS").file.has_value();
  std::vector<const Statements*> files;
  if (header) files.push_back(&*header);
  if (footer) files.push_back(&*footer);
  check.messages = mapMessages(check.said, origins, files);
}

std::string plural(long count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

/// The compiler's messages as the report lists them, each with its line.
std::string listedMessages(const CompileCheck& check) {
  // Errors before warnings; the messages that name no statement line only
  // when none does (all of them stand above in the compiler's own words).
  bool errors = false;
  bool placed = false;
  for (const CompilerMessage& m : check.messages) {
    errors = errors || m.error;
    placed = placed || !m.file.empty();
  }
  std::string listed;
  for (const CompilerMessage& m : check.messages) {
    if ((errors && !m.error) || (placed && m.file.empty())) continue;
    listed += "  ";
    if (m.file.empty()) {
      listed +=
          "Not in " + std::string(splice::kHeaderFile) + " or " + std::string(splice::kFooterFile);
    } else {
      listed += tools::visibleText(m.file) + " line " + std::to_string(m.line) + " \"" +
                tools::visibleText(m.statement) + "\"";
    }
    listed += (m.error ? ", the compiler fails: " : ", the compiler warns: ") +
              tools::visibleText(m.text) + "\n";
  }
  return listed;
}

/// The last line: what a run makes of the statements.
std::string resultLine(const CompileCheck& check) {
  // Where the run ends before the compiler, that is where it ends.
  const std::string before =
      check.earlierEnd ? "; but a run ends before it, as said above.\n" : ".\n";
  std::string out = "\nCompile result: ";
  if (check.reportedErrors) {
    out += "the compiler reports errors, so a run gives no good KAVRO.BBS" + before;
  } else if (!check.wroteDisplayFile && check.earlierEnd) {
    out += "the compiler wrote no KAVRO.BBS" + tools::visibleText(check.passedBy) + before;
  } else if (!check.wroteDisplayFile) {
    out += "the compiler wrote no KAVRO.BBS" + tools::visibleText(check.passedBy) +
           ", so a run ends at the compiler with \"File not found\".\n";
  } else {
    out += "the compiler accepts the statements" + before;
  }
  return out;
}

}  // namespace

CompileCheck compileStatements(std::string_view folder, const BuildVariant& program) {
  return compileStatements(folder, program, StatementsInstead{});
}

CompileCheck compileStatements(std::string_view folder, const BuildVariant& program,
                               const StatementsInstead& instead) {
  CompileCheck check;
  check.tool = compilerFile(program);
  const std::string in(folder);
  auto replacement = [&](std::string_view name) {
    return instead.name == name ? &instead.path : nullptr;
  };
  std::optional<Statements> header =
      findStatements(in, splice::kHeaderFile, replacement(splice::kHeaderFile));
  std::optional<Statements> footer =
      findStatements(in, splice::kFooterFile, replacement(splice::kFooterFile));
  if (header) check.headerLines = static_cast<long>(header->lines.size());
  if (footer) check.footerLines = static_cast<long>(footer->lines.size());

  if (!host::lookUp(in + check.tool).file) {
    check.problem = fileCheckEnd(program, check.tool);
    return check;
  }
  const std::string converterTool = converterFile(program);
  if (!host::lookUp(in + converterTool).file) {
    check.earlierEnd = fileCheckEnd(program, converterTool);
  }

  const tools::SignalLine said(
      "kavro-check: the compile check was stopped; its temporary folder "
      "is removed, and nothing was written in the news folder.");
  TemporaryFolder temp;
  if (temp.path().empty()) {
    check.problem = std::string("No temporary folder: ") + std::strerror(errno);
    return check;
  }
  const Trial trial{in, program, temp, interpreterFor(in, program, check.startedBy)};
  if (!check.earlierEnd && !tryConverter(check, trial)) return check;
  tryCompiler(check, trial, header, footer);
  return check;
}

std::string formatCompileCheck(const CompileCheck& check) {
  std::string out = "\nCompile check: " + check.tool;
  if (!check.startedBy.empty()) out += ", started " + tools::visibleText(check.startedBy);
  out += ", on a KAVRO.MEC made as a run makes it (";
  if (check.headerLines >= 0) {
    out += std::string(splice::kHeaderFile) + "'s " + plural(check.headerLines, "line") + ", ";
  }
  out += "a bulletin line, \"" + std::string(splice::kClosingStatement) + "\"";
  if (check.footerLines >= 0) {
    out += ", " + std::string(splice::kFooterFile) + "'s " + plural(check.footerLines, "line");
  }
  out += "), in a temporary folder.\n";
  if (check.problem) {
    out += "\n" + tools::visibleText(*check.problem) + "\n\nCompile result: not tried.\n";
    return out;
  }
  if (check.earlierEnd) {
    out += "\n" + tools::visibleText(*check.earlierEnd) + "\n";
    if (!check.converterSaid.empty()) {
      out += "The converter says:\n";
      for (const std::string& line : check.converterSaid)
        out += "    " + tools::visibleText(line) + "\n";
    }
  }
  out += "\nThe compiler says:\n";
  for (const std::string& line : check.said) out += "    " + tools::visibleText(line) + "\n";
  if (check.said.empty()) out += "    (nothing)\n";

  const std::string listed = listedMessages(check);
  if (!listed.empty()) out += "\n" + listed;
  return out + resultLine(check);
}

}  // namespace kavro::check
