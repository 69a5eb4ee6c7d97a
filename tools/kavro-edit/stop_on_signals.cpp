#include "kavro-edit/stop_on_signals.h"

#include <unistd.h>

#include <algorithm>

namespace kavro::edit {
namespace {

// What a signal during the wait for the operator's answer writes before the
// edit ends; a plain buffer, as a handler may only write(2) it.
char stopMessage[8192];
std::size_t stopLength = 0;

extern "C" void stopOnSignal(int) {
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, stopMessage, stopLength);
  ::_exit(1);
}

}  // namespace

StopOnSignals::StopOnSignals(std::string_view message) {
  // After the question's unfinished line.
  stopMessage[0] = '\n';
  stopLength = 1 + std::min(message.size(), sizeof stopMessage - 1);
  std::copy_n(message.data(), stopLength - 1, stopMessage + 1);
  struct sigaction action {};
  action.sa_handler = stopOnSignal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &old_[i]);
}

StopOnSignals::~StopOnSignals() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
}

}  // namespace kavro::edit
