// kavro-init: makes a folder ready for runs of both programs.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/news_folder_lock.h"
#include "common/tool_main.h"
#include "common/visible_text.h"
#include "kavro-init/folder_setup.h"
#include "kavro-init/folder_update.h"
#include "kavro-init/made_mark.h"
#include "kavro-init/tool_wrapper.h"
#include "platform/build_variant.h"
#include "platform/host_files.h"

namespace {

using kavro::tools::writeText;

using kavro::host::readWholeFile;
using kavro::tools::shellWord;
using namespace kavro::init;

constexpr std::string_view kUsage =
    "usage: kavro-init FOLDER [--board-tools] [--tools-dir DIR]\n"
    "       kavro-init --update [--no-wait] FOLDER\n"
    "Makes FOLDER ready for runs of kavrodos and kavroos2: the tool files\n"
    "ANS2MEC.EXE, MECCA.EXE, ANS2MECP.EXE and MECCAP.EXE (the shipped stand-ins,\n"
    "or with --board-tools wrappers that start the board's ansi2mec and mecca,\n"
    "found along PATH or in DIR), and an example NEWS.TXT where none is there.\n"
    "Never replaces a file. Prints the line to run once the folder is ready.\n"
    "--update replaces the tool files that kavro-init made and nobody changed\n"
    "since with the ones it makes now, and leaves every other file alone; it\n"
    "waits for a run in FOLDER to finish, or with --no-wait ends with status 75.\n";

const std::vector<std::string> kToolFiles{
    kavro::converterFile(kavro::dosVariant()), kavro::compilerFile(kavro::dosVariant()),
    kavro::converterFile(kavro::os2Variant()), kavro::compilerFile(kavro::os2Variant())};

int usageError() {
  writeText(stderr, kUsage);
  return 2;
}

int failure(const std::string& text) {
  writeText(stderr, "kavro-init: " + text + "\n");
  return 1;
}

/// "  NAME         text": the file's report line.
void sayFile(std::string_view name, std::string_view text) {
  std::string line = "  " + std::string(name);
  line.append(name.size() < 13 ? 13 - name.size() : 1, ' ');
  writeText(stdout, line + std::string(text) + "\n");
}

/// "kavrodos" when PATH finds the program beside us, else its full path, so
/// that the printed line runs as written.
std::string programWord(const std::string& bin, std::string_view program) {
  const std::filesystem::path beside = std::filesystem::path(bin) / std::string(program);
  std::error_code error;
  if (auto found = findBoardTool(program, "")) {
    if (std::filesystem::equivalent(*found, beside, error)) return std::string(program);
  }
  return kavro::tools::shellWord(beside.string());
}

/// The lines to run when the folder is ready, else what it lacks; 0 or 1.
int sayHowToRun(const std::string& folder) {
  const std::vector<std::string> lacking = whatTheRunLacks(folder, kToolFiles);
  if (!lacking.empty()) {
    writeText(stdout, "\nThe folder is not ready for a run:\n");
    for (const std::string& line : lacking) writeText(stdout, "  " + line + "\n");
    return 1;
  }
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string selfBin = error ? std::string(".") : self.parent_path().string();
  // The programs start the interpreter installed beside them: no COMSPEC.
  writeText(stdout, "\nTo run there (" + programWord(selfBin, "kavro-check") +
                        " first says what the run will make of NEWS.TXT):\n  cd " +
                        kavro::tools::shellWord(folder) + "\n  " +
                        programWord(selfBin, kavro::dosVariant().programName) +
                        "\nor for the OS/2 program:\n  " +
                        programWord(selfBin, kavro::os2Variant().programName) + "\n");
  return 0;
}

/// The installed stand-in for a tool file's role.
const std::string& standInFor(std::string_view name, const std::string& converter,
                              const std::string& compiler) {
  return roleOfToolFile(name) == ToolRole::Converter ? converter : compiler;
}

/// Why a tool file that is there cannot serve, with what to do; "" when it can.
std::string cannotRun(const std::string& folder, std::string_view name) {
  kavro::host::Lookup found = kavro::host::lookUp(folder + "/" + std::string(name));
  if (!found.file) {
    return ", but it is no file the programs can start (a folder, a device or a broken link): "
           "move it away and run kavro-init again";
  }
  if (::access(found.file->path.c_str(), X_OK) == 0) return "";
  return ", but it cannot be run (it is not executable): make it executable if it is a "
         "program for this machine (chmod +x " +
         kavro::tools::shellWord(name) + "), or move it away and run kavro-init again";
}

/// The folder's absolute path, as the report shows it: "/srv/bbs/news" for
/// "." there, without a slash at its end.
std::string absoluteFolder(const std::string& folder) {
  std::string path = std::filesystem::absolute(folder).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

struct Options {
  std::string folder;
  bool boardTools = false;
  std::string toolsDir;
  bool update = false;
  bool noWait = false;
};

/// How to take what kavro-init makes now in place of a file changed by
/// hand, keeping that one as NAME.BAK.
std::string howToTakeTheNewOne(const std::string& folder, const std::string& spelled,
                               std::string_view name, const std::string& bytes) {
  const std::string backup = std::string(name.substr(0, name.find('.'))) + ".BAK";
  std::string make = "kavro-init .";
  if (auto tool = wrappedToolPath(bytes)) {
    const std::filesystem::path path(*tool);
    const bool converts = roleOfToolFile(name) == ToolRole::Converter;
    make += path.filename() == (converts ? "ansi2mec" : "mecca")
                ? " --tools-dir " + kavro::tools::shellWord(path.parent_path().string())
                : std::string(" --board-tools");
  }
  return "; to take the new one and keep yours as " + backup + ": cd " +
         kavro::tools::shellWord(folder) + " && mv -i " + kavro::tools::shellWord(spelled) + " " +
         backup + " && " + make;
}

int updateFolder(const std::string& folder, const std::string& converter,
                 const std::string& compiler, bool noWait) {
  writeText(stdout, "kavro-init: " + folder + "\n");
  // Held while the files are read and replaced; nobody is waited for.
  const kavro::host::FolderLock lock = kavro::tools::lockNewsFolder("kavro-init", folder, noWait);
  int status = 0;
  for (std::string_view name : kToolFiles) {
    kavro::host::Lookup found = kavro::host::lookUp(folder + "/" + std::string(name));
    if (!found.file) {
      sayFile(name, found.occupied
                        ? "left as it is: no file the programs can start (a folder, a "
                          "device or a broken link)"
                        : "not there: kavro-init " + kavro::tools::shellWord(folder) + " makes it");
      if (found.occupied) status = 1;
      continue;
    }
    const std::string& spelled = found.file->name;
    auto bytes = readWholeFile(found.file->path);
    if (!bytes) {
      sayFile(spelled, "left as it is: it cannot be read");
      status = 1;
      continue;
    }
    Recognition known =
        recogniseToolFile(*bytes, roleOfToolFile(name), standInFor(name, converter, compiler));
    switch (known.standing) {
      case Standing::Current:
        sayFile(spelled, "up to date: " + known.what);
        break;
      case Standing::Earlier: {
        struct stat entry {};
        if (::lstat(found.file->path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
          std::error_code error;
          sayFile(spelled, "left as it is: a symbolic link (to " +
                               std::filesystem::read_symlink(found.file->path, error).string() +
                               "), which an update does not replace");
          break;
        }
        if (found.file->readOnly) {
          sayFile(spelled, "not updated: it is read-only (chmod u+w " +
                               kavro::tools::shellWord(spelled) +
                               ", then kavro-init --update again)");
          status = 1;
          break;
        }
        std::string error = replaceFile(folder, spelled, known.current);
        if (error.empty()) {
          sayFile(spelled, "updated: " + known.what);
        } else {
          sayFile(spelled, "not updated: " + error);
          status = 1;
        }
        break;
      }
      case Standing::Changed:
        sayFile(spelled, "left as it is: changed since kavro-init made it" +
                             howToTakeTheNewOne(folder, spelled, name, *bytes));
        break;
      case Standing::Foreign:
        sayFile(spelled, "left as it is: not made by kavro-init");
        break;
    }
  }
  return sayHowToRun(folder) != 0 ? 1 : status;
}

}  // namespace

int setUpFolder(int argc, char** argv) {
  Options options;
  bool named = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      writeText(stdout, kUsage);
      return 0;
    }
    if (argument == "--board-tools") {
      options.boardTools = true;
    } else if (argument == "--update") {
      options.update = true;
    } else if (argument == "--no-wait") {
      options.noWait = true;
    } else if (argument == "--tools-dir" || argument.starts_with("--tools-dir=")) {
      if (argument == "--tools-dir") {
        if (++i == argc) return usageError();
        options.toolsDir = argv[i];
      } else {
        options.toolsDir = std::string(argument.substr(12));
      }
      if (options.toolsDir.empty()) return usageError();
      options.boardTools = true;
    } else if (argument.starts_with("-") || named || argument.empty()) {
      return usageError();
    } else {
      options.folder = std::string(argument);
      named = true;
    }
  }
  // An update keeps each file's kind and tool; it takes no tools of its own.
  // Only an update replaces files that a run may be reading.
  if (!named || (options.update && options.boardTools) || (options.noWait && !options.update)) {
    return usageError();
  }

  const InstalledFiles installed = installedFiles();
  if (::access(installed.interpreter.c_str(), X_OK) != 0) {
    return failure(::access(installed.interpreter.c_str(), F_OK) == 0
                       ? "the shipped interpreter cannot be run (it is not executable): " +
                             installed.interpreter
                       : "the shipped interpreter is missing: " + installed.interpreter);
  }
  auto ans2mec = readWholeFile(installed.converter);
  auto mecca = readWholeFile(installed.compiler);
  if (!ans2mec || !mecca) {
    return failure("the shipped stand-ins are missing: " +
                   (!ans2mec ? installed.converter : installed.compiler));
  }

  if (options.update) {
    std::error_code error;
    if (!std::filesystem::is_directory(options.folder, error)) {
      return failure((std::filesystem::exists(options.folder, error)
                          ? options.folder + " is not a folder"
                          : "there is no folder " + options.folder) +
                     "; nothing was changed.");
    }
    return updateFolder(absoluteFolder(options.folder), *ans2mec, *mecca, options.noWait);
  }

  std::string converter;
  std::string compiler;
  std::optional<std::string> converterTool;
  std::optional<std::string> compilerTool;
  if (options.boardTools) {
    const std::string where = options.toolsDir.empty() ? "along PATH" : "in " + options.toolsDir;
    converterTool = findBoardTool("ansi2mec", options.toolsDir);
    compilerTool = findBoardTool("mecca", options.toolsDir);
    if (!converterTool || !compilerTool) {
      const std::string name = !converterTool ? "ansi2mec" : "mecca";
      const std::string what =
          std::string(" (the board's ") + (!converterTool ? "converter" : "compiler") + ")";
      if (auto there = unrunnableBoardTool(name, options.toolsDir)) {
        std::error_code error;
        return failure(*there + what + " cannot be run (" +
                       (std::filesystem::is_regular_file(*there, error) ? "it is not executable"
                                                                        : "it is no file") +
                       "); make it executable (chmod +x " + kavro::tools::shellWord(*there) +
                       "), or name another folder with --tools-dir DIR. Nothing was made.");
      }
      return failure(name + what + " is not " + where +
                     "; name its folder with --tools-dir DIR. Nothing was made.");
    }
    converter = withMadeMark(wrapperScript(*converterTool, ToolRole::Converter));
    compiler = withMadeMark(wrapperScript(*compilerTool, ToolRole::Compiler));
  } else {
    converter = withMadeMark(*ans2mec);
    compiler = withMadeMark(*mecca);
  }

  std::error_code error;
  std::filesystem::create_directories(options.folder, error);
  if (error || !std::filesystem::is_directory(options.folder)) {
    return failure("cannot make the folder " + options.folder +
                   (error ? ": " + error.message() : ""));
  }
  const std::string folder = absoluteFolder(options.folder);

  writeText(stdout, "kavro-init: " + folder + "\n");
  int status = 0;
  for (std::string_view name : kToolFiles) {
    const bool converts = roleOfToolFile(name) == ToolRole::Converter;
    Placed placed = placeFile(folder, name, converts ? converter : compiler, true);
    if (!placed.error.empty()) {
      sayFile(placed.name, "not made: " + placed.error);
      status = 1;
    } else if (placed.made) {
      sayFile(placed.name, "made: " + toolFileText(roleOfToolFile(name),
                                                   converts ? converterTool : compilerTool));
    } else {
      std::string text = "left as it is (a file of that name is there";
      auto bytes = readWholeFile(folder + "/" + placed.name);
      if (bytes &&
          recogniseToolFile(*bytes, roleOfToolFile(name), standInFor(name, *ans2mec, *mecca))
                  .standing == Standing::Earlier) {
        text += "; an earlier kavro-init made it: kavro-init --update " +
                kavro::tools::shellWord(folder) + " brings it up to date";
      }
      sayFile(placed.name, text + ")" + cannotRun(folder, placed.name));
    }
  }
  std::optional<std::string> example = readWholeFile(installed.exampleNews);
  if (example) {
    Placed placed = placeFile(folder, "NEWS.TXT", *example, false);
    if (!placed.error.empty()) {
      sayFile(placed.name, "not made: " + placed.error);
      status = 1;
    } else {
      sayFile(placed.name, placed.made ? "made: the example news; put your own news in its place"
                                       : "left as it is (a file of that name is there)");
    }
  } else {
    status = failure("the example news is missing: " + installed.exampleNews);
  }
  return sayHowToRun(folder) != 0 ? 1 : status;
}

int main(int argc, char** argv) {
  return kavro::tools::guardedMain("kavro-init", setUpFolder, argc, argv);
}
