/*
 * Fills the private temporary folder of a compile check and records, line by line, where the text
 * of KAVRO.MEC came from. The statement files are read first; the list that makeSource returns
 * holds pointers to them, so they must outlive it. linkNamedFiles reads the finished KAVRO.MEC
 * back and therefore has to come after makeSource. The text channels are numbered and shared: when
 * makeSource throws, some may still be open, and its caller has to close them.
 */
#include "checks/compile_source.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <utility>

#include "common/mecca_reader.h"
#include "display_file/splice_names.h"
#include "files/text_channel.h"
#include "platform/ascii_text.h"
#include "platform/failure.h"
#include "platform/file_descriptor.h"
#include "platform/host_files.h"

namespace kavro::check {
namespace {

/// The converter's text stands for the bulletin: one plain line.
constexpr std::string_view kBulletinLine = "KAVRO news";

/// The files a check's temporary folder may come to hold besides the tool
/// links: what the run's steps write there (with the splice's two), and the
/// wrappers' logs.
constexpr std::string_view kTemporaryFiles[] = {"KAVRO.ANS",   "KAVRO.MEC", "KAVRO.BBS",
                                                "ANS2MEC.LOG", "MECCA.LOG", "ANS2MECP.LOG",
                                                "MECCAP.LOG"};

/// A new file of ours with these bytes, for nobody else to read.
bool writeNewFile(const std::string& path, std::string_view bytes) {
  // O_EXCL makes the open fail when the name already exists, even as a link, so nothing is ever
  // overwritten here.
  host::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!file.isOpen()) return false;
  const bool written = host::writeAll(file.get(), bytes);
  // The close stands first so that it runs even after a failed write; an error from either one
  // makes the result false.
  return file.close() && written;
}

/// Where an append channel starts writing: at the first 0x1A of the last
/// 128 bytes, else at the end.
std::size_t appendPosition(std::string_view bytes) {
  // With 300 bytes the search starts at 172: a 0x1A at 200 gives 200, while one at 100 goes unseen
  // and the result is 300.
  const std::size_t tail = bytes.size() > 128 ? bytes.size() - 128 : 0;
  const std::size_t mark = bytes.find('\x1A', tail);
  return mark == std::string_view::npos ? bytes.size() : mark;
}

long countOf(std::string_view text, char c) {
  return static_cast<long>(std::count(text.begin(), text.end(), c));
}

}  // namespace

TemporaryFolder::TemporaryFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base != nullptr && *base != '\0' ? std::string(base) : "/tmp");
  pattern += "/kavro-check.XXXXXX";
  // Held from before mkdtemp until the constructor returns, so that no signal falls between making
  // the folder and registering it and its files.
  const tools::SignalsDeferred made;
  if (::mkdtemp(pattern.data()) == nullptr) return;
  path_ = pattern;
  leftovers_.push_back(std::make_unique<tools::SignalLeftover>(path_));
  for (std::string_view name : kTemporaryFiles) add(name);
  add(asciiUpper(splice::kConvertedFile));
  add(asciiUpper(splice::kHeaderCopy));
}

// The links go, not the files they point to. The registrations in leftovers_ are destroyed only
// after this body, so they still stand during the removal.
TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void TemporaryFolder::add(std::string_view name) {
  leftovers_.push_back(std::make_unique<tools::SignalLeftover>(path_ + "/" + std::string(name)));
}

std::optional<Statements> findStatements(const std::string& folder, std::string_view name,
                                         const std::string* replacement) {
  host::Lookup found = host::lookUp(folder + std::string(name));
  // A replacement is enough by itself: the folder need not hold the file, and the name asked for
  // is then used as it is.
  if (!found.file && replacement == nullptr) return std::nullopt;
  Statements statements;
  statements.name = found.file ? found.file->name : std::string(name);
  statements.path = replacement != nullptr ? *replacement : found.file->path;
  std::optional<std::string> bytes = host::readWholeFile(statements.path);
  if (!bytes) return std::nullopt;
  statements.bytes = std::move(*bytes);
  // The same path is read a second time through channel 1, because the lines must be split as the
  // run splits them. A failure keeps the lines read so far.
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

bool writeBulletinList(const TemporaryFolder& temp) {
  return writeNewFile(temp.path() + "/KAVRO.ANS", std::string(kBulletinLine) + "\r\n");
}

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
    if (!writeNewFile(converted, bulletin) || !writeNewFile(copy, header->bytes)) {
      raiseFailure(Failure::DiskFull);
    }
    // The bulletin's line starts where the append channel does, so a 0x1A near the header's end
    // and what follows it are not counted in `kept` below.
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
    if (!writeNewFile(source, bulletin)) raiseFailure(Failure::DiskFull);
    origins.push_back({});
  }
  openAppend(source, 1);
  printLine(1, splice::kClosingStatement);
  closeAll();
  // The closing statement takes one entry, which keeps entry n - 1 in step with line n of
  // KAVRO.MEC.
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
      // A line with one LF inside it fills two lines of KAVRO.MEC, so it gets two entries with the
      // same number.
      for (long i = 0; i <= countOf(line, '\n'); ++i) origins.push_back({footer, number});
    }
    closeAll();
  }
  return origins;
}

void linkToolFiles(const std::string& folder, TemporaryFolder& temp, std::string_view tool) {
  // MECCA.EXE gives the base MECCA, which is looked up bare and with each of the three extensions.
  const std::string_view base = tool.substr(0, tool.find('.'));
  for (std::string_view suffix : {"", ".COM", ".EXE", ".BAT"}) {
    for (const host::Entry& entry :
         host::matchingEntries(folder + std::string(base) + std::string(suffix))) {
      std::error_code error;
      // A relative target would be resolved from the temporary folder, where the link stands, so
      // it is made absolute.
      const std::filesystem::path target = std::filesystem::absolute(entry.path, error);
      temp.add(entry.name);
      if (!error) std::filesystem::create_symlink(target, temp.path() + "/" + entry.name, error);
    }
  }
}

void linkNamedFiles(const std::string& folder, TemporaryFolder& temp) {
  const std::optional<std::string> source = host::readWholeFile(temp.path() + "/KAVRO.MEC");
  if (!source) return;
  // A set, so that a file named by several statements is linked once.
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
    // symlink_status looks at the link itself, so a name already present in the temporary folder
    // is kept, even as a link whose target is gone.
    if (error || !std::filesystem::exists(target, error) ||
        std::filesystem::exists(std::filesystem::symlink_status(link, error))) {
      continue;
    }
    temp.add(name);
    std::filesystem::create_symlink(target, link, error);
  }
}

}  // namespace kavro::check
