#include "driver/failure_report.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include "console/console.h"
#include "files/text_channel.h"
#include "platform/build_variant.h"
#include "platform/folder_lock.h"
#include "platform/host_terminal.h"
#include "platform/path_text.h"

namespace kavro {
namespace {

// Segment half of a location: one fixed number per source file, so a report
// line can be traced back without the binary. Listed in the README and the
// man page; a test holds all three and the sources together.
constexpr std::array<NumberedSourceFile, 17> kSourceFiles{{
    {"run_driver.cpp", 0x0101},
    {"required_file_check.cpp", 0x0102},
    {"console.cpp", 0x0103},
    {"screen.cpp", 0x0104},
    {"news_reader.cpp", 0x0201},
    {"ansi_list_writer.cpp", 0x0202},
    {"tool_runner.cpp", 0x0301},
    {"header_footer_splicer.cpp", 0x0302},
    {"command_runner.cpp", 0x0303},
    {"text_channel.cpp", 0x0401},
    {"file_services.cpp", 0x0402},
    {"failure_report.cpp", 0x0403},
    {"channel_table.cpp", 0x0404},
    {"bulk_line_reader.cpp", 0x0405},
    {"input_buffer.cpp", 0x0406},
    {"host_files.cpp", 0x0501},
    {"host_process.cpp", 0x0502},
}};

std::uint16_t sourceFileNumber(std::string_view path) {
  const std::string base = leafOf(path);
  for (const NumberedSourceFile& file : kSourceFiles) {
    if (file.name == base) return file.number;
  }
  return 0xFFFF;
}

}  // namespace

std::span<const NumberedSourceFile> numberedSourceFiles() { return kSourceFiles; }

std::string failureLocation(const Site& site) {
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", sourceFileNumber(site.file_name()),
                static_cast<unsigned>(site.line() & 0xFFFF));
  return text;
}

// The report is text of the run like any other: it starts at the cursor and
// shows in the colour the run set last (on a plain stream, the same bytes as
// ever). A console that cannot be written, or stops taking bytes, does not
// stop it.
int reportFailure(const RunFailure& failure) {
  std::string line(failureMessage(failure.failure));
  line += " in module ";
  line += buildVariant().moduleName;
  line += " at address ";
  line += failureLocation(failure.site);
  console::printLine("");
  console::printLine(line);

  closeAllQuietly();
  // Nothing is written after this: the next writer need not wait for a key.
  host::unlockRunFolder();

  if (console::canAwaitKey()) {
    console::printLine("");
    console::printText("Hit any key to return to system");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    console::awaitKeyPress();
    console::printLine("");
  }
  console::finish();
  return 255;
}

}  // namespace kavro
