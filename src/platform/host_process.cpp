#include "platform/host_process.h"

namespace kavro::host {

void takeOverSignals() {}

}  // namespace kavro::host
