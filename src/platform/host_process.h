#pragma once

namespace kavro::host {

/// At start: Ctrl-C and Ctrl-\ are ignored by the program's own phases,
/// a vanished console reader is no signal, and a file-size limit comes back
/// as a short write.
void takeOverSignals();

}  // namespace kavro::host
