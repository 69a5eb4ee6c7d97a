#include "console/plain_sink.h"

#include <string>

#include "console/console_output.h"
#include "platform/build_variant.h"
#include "platform/host_terminal.h"

namespace kavro::console {
namespace {

std::string plainBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

PlainSink::PlainSink(const host::StandardStreams& streams)
    : outputIsPipe_(streams.outputIsPipe()),
      outputIsTerminal_(streams.output == host::OutputKind::Terminal) {}

void PlainSink::started(const Screen& /*screen*/) {}

void PlainSink::finish(const Screen& /*screen*/) {}

void PlainSink::prepareRestore(const Screen& /*screen*/) const { host::prepareRestoreSequence({}); }

bool PlainSink::redraw(const Screen& /*screen*/) { return false; }

void PlainSink::show(Screen& screen) { screen.takeChanges(); }

void PlainSink::printed(Screen& screen, std::string_view text, bool line) {
  screen.takeChanges();
  std::string out = plainBytes(text);
  if (line) out += "\r\n";
  writeOutput(out);
}

void PlainSink::beep(Screen& /*screen*/) {
  if (buildVariant().beepOnTerminal) {
    host::soundTerminalBell();
  } else {
    writeOutput("\a");
  }
}

void PlainSink::suspend(const Screen& /*screen*/) {}

void PlainSink::resume(Screen& /*screen*/) {}

host::CommandOutput PlainSink::commandOutput() const {
  // Output to a pipe goes through us, so a reader that stops reading can
  // stall only our bounded console writes, never the command.
  if (outputIsPipe_) return {relayToOutput, std::nullopt, nullptr};
  return {};
}

bool PlainSink::canAwaitKey() const { return outputIsTerminal_ && host::keyboardInForeground(); }

}  // namespace kavro::console
