// Runs console operations named on the command line, in order, the way the
// program's phases call them, so that tests can watch the console from the
// outside (a pipe, a file or a pseudo-terminal).
//
//   console_driver [--stdout=file:PATH|closed-pipe|full-pipe] OPERATION...
//
//   clear  colour=F,B  locate=R,C  window=T,B  text=BYTES  line=BYTES
//   pause=N  beep  run=SHELL-LINE (suspend, /bin/sh -c as the program runs a
//   command, resume)
//   model=PATH  the model's cells into PATH, one line each: "CH AT GLYPH" (hex, hex, UTF-8)
//   waitinput   until a byte waits on standard input
//   pending     prints "PENDING n", the bytes waiting on standard input
//   clock       prints "ELAPSED ms" since the previous clock (or the start)
//   fill=N      prints N lines of 79 characters
//   finish      ends the console early (operations after it change the model only)
//   modes       writes "MODES echo=E icanon=C" of standard input past the console
//   end         writes "END" to standard error
//
// BYTES may hold \xHH escapes and \\ for a backslash. A failure is reported
// as the program reports it, with its exit status.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/cp437.h"
#include "driver/failure_report.h"
#include "platform/host_process.h"

namespace {

using namespace kavro;

std::string decode(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      bytes += '\\';
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

std::pair<int, int> twoNumbers(std::string_view text) {
  auto comma = text.find(',');
  return {std::atoi(std::string(text.substr(0, comma)).c_str()),
          std::atoi(std::string(text.substr(comma + 1)).c_str())};
}

void writeRaw(int fd, const std::string& text) {
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
}

void redirectStdout(std::string_view how) {
  if (how.starts_with("file:")) {
    std::string path(how.substr(5));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    return;
  }
  int fds[2];
  if (::pipe(fds) < 0) std::exit(3);
  ::dup2(fds[1], STDOUT_FILENO);
  ::close(fds[1]);
  // closed-pipe: nobody will ever read; full-pipe: the read end stays open
  // and unread.
  if (how == "closed-pipe") ::close(fds[0]);
}

int waitingBytes() {
  int count = 0;
  return ::ioctl(STDIN_FILENO, FIONREAD, &count) < 0 ? -1 : count;
}

void runShell(const std::string& line) {
  console::CommandHandover handover;
  host::runProgramAndWait("/bin/sh", {"sh", "-c", line}, handover.output());
  handover.end();
}

// Each cell of the model as a line "CH AT GLYPH", row by row: character and
// colour byte in hex, the glyph in UTF-8.
void dumpModel(const std::string& path) {
  const Screen& screen = console::screen();
  std::string bytes;
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const Cell& cell = screen.cell(row, column);
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02X %02X ", cell.ch, cell.attr);
      bytes += hex;
      bytes += cp437Glyph(cell.ch);
      bytes += '\n';
    }
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  writeRaw(fd, bytes);
  ::close(fd);
}

void perform(std::string_view op, std::chrono::steady_clock::time_point& clock) {
  auto eq = op.find('=');
  std::string_view name = op.substr(0, eq);
  std::string_view arg = eq == std::string_view::npos ? "" : op.substr(eq + 1);
  if (name == "clear") {
    console::clearScreen();
  } else if (name == "colour") {
    auto [fg, bg] = twoNumbers(arg);
    console::setColour(fg, bg);
  } else if (name == "locate") {
    auto [row, col] = twoNumbers(arg);
    console::locate(row, col);
  } else if (name == "window") {
    auto [top, bottom] = twoNumbers(arg);
    console::setWindow(top, bottom);
  } else if (name == "text") {
    console::printText(decode(arg));
  } else if (name == "line") {
    console::printLine(decode(arg));
  } else if (name == "pause") {
    console::pauseSeconds(std::atoi(std::string(arg).c_str()));
  } else if (name == "beep") {
    console::beep();
  } else if (name == "run") {
    runShell(std::string(arg));
  } else if (name == "model") {
    dumpModel(std::string(arg));
  } else if (name == "waitinput") {
    while (waitingBytes() == 0) ::usleep(5000);
  } else if (name == "pending") {
    console::printLine("PENDING " + std::to_string(waitingBytes()));
  } else if (name == "clock") {
    auto now = std::chrono::steady_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - clock).count();
    console::printLine("ELAPSED " + std::to_string(ms));
    clock = now;
  } else if (name == "fill") {
    int lines = std::atoi(std::string(arg).c_str());
    for (int i = 0; i < lines; ++i) console::printLine(std::string(79, 'f'));
  } else if (name == "finish") {
    console::finish();
  } else if (name == "modes") {
    termios modes{};
    ::tcgetattr(STDIN_FILENO, &modes);
    writeRaw(STDOUT_FILENO, "MODES echo=" + std::to_string((modes.c_lflag & ECHO) != 0) +
                                " icanon=" + std::to_string((modes.c_lflag & ICANON) != 0) +
                                "\r\n");
  } else if (name == "end") {
    writeRaw(STDERR_FILENO, "END\n");
  } else {
    writeRaw(STDERR_FILENO, "console_driver: unknown operation " + std::string(op) + "\n");
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 1 && std::string_view(argv[1]).starts_with("--stdout=")) {
    redirectStdout(std::string_view(argv[1]).substr(9));
    first = 2;
  }
  // As the program itself does: a vanished reader is an error, not a signal;
  // the terminal signals give the terminal back.
  host::takeOverSignals();
  auto clock = std::chrono::steady_clock::now();
  console::start();
  try {
    for (int i = first; i < argc; ++i) perform(argv[i], clock);
  } catch (const RunFailure& failure) {
    return reportFailure(failure);
  }
  console::finish();
  return 0;
}
