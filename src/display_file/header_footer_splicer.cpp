/*
 * Builds the final kavro.mec from header lines, converted lines, closing statement and footer
 * lines. Without a header file the converted file keeps its place and only the later parts are
 * appended. The header is read once for display and then copied by an outside command, while the
 * footer is shown and appended line by line in one pass. Channels 1 and 2 are reused from step to
 * step, so closeAll has to come before each reopening.
 */
#include "display_file/header_footer_splicer.h"

#include <string_view>

#include "console/console.h"
#include "display_file/command_runner.h"
#include "files/file_services.h"
#include "files/text_channel.h"
#include "platform/ascii_text.h"

namespace kavro {
namespace {

void showFound(const std::string& fileName) {
  console::setColour(14, 0);
  console::printLine("");
  console::printLine(asciiUpper(fileName) + " found.  Appending statements to kavro.mec . . .");
}

// The heading comes once, before the first statement of the file.
void showStatement(std::string_view line, int& counter, std::string_view heading) {
  console::setColour(13, 0);
  if (counter == 1) {
    console::printLine(heading);
    console::printLine("");
  }
  counter += 1;
  console::setColour(15, 0);
  console::printLine("     " + std::string(line));
}

}  // namespace

void spliceHeaderAndFooter(std::string& fileName, int& fileFound) {
  fileName = splice::kHeaderFile;
  fileFound = probeFile(fileName);
  if (fileFound == 1) {
    showFound(fileName);
    openInput(fileName, 1);
    int counter = 1;
    while (!atEnd(1)) {
      showStatement(readLine(1), counter,
                    "Adding the following statements to the beginning of KAVRO.MEC");
    }
    console::printLine("");
    closeAll();
    // Frees the name kavro.mec for the combined file. The converted lines stay in kavro.tmp until
    // they have been appended, so a failed copy does not lose them.
    renameFile("kavro.mec", splice::kConvertedFile);
    // Always quiet: the copy's own message would only clutter the screen.
    const std::string quietCopy = std::string("copy ") + std::string(splice::kHeaderFile) + " " +
                                  std::string(splice::kHeaderCopy) + " > nul";
    const Site copyStep = Site::current();  // no header-less KAVRO.MEC from a copy that failed
    // Has to precede the command: the check afterwards compares with this stamp, and a header.tmp
    // left by an earlier run would otherwise pass as the new copy.
    const FileSnapshot copy = snapshotFile(splice::kHeaderCopy, copyStep);
    runCommand(quietCopy, copyStep);
    requireWrittenSince(copy, copyStep);
    openAppend(splice::kHeaderCopy, 1);
    openInput(splice::kConvertedFile, 2);
    while (!atEnd(2)) printLine(1, readLine(2));
    closeAll();
    deleteFile(splice::kConvertedFile);
    renameFile(splice::kHeaderCopy, "kavro.mec");
  }

  openAppend("kavro.mec", 1);
  printLine(1, splice::kClosingStatement);
  closeAll();

  fileName = splice::kFooterFile;
  fileFound = probeFile(fileName);
  if (fileFound == 1) {
    showFound(fileName);
    openInput(fileName, 1);
    openAppend("kavro.mec", 2);
    int counter = 1;
    while (!atEnd(1)) {
      std::string line = readLine(1);
      showStatement(line, counter, "Adding the following statements to end of KAVRO.MEC");
      printLine(2, line);
    }
    console::printLine("");
    closeAll();
  }
}

}  // namespace kavro
