// kavro-init: makes a folder ready for runs of both programs.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "kavro-check/visible_text.h"
#include "kavro-init/folder_setup.h"
#include "platform/failure.h"

namespace {

using kavro::check::shellWord;
using namespace kavro::init;

constexpr std::string_view kUsage =
    "usage: kavro-init FOLDER [--board-tools] [--tools-dir DIR]\n"
    "Makes FOLDER ready for runs of kavrodos and kavroos2: the tool files\n"
    "ANS2MEC.EXE, MECCA.EXE, ANS2MECP.EXE and MECCAP.EXE (the shipped stand-ins,\n"
    "or with --board-tools wrappers that start the board's ansi2mec and mecca,\n"
    "found along PATH or in DIR), and an example NEWS.TXT where none is there.\n"
    "Never replaces a file. Prints the line to run.\n";

void say(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

int usageError() {
  say(stderr, kUsage);
  return 2;
}

int failure(const std::string& text) {
  say(stderr, "kavro-init: " + text + "\n");
  return 1;
}

/// "kavrodos" when PATH finds the program beside us, else its full path, so
/// that the printed line runs as written.
std::string programWord(const std::string& bin, std::string_view program) {
  const std::filesystem::path beside = std::filesystem::path(bin) / std::string(program);
  std::error_code error;
  if (auto found = findBoardTool(program, "")) {
    if (std::filesystem::equivalent(*found, beside, error)) return std::string(program);
  }
  return shellWord(beside.string());
}

struct Options {
  std::string folder;
  bool boardTools = false;
  std::string toolsDir;
};

}  // namespace

int setUpFolder(int argc, char** argv) {
  Options options;
  bool named = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      say(stdout, kUsage);
      return 0;
    }
    if (argument == "--board-tools") {
      options.boardTools = true;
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
  if (!named) return usageError();

  const InstalledFiles installed = installedFiles();
  if (::access(installed.interpreter.c_str(), X_OK) != 0) {
    return failure("the shipped interpreter is missing: " + installed.interpreter);
  }

  std::string converter;
  std::string compiler;
  std::string converterText;
  std::string compilerText;
  if (options.boardTools) {
    const std::string where = options.toolsDir.empty() ? "along PATH" : "in " + options.toolsDir;
    auto ansi2mec = findBoardTool("ansi2mec", options.toolsDir);
    auto mecca = findBoardTool("mecca", options.toolsDir);
    if (!ansi2mec || !mecca) {
      return failure(std::string(!ansi2mec ? "ansi2mec" : "mecca") + " (the board's " +
                     (!ansi2mec ? "converter" : "compiler") + ") is not " + where +
                     "; name its folder with --tools-dir DIR. Nothing was made.");
    }
    converter = wrapperScript(*ansi2mec, "the board's converter", "KAVRO.ANS", "KAVRO.MEC");
    compiler = wrapperScript(*mecca, "the board's compiler", "KAVRO.MEC", "KAVRO.BBS");
    converterText = "a wrapper that starts " + *ansi2mec + " KAVRO.ANS KAVRO.MEC";
    compilerText = "a wrapper that starts " + *mecca + " KAVRO.MEC KAVRO.BBS";
  } else {
    auto ans2mec = readWholeFile(installed.converter);
    auto mecca = readWholeFile(installed.compiler);
    if (!ans2mec || !mecca) {
      return failure("the shipped stand-ins are missing: " +
                     (!ans2mec ? installed.converter : installed.compiler));
    }
    converter = *ans2mec;
    compiler = *mecca;
    converterText = "the converter stand-in";
    compilerText = "the compiler stand-in";
  }

  std::error_code error;
  std::filesystem::create_directories(options.folder, error);
  if (error || !std::filesystem::is_directory(options.folder)) {
    return failure("cannot make the folder " + options.folder +
                   (error ? ": " + error.message() : ""));
  }
  const std::string folder = std::filesystem::absolute(options.folder).lexically_normal().string();

  struct Item {
    std::string_view name;
    const std::string* bytes;
    std::string what;
    bool executable;
  };
  std::optional<std::string> example = readWholeFile(installed.exampleNews);
  const std::vector<Item> items{
      {"ANS2MEC.EXE", &converter, converterText, true},
      {"MECCA.EXE", &compiler, compilerText, true},
      {"ANS2MECP.EXE", &converter, converterText, true},
      {"MECCAP.EXE", &compiler, compilerText, true},
  };
  say(stdout, "kavro-init: " + folder + "\n");
  int status = 0;
  auto report = [&status](const Placed& placed, std::string_view what) {
    std::string line = "  " + placed.name;
    line.append(placed.name.size() < 13 ? 13 - placed.name.size() : 1, ' ');
    if (!placed.error.empty()) {
      line += "not made: " + placed.error;
      status = 1;
    } else if (placed.made) {
      line += "made: " + std::string(what);
    } else {
      line += "left as it is (a file of that name is there)";
    }
    say(stdout, line + "\n");
  };
  for (const Item& item : items) {
    report(placeFile(folder, item.name, *item.bytes, item.executable), item.what);
  }
  if (example) {
    report(placeFile(folder, "NEWS.TXT", *example, false),
           "the example news; put your own news in its place");
  } else {
    status = failure("the example news is missing: " + installed.exampleNews);
  }

  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string selfBin = error ? std::string(".") : self.parent_path().string();
  const std::string comspec = "COMSPEC=" + shellWord(installed.interpreter) + " ";
  say(stdout, "\nTo run there (" + programWord(selfBin, "kavro-check") +
                  " first says what the run will make of NEWS.TXT):\n  cd " + shellWord(folder) +
                  "\n  " + comspec + programWord(selfBin, "kavrodos") +
                  "\nor for the OS/2 program:\n  " + comspec + programWord(selfBin, "kavroos2") +
                  "\n");
  return status;
}

// Whatever goes wrong ends in one line that names it and status 2, never in
// an abort.
int main(int argc, char** argv) {
  std::string what;
  try {
    return setUpFolder(argc, argv);
  } catch (const kavro::RunFailure& failure) {
    what = kavro::failureMessage(failure.failure);
  } catch (const std::bad_alloc&) {
    what = "out of memory";
  } catch (const std::exception& error) {
    what = error.what();
  } catch (...) {
    what = "an unexpected error";
  }
  say(stderr, "kavro-init: " + what + "\n");
  return 2;
}
