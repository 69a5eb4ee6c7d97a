#pragma once

#include <array>
#include <csignal>
#include <string_view>

namespace kavro::edit {

/// While the operator is asked: Ctrl-C, a hang-up or a kill ends the edit
/// as a stop does, with the message on standard error after the question's
/// unfinished line, and status 1. The handlers before come back after.
class StopOnSignals {
 public:
  explicit StopOnSignals(std::string_view message);
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  static constexpr std::array<int, 4> kSignals{SIGINT, SIGQUIT, SIGHUP, SIGTERM};
  std::array<struct sigaction, 4> old_{};
};

}  // namespace kavro::edit
