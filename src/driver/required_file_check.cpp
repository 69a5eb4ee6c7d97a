/*
 * Looks for the build variant's required files in order and stops at the first one missing. Each
 * gets a screen row with its name, ten timed dots and the result; the name, row and probe result
 * are kept in the shared RunState.
 */
#include "driver/required_file_check.h"

#include <chrono>
#include <string>
#include <thread>

#include "console/console.h"
#include "driver/run_driver.h"
#include "files/file_services.h"
#include "platform/ascii_text.h"
#include "platform/build_variant.h"

namespace kavro {
namespace {

// Lets the dots come up one at a time; nothing depends on its length.
void dotPause() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

}  // namespace

bool requiredFileCheck() {
  RunState& run = runState();
  console::printLine("Checking Current directory for necessary files . . .");
  console::printLine("");
  // The caller clears the screen and puts the cursor at row 1, so the heading and the blank line
  // take rows 1 and 2.
  run.checkRow = 3;
  for (std::string_view name : buildVariant().requiredFiles) {
    run.fileName = name;
    const int length = static_cast<int>(run.fileName.size());
    const std::string shown = asciiUpper(run.fileName);
    console::locate(run.checkRow, 1);
    console::printLine("Searching for " + shown);
    for (int i = 1; i <= 10; ++i) {
      // The text before the name is 14 characters: with an 8-character name it ends at column 22,
      // the dots fill 24 to 33, and the result follows them.
      console::locate(run.checkRow, length + 15 + i);
      console::printText(".");
      dotPause();
    }
    run.checkRow += 1;
    run.fileFound = probeFile(run.fileName);
    if (run.fileFound == 1) {
      console::printLine(" found.");
      continue;
    }
    console::beep();
    console::printLine(" not found!  Program aborting!");
    console::printLine("");
    console::setColour(12, 0);
    console::printLine("Please make sure that " + shown + " exists in the current directory.");
    console::printLine("Check the docs if you don't have any idea what this file is for <G>.");
    console::setColour(7, 0);
    return false;
  }
  console::printLine("");
  console::printLine("Looks like all the necessary files exist!");
  return true;
}

}  // namespace kavro
