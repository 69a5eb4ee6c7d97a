#pragma once

#include <string_view>

namespace kavro::console {

/// The console's bytes, each within host::kConsoleWriteLimit: once a write
/// fails, nothing more is written until resetOutput().
void writeOutput(std::string_view bytes);
/// writeOutput as a command's relay (host::CommandOutput), which needs no
/// context.
void relayToOutput(void* context, std::string_view bytes);
/// A write failed: the console is given up.
bool outputLost();
/// The console takes bytes again (a new start).
void resetOutput();

}  // namespace kavro::console
