#include "platform/host_terminal.h"

namespace kavro::host {

void awaitKeyPress() {}

}  // namespace kavro::host
