#pragma once

#include <string_view>

#include "console/screen.h"
#include "platform/host_process.h"

namespace kavro::console {

/// The console where standard output is no screen: the texts go out as
/// plain lines, nothing else of the model is shown, on the streams as the
/// start found them.
class PlainSink {
 public:
  explicit PlainSink(const host::StandardStreams& streams);

  void started(const Screen& screen);
  void finish(const Screen& screen);
  void prepareRestore(const Screen& screen) const;
  /// Nothing is ever drawn over: false.
  bool redraw(const Screen& screen);
  void show(Screen& screen);
  /// A text the model has printed, with its line end when `line`.
  void printed(Screen& screen, std::string_view text, bool line);
  void beep(Screen& screen);
  void suspend(const Screen& screen);
  void resume(Screen& screen);
  host::CommandOutput commandOutput() const;
  /// Standard output is a terminal too (a dumb one, say).
  bool canAwaitKey() const;

 private:
  bool outputIsPipe_;
  bool outputIsTerminal_;
};

}  // namespace kavro::console
