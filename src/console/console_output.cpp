/*
 * Sends console bytes to the host until a write fails; a flag then drops all further output until
 * it is reset.
 */
#include "console/console_output.h"

#include "platform/host_terminal.h"

namespace kavro::console {
namespace {

bool lost = false;

}  // namespace

void writeOutput(std::string_view bytes) {
  if (lost || bytes.empty()) return;
  if (!host::writeConsole(bytes)) lost = true;
}

void relayToOutput(void* /*context*/, std::string_view bytes) { writeOutput(bytes); }

bool outputLost() { return lost; }

void resetOutput() { lost = false; }

}  // namespace kavro::console
