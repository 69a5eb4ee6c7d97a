#include "checks/compile_check.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include "common/mecca_reader.h"
#include "common/tool_signals.h"
#include "common/visible_text.h"
#include "display_file/command_runner.h"
#include "display_file/splice_names.h"
#include "files/text_channel.h"
#include "platform/ascii_text.h"
#include "platform/build_variant.h"
#include "platform/errno_failure.h"
#include "platform/failure.h"
#include "platform/file_descriptor.h"
#include "platform/host_files.h"
#include "platform/host_process.h"

namespace kavro::check {
namespace {

/// The converter's text stands for the bulletin: one plain line.
constexpr std::string_view kBulletinLine = "KAVRO news";
/// How long output is still read after the interpreter ended, from a
/// process it left behind holding the pipe, as the run's relay allows.
constexpr std::chrono::milliseconds kAfterEnd{500};
constexpr std::size_t kOutputLimit = std::size_t{1} << 20;

/// One statement file as the run reads it.
struct Statements {
  std::string name;  ///< as the folder spells it
  std::string path;
  std::string bytes;
  std::vector<std::string> lines;  ///< as readLine gives them
};

/// Where a line of the made KAVRO.MEC came from (lines end at LF, as a
/// compiler that counts lines counts them).
struct Origin {
  const Statements* file = nullptr;  ///< null: the bulletin or the closing statement
  long line = 0;
};

/// The files a check's temporary folder may come to hold besides the tool
/// links: what the run's steps write there (with the splice's two), and the
/// wrappers' logs.
constexpr std::string_view kTemporaryFiles[] = {"KAVRO.ANS",   "KAVRO.MEC", "KAVRO.BBS",
                                                "ANS2MEC.LOG", "MECCA.LOG", "ANS2MECP.LOG",
                                                "MECCAP.LOG"};

/// A private folder, removed when the check ends in any way: a signal that
/// ends the tool removes the files it knows of and then the folder.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base != nullptr && *base != '\0' ? std::string(base) : "/tmp");
    pattern += "/kavro-check.XXXXXX";
    const tools::SignalsDeferred made;
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    leftovers_.push_back(std::make_unique<tools::SignalLeftover>(path_));
    for (std::string_view name : kTemporaryFiles) add(name);
    add(asciiUpper(splice::kConvertedFile));
    add(asciiUpper(splice::kHeaderCopy));
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& path() const { return path_; }

  /// A file of the folder that a signal is to remove, before it is made.
  void add(std::string_view name) {
    leftovers_.push_back(std::make_unique<tools::SignalLeftover>(path_ + "/" + std::string(name)));
  }

 private:
  std::string path_;
  std::vector<std::unique_ptr<tools::SignalLeftover>> leftovers_;
};

bool writeBytes(const std::string& path, std::string_view bytes) {
  host::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!file.isOpen()) return false;
  bool written = true;
  while (written && !bytes.empty()) {
    long n = host::writeBlock(file.get(), bytes.data(), bytes.size());
    written = n > 0;
    if (written) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return file.close() && written;
}

std::optional<std::string> readBytes(const std::string& path) {
  host::FileDescriptor file(host::openExistingFile(path, host::Access::Read));
  if (!file.isOpen()) return std::nullopt;
  std::string bytes;
  std::array<char, 1 << 16> block;
  long n;
  while ((n = host::readBlock(file.get(), block.data(), block.size())) > 0) {
    bytes.append(block.data(), static_cast<std::size_t>(n));
  }
  file.close();
  if (n < 0) return std::nullopt;
  return bytes;
}

/// header.mec or footer.mec where the run's probe finds it.
std::optional<Statements> findStatements(const std::string& folder, std::string_view name,
                                         const StatementsInstead* instead = nullptr) {
  host::Lookup found = host::lookUp(folder + std::string(name));
  const bool replaced = instead != nullptr && instead->name == name;
  if (!found.file && !replaced) return std::nullopt;
  Statements statements;
  statements.name = found.file ? found.file->name : std::string(name);
  statements.path = replaced ? instead->path : found.file->path;
  std::optional<std::string> bytes = readBytes(statements.path);
  if (!bytes) return std::nullopt;
  statements.bytes = std::move(*bytes);
  try {
    openInput(statements.path, 1);
    std::string line;
    while (!atEnd(1)) {
      readLineInto(1, line);
      statements.lines.push_back(line);
    }
  } catch (const RunFailure&) {
  }
  closeAllQuietly();
  return statements;
}

/// Where an append channel starts writing: at the first 0x1A of the last
/// 128 bytes, else at the end.
std::size_t appendPosition(std::string_view bytes) {
  const std::size_t tail = bytes.size() > 128 ? bytes.size() - 128 : 0;
  const std::size_t mark = bytes.find('\x1A', tail);
  return mark == std::string_view::npos ? bytes.size() : mark;
}

long countOf(std::string_view text, char c) {
  return static_cast<long>(std::count(text.begin(), text.end(), c));
}

/// KAVRO.MEC as the run's splice makes it, and where each of its lines
/// came from. Throws RunFailure as the run's channels do.
std::vector<Origin> makeSource(const std::string& temp, const Statements* header,
                               const Statements* footer) {
  const std::string source = temp + "/KAVRO.MEC";
  const std::string bulletin = std::string(kBulletinLine) + "\r\n";
  std::vector<Origin> origins;
  if (header != nullptr) {
    // The bulletin renamed away, the header copied byte for byte, the
    // bulletin's lines appended to the copy, the copy renamed back.
    const std::string converted = temp + "/" + asciiUpper(splice::kConvertedFile);
    const std::string copy = temp + "/" + asciiUpper(splice::kHeaderCopy);
    if (!writeBytes(converted, bulletin) || !writeBytes(copy, header->bytes)) {
      raiseFailure(Failure::DiskFull);
    }
    openAppend(copy, 1);
    openInput(converted, 2);
    std::string line;
    while (!atEnd(2)) {
      readLineInto(2, line);
      printLine(1, line);
    }
    closeAll();
    if (::rename(copy.c_str(), source.c_str()) != 0) raiseFailure(Failure::PathFileAccessError);
    // Each line of the header's bytes is the run's line holding its start.
    const std::string_view kept =
        std::string_view(header->bytes).substr(0, appendPosition(header->bytes));
    std::size_t start = 0;
    while (start < kept.size()) {
      origins.push_back({header, 1 + countOf(kept.substr(0, start), '\r')});
      const std::size_t end = kept.find('\n', start);
      if (end == std::string_view::npos) break;  // the bulletin's line continues it
      start = end + 1;
    }
    if (kept.empty() || kept.back() == '\n') origins.push_back({});
  } else {
    if (!writeBytes(source, bulletin)) raiseFailure(Failure::DiskFull);
    origins.push_back({});
  }
  openAppend(source, 1);
  printLine(1, splice::kClosingStatement);
  closeAll();
  origins.push_back({});
  if (footer != nullptr) {
    openInput(footer->path, 1);
    openAppend(source, 2);
    std::string line;
    long number = 0;
    while (!atEnd(1)) {
      readLineInto(1, line);
      printLine(2, line);
      ++number;
      for (long i = 0; i <= countOf(line, '\n'); ++i) origins.push_back({footer, number});
    }
    closeAll();
  }
  return origins;
}

/// The tool file's spellings that the interpreter's search would meet in
/// the folder (its name without the extension, with each that it tries),
/// linked into the temporary folder under the same names, so that the
/// compiler is found there as in the folder and starts there.
void linkToolFiles(const std::string& folder, TemporaryFolder& temp, std::string_view tool) {
  const std::string_view base = tool.substr(0, tool.find('.'));
  for (std::string_view suffix : {"", ".COM", ".EXE", ".BAT"}) {
    for (const host::Entry& entry :
         host::matchingEntries(folder + std::string(base) + std::string(suffix))) {
      std::error_code error;
      const std::filesystem::path target = std::filesystem::absolute(entry.path, error);
      temp.add(entry.name);
      if (!error) std::filesystem::create_symlink(target, temp.path() + "/" + entry.name, error);
    }
  }
}

/// The files that copy and include statements name (in lower case, from
/// the news folder, as the compiler opens them), linked into the temporary
/// folder, so that the compiler finds them there as in a run.
void linkNamedFiles(const std::string& folder, TemporaryFolder& temp) {
  const std::optional<std::string> source = readBytes(temp.path() + "/KAVRO.MEC");
  if (!source) return;
  std::set<std::string> names;
  tools::readMecca(
      *source, [](char) {},
      [&](const tools::MeccaWord& word) {
        if (word.kind != tools::MeccaWord::Kind::Argument) return;
        const std::string_view statement = word.statement->name;
        if ((statement == "copy" || statement == "include") &&
            word.text.find('/') == std::string::npos) {
          names.insert(word.text);
        }
      });
  for (const std::string& name : names) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::absolute(
        std::filesystem::path(folder.empty() ? "." : folder) / name, error);
    const std::string link = temp.path() + "/" + name;
    if (error || !std::filesystem::exists(target, error) ||
        std::filesystem::exists(std::filesystem::symlink_status(link, error))) {
      continue;
    }
    temp.add(name);
    std::filesystem::create_symlink(target, link, error);
  }
}

struct Started {
  std::string output;
  std::optional<std::string> problem;
  int startError = 0;  ///< errno of an exec that failed
};

/// Starts the program in the folder with its output on a pipe, and reads it
/// until the program has ended and its output has been quiet a while.
Started runIn(const std::string& folder, const std::string& path,
              const std::vector<std::string>& arguments) {
  Started started;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    started.problem = std::string("no pipe: ") + std::strerror(errno);
    return started;
  }
  host::FileDescriptor outputRead(fds[0]);
  host::FileDescriptor outputWrite(fds[1]);
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    started.problem = std::string("no pipe: ") + std::strerror(errno);
    return started;
  }
  host::FileDescriptor reportRead(fds[0]);
  host::FileDescriptor reportWrite(fds[1]);
  std::vector<std::string> words = arguments;
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Started and registered as one step, so that a signal that ends the check
  // ends the program too.
  std::optional<tools::SignalChild> registered;
  pid_t child = -1;
  {
    const tools::SignalsDeferred starting;
    child = ::fork();
    if (child == 0) {
      int null = ::open("/dev/null", O_RDONLY);
      if (null >= 0) ::dup2(null, STDIN_FILENO);
      ::dup2(outputWrite.get(), STDOUT_FILENO);
      ::dup2(outputWrite.get(), STDERR_FILENO);
      ::signal(SIGPIPE, SIG_DFL);
      ::sigprocmask(SIG_SETMASK, &starting.previous(), nullptr);
      int error = ::chdir(folder.c_str()) == 0 ? 0 : errno;
      if (error == 0) {
        ::execv(path.c_str(), argv.data());
        error = errno;
      }
      [[maybe_unused]] ssize_t ignored = ::write(reportWrite.get(), &error, sizeof error);
      ::_exit(127);
    }
    if (child > 0) registered.emplace(child);
  }
  outputWrite.close();
  reportWrite.close();
  if (child < 0) {
    started.problem = std::string("cannot start it: ") + std::strerror(errno);
    return started;
  }
  int error = 0;
  const bool notStarted =
      ::read(reportRead.get(), &error, sizeof error) == static_cast<ssize_t>(sizeof error);
  reportRead.close();
  if (notStarted) {
    started.problem = path + ": " + std::strerror(error);
    started.startError = error;
    outputRead.close();
    int status;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return started;
  }

  bool ended = false;
  auto endedAt = std::chrono::steady_clock::now();
  std::array<char, 4096> block;
  for (;;) {
    if (!ended) {
      int status;
      ended = ::waitpid(child, &status, WNOHANG) == child;
      if (ended) endedAt = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - endedAt >= kAfterEnd) {
      break;
    }
    pollfd wait{outputRead.get(), POLLIN, 0};
    if (::poll(&wait, 1, 50) <= 0) continue;
    long n = host::readBlock(outputRead.get(), block.data(), block.size());
    if (n <= 0) {
      if (ended) break;
      // The pipe is closed; only the program's end is left to wait for.
      int status;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      ended = true;
      break;
    }
    if (started.output.size() < kOutputLimit) started.output.append(block.data(), n);
  }
  outputRead.close();
  return started;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

/// The compiler's lines after its banner, that is after the line that says
/// what it compiles; all of them when there is no such line.
std::vector<std::string> compilerWords(const std::string& output) {
  std::vector<std::string> lines = splitLines(output);
  auto compiling = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return asciiLower(line).find("compiling") != std::string::npos;
  });
  std::vector<std::string> said;
  for (auto it = compiling == lines.end() ? lines.begin() : compiling + 1; it != lines.end();
       ++it) {
    std::string line = trimmed(*it);
    if (!line.empty()) said.push_back(std::move(line));
  }
  return said;
}

/// The word a message names in quotes (`word' or 'word'), if any.
std::optional<std::string> quotedWord(std::string_view message) {
  const std::size_t open = message.find_first_of("`'");
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = message.find('\'', open + 1);
  if (close == std::string_view::npos || close == open + 1) return std::nullopt;
  return std::string(message.substr(open + 1, close - open - 1));
}

/// The line a message names in the stand-in's form "KAVRO.MEC(3): ...".
std::optional<long> namedLine(std::string_view message) {
  const std::string lower = asciiLower(message);
  if (!lower.starts_with("kavro.mec(")) return std::nullopt;
  long number = 0;
  std::size_t at = 10;
  while (at < lower.size() && lower[at] >= '0' && lower[at] <= '9') {
    number = number * 10 + (lower[at] - '0');
    ++at;
  }
  if (at == 10 || at >= lower.size() || lower[at] != ')') return std::nullopt;
  return number;
}

/// Whether a bracket of the line holds the word, in any letter case.
bool holdsWord(std::string_view line, std::string_view word) {
  const std::string wanted = asciiLower(word);
  std::size_t open = line.find('[');
  while (open != std::string_view::npos) {
    std::size_t close = line.find(']', open + 1);
    std::string_view inside = line.substr(
        open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    for (std::string_view part : splitAtBlanks(inside)) {
      if (asciiLower(part) == wanted) return true;
    }
    if (close == std::string_view::npos) break;
    open = line.find('[', close + 1);
  }
  return false;
}

void mapMessages(CompileCheck& check, const std::vector<Origin>& origins,
                 const std::vector<const Statements*>& files) {
  std::set<std::pair<std::string, std::pair<std::string, long>>> told;
  auto add = [&](const std::string& text, bool error, const Statements* file, long line) {
    const std::string name = file != nullptr ? file->name : "";
    if (!told.insert({text, {name, line}}).second) return;
    CompilerMessage message{name, line, "", text, error};
    if (file != nullptr && line >= 1 && line <= static_cast<long>(file->lines.size())) {
      message.statement = file->lines[static_cast<std::size_t>(line - 1)];
    }
    check.messages.push_back(std::move(message));
  };
  for (const std::string& text : check.said) {
    const std::string lower = asciiLower(text);
    if (lower == "done!" || lower.find("errors in compile") != std::string::npos) continue;
    const bool error = lower.find("warning") == std::string::npos;
    if (std::optional<long> line = namedLine(text)) {
      const std::size_t index = static_cast<std::size_t>(*line - 1);
      if (*line >= 1 && index < origins.size() && origins[index].file != nullptr) {
        add(text, error, origins[index].file, origins[index].line);
      } else {
        add(text, error, nullptr, 0);
      }
      continue;
    }
    bool found = false;
    if (std::optional<std::string> word = quotedWord(text)) {
      for (const Statements* file : files) {
        for (std::size_t i = 0; i < file->lines.size(); ++i) {
          if (holdsWord(file->lines[i], *word)) {
            add(text, error, file, static_cast<long>(i + 1));
            found = true;
          }
        }
      }
    }
    if (!found) add(text, error, nullptr, 0);
  }
}

std::string plural(long count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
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
  std::optional<Statements> header = findStatements(in, splice::kHeaderFile, &instead);
  std::optional<Statements> footer = findStatements(in, splice::kFooterFile, &instead);
  if (header) check.headerLines = static_cast<long>(header->lines.size());
  if (footer) check.footerLines = static_cast<long>(footer->lines.size());

  const std::string programName(program.programName);
  const std::string converterTool = converterFile(program);
  // The run's file check comes first: without a tool file it writes nothing.
  auto fileCheckEnd = [&](const std::string& tool) {
    return "The folder holds no " + tool + ", so a run of " + programName +
           " stops at its file check (\"Please make sure that " + tool +
           " exists in the current directory.\") and writes nothing.";
  };
  if (!host::lookUp(in + check.tool).file) {
    check.problem = fileCheckEnd(check.tool);
    return check;
  }
  if (!host::lookUp(in + converterTool).file) check.earlierEnd = fileCheckEnd(converterTool);

  const tools::SignalLine said(
      "kavro-check: the compile check was stopped; its temporary folder "
      "is removed, and nothing was written in the news folder.");
  TemporaryFolder temp;
  if (temp.path().empty()) {
    check.problem = std::string("No temporary folder: ") + std::strerror(errno);
    return check;
  }

  // As the run starts its tools: through the interpreter it would start (a
  // COMSPEC without a folder counts from the news folder), with its lines.
  std::string path = interpreterPath(program);
  const bool named = host::environmentValue("COMSPEC").has_value();
  if (!path.empty() && path.front() != '/') {
    std::error_code error;
    path = (std::filesystem::absolute(in.empty() ? "." : in, error) / path)
               .lexically_normal()
               .string();
  }
  const std::string compilerLine(program.compilerCommand);
  check.startedBy = std::string(named ? "through the interpreter that COMSPEC names, "
                                : path.ends_with("/libexec/kavro/kavrocmd")
                                    ? "through the interpreter installed with the programs, "
                                    : "through the build's default interpreter, ") +
                    path + ", as \"" + compilerLine + "\"";
  auto start = [&](const std::string& line) {
    return runIn(temp.path(), path, interpreterArguments(path, line, program.argumentBlock));
  };
  auto startFailure = [&](const Started& started) {
    // As the run meets it at its first command, the converter's.
    const Failure failure = host::failureForErrno(host::Operation::Start, started.startError);
    return "The interpreter could not be started: " + *started.problem +
           "; a run ends at the converter with \"" + std::string(failureMessage(failure)) + "\".";
  };
  // A tool file that is there but may not be run is passed by, not missing.
  auto passedBy = [&](const std::string& tool) -> std::string {
    host::Lookup found = host::lookUp(in + tool);
    if (!found.file || ::access(found.file->path.c_str(), X_OK) == 0) return "";
    return " (" + tools::visibleText(found.file->name) +
           " is there, but this user may not execute it, so the interpreter passes it by)";
  };

  // The converter first, on a bulletin of one line: where it writes no
  // KAVRO.MEC, a run ends there.
  if (!check.earlierEnd) {
    const std::string converterLine(program.converterCommand);
    linkToolFiles(in, temp, converterTool);
    if (!writeBytes(temp.path() + "/KAVRO.ANS", std::string(kBulletinLine) + "\r\n")) {
      check.problem = "KAVRO.ANS could not be made in the temporary folder.";
      return check;
    }
    Started converted = start(converterLine);
    if (converted.problem) {
      check.problem = startFailure(converted);
      return check;
    }
    if (!host::lookUp(temp.path() + "/KAVRO.MEC").file) {
      check.earlierEnd = "The converter's run (\"" + converterLine + "\") wrote no KAVRO.MEC" +
                         passedBy(converterTool) +
                         ", so a run ends at the converter with \"File not found\".";
      check.converterSaid = compilerWords(converted.output);
    }
    std::error_code ignored;
    std::filesystem::remove(temp.path() + "/KAVRO.MEC", ignored);
  }

  std::vector<Origin> origins;
  try {
    origins = makeSource(temp.path(), header ? &*header : nullptr, footer ? &*footer : nullptr);
  } catch (const RunFailure& failure) {
    closeAllQuietly();
    check.problem = "KAVRO.MEC could not be made in the temporary folder: " +
                    std::string(failureMessage(failure.failure));
    return check;
  }
  linkToolFiles(in, temp, check.tool);
  linkNamedFiles(in, temp);
  Started started = start(compilerLine);
  if (started.problem) {
    check.problem = startFailure(started);
    return check;
  }
  check.passedBy = passedBy(check.tool);
  check.said = compilerWords(started.output);
  check.reportedErrors =
      std::any_of(check.said.begin(), check.said.end(), [](const std::string& l) {
        return asciiLower(l).find("errors in compile") != std::string::npos;
      });
  check.wroteDisplayFile = host::lookUp(temp.path() + "/KAVRO.BBS").file.has_value();
  std::vector<const Statements*> files;
  if (header) files.push_back(&*header);
  if (footer) files.push_back(&*footer);
  mapMessages(check, origins, files);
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
  if (!listed.empty()) out += "\n" + listed;

  // Where the run ends before the compiler, that is where it ends.
  const std::string before =
      check.earlierEnd ? "; but a run ends before it, as said above.\n" : ".\n";
  out += "\nCompile result: ";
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

}  // namespace kavro::check
