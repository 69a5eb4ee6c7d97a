#include "driver/run_driver.h"

#include <memory>
#include <new>
#include <optional>

#include "console/console.h"
#include "display_file/header_footer_splicer.h"
#include "display_file/tool_runner.h"
#include "driver/failure_report.h"
#include "driver/required_file_check.h"
#include "news/ansi_list_writer.h"
#include "platform/build_variant.h"
#include "platform/host_process.h"

namespace kavro {
namespace {

constexpr std::string_view kBullet = "\xFE ";
constexpr std::string_view kAuthorLine1 =
    "Written by the KAVRO developers; free software under the MIT licence.";
constexpr std::string_view kAuthorLine2 =
    "Turns NEWS.TXT into a framed, coloured bulletin for your board.";

// Enough for the report line, the closing of the channels and the terminal's
// release once an allocation has failed.
constexpr std::size_t kReportReserve = std::size_t{64} * 1024;
std::unique_ptr<char[]> reportReserve;

}  // namespace

RunState& runState() {
  static RunState state;
  return state;
}

std::string commandTail(int argc, const char* const* argv, bool withProgramName) {
  std::string tail;
  if (withProgramName) {
    // One word ended by NUL, as the other platform hands it over: a blank in
    // the program's path is part of that word.
    tail = argc > 0 && argv[0] ? argv[0] : "";
    tail += '\0';
  }
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

int switchValue(std::string_view tail, bool tailHasProgramName) {
  if (tailHasProgramName) {
    // The program's name and the one byte that ends it are not the tail. A
    // name handed over NUL-ended is one word whatever it holds.
    std::size_t end = tail.find('\0');
    if (end == std::string_view::npos) end = tail.find_first_of(" \r");
    tail = end == std::string_view::npos ? std::string_view{} : tail.substr(end + 1);
  }
  std::size_t start = tail.find_first_not_of(' ');
  tail = start == std::string_view::npos ? std::string_view{} : tail.substr(start);
  tail = tail.substr(0, tail.find_first_of(std::string_view("\r\0", 2)));
  return tail.size() == 2 && tail[0] == '-' && (tail[1] == 'V' || tail[1] == 'v') ? 1 : 0;
}

void showBanner() {
  const std::string& version = runState().versionText;
  console::setColour(15, 0);
  for (int i = 0; i < 4; ++i) console::printLine(kBullet);
  console::setColour(9, 0);
  console::locate(1, 3);
  console::printText("KAVRO " + version);
  console::printLine(":  News file generator for Maximus/2");
  console::setColour(14, 0);
  console::locate(2, 3);
  console::printLine(kAuthorLine1);
  console::locate(3, 3);
  console::printLine(kAuthorLine2);
  console::setColour(13, 0);
  console::locate(4, 3);
  console::printLine(buildVariant().buildLine);
  console::printLine("");
}

RunFailure failureOf(const std::exception_ptr& error, Site step) {
  try {
    std::rethrow_exception(error);
  } catch (const RunFailure& failure) {
    return failure;
  } catch (const std::bad_alloc&) {
    return RunFailure{Failure::OutOfMemory, step};
  } catch (...) {
    return RunFailure{Failure::IllegalFunctionCall, step};
  }
}

int kavroMain(int argc, const char* const* argv) {
  const BuildVariant& variant = buildVariant();
  RunState& run = runState();
  host::openMissingStandardStreams();
  host::takeOverSignals();
  // Room for the report once the system's memory has run out.
  reportReserve = std::make_unique<char[]>(kReportReserve);
  // Where the run was when memory ran out: the step's call in this procedure.
  Site step = Site::current();
  std::optional<RunFailure> failed;
  try {
    run.verbose = switchValue(commandTail(argc, argv, variant.tailHasProgramName),
                              variant.tailHasProgramName);
    console::start();
    console::clearScreen();
    run.versionText = "v2.01";
    console::setColour(7, 0);
    console::locate(1, 1);
    step = Site::current();
    if (!requiredFileCheck()) {
      console::finish();
      return 0;
    }
    console::pauseSeconds(1);
    console::clearScreen();
    step = Site::current();
    showBanner();
    console::setWindow(6, 22);
    console::setColour(7, 0);
    step = Site::current();
    generateNewsList(run.versionText);
    step = Site::current();
    runConverter(run.verbose);
    step = Site::current();
    spliceHeaderAndFooter(run.fileName, run.fileFound);
    step = Site::current();
    runCompiler(run.verbose);
    step = Site::current();
    console::setColour(7, 0);
    console::printLine("");
    console::printLine("DONE!  KAVRO.MEC, KAVRO.BBS, & KAVRO.ANS successfully written.");
  } catch (...) {
    // Every way out of the phases ends in the report, which gives the
    // terminal back; the report runs once the exception is gone.
    failed = failureOf(std::current_exception(), step);
  }
  if (failed) {
    reportReserve.reset();
    return reportFailure(*failed);
  }
  console::finish();
  return 0;
}

}  // namespace kavro
