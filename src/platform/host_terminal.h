#pragma once

namespace kavro::host {

/// The failure report's key: discards keys already typed, waits for one
/// key without echo, discards again.
void awaitKeyPress();

}  // namespace kavro::host
