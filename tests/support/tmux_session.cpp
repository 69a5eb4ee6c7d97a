/*
 * Drives an interactive bash inside a tmux server that each session starts for itself, and reads
 * back what its pane shows. Commands to that server go through tmux(), which runs the program once
 * per call: keys go in with send-keys, text and modes come out with capture-pane and display. Bash
 * appends $? to the file "prompts" before each prompt, and waitForPrompt() compares the number of
 * lines there with promptsSeen_. So a typed command needs its own waitForPrompt() before the next
 * one's status can be told apart.
 */
#include "support/tmux_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace kavro::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Searches PATH from left to right for the first executable "tmux"; an empty path means none,
// which available() turns into false.
std::filesystem::path tmuxProgram() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path == nullptr ? "/usr/bin:/bin" : path;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    std::filesystem::path candidate =
        std::filesystem::path(std::string(rest.substr(0, colon))) / "tmux";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    // npos + 1 is 0, so without this stop the last entry would be tried for ever.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

// The terminal's colour index 0-15 in the PC's numbering (blue and red
// change places).
int pcColour(int index) { return (index & 0x0A) | ((index & 1) << 2) | ((index & 4) >> 2); }

// The colours and blink in force while cells() walks a capture; -1 is the terminal's default
// colour.
struct Pen {
  int fg = -1;
  int bg = -1;
  bool blink = false;
};

// Applies the parameters from left to right, so later ones win: "5;31" sets blink, then fg to
// pcColour(1), which is 4. Codes without a branch here, such as 1 for bold, leave the pen as it
// is.
void applySgr(std::string_view parameters, Pen& pen) {
  std::vector<int> values;
  std::size_t at = 0;
  // With <= an empty string still yields one 0, so a bare ESC[m resets the pen.
  while (at <= parameters.size()) {
    const std::size_t end = std::min(parameters.find_first_of(";:", at), parameters.size());
    values.push_back(end > at ? std::stoi(std::string(parameters.substr(at, end - at))) : 0);
    at = end + 1;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int v = values[i];
    if (v == 0) {
      pen = Pen{};
    } else if (v == 5) {
      pen.blink = true;
    } else if (v == 25) {
      pen.blink = false;
    } else if (v >= 30 && v <= 37) {
      pen.fg = pcColour(v - 30);
    } else if (v >= 90 && v <= 97) {
      // Bright codes are indices 8-15: 91 gives 9, and pcColour(9) is 12.
      pen.fg = pcColour(v - 90 + 8);
    } else if (v == 39) {
      pen.fg = -1;
    } else if (v >= 40 && v <= 47) {
      pen.bg = pcColour(v - 40);
    } else if (v >= 100 && v <= 107) {
      pen.bg = pcColour(v - 100 + 8);
    } else if (v == 49) {
      pen.bg = -1;
    } else if ((v == 38 || v == 48) && i + 2 < values.size() && values[i + 1] == 5) {
      const int index = values[i + 2];
      (v == 38 ? pen.fg : pen.bg) = index < 16 ? pcColour(index) : index;
      // Steps over the 5 and the index; otherwise the 5 would be taken for blink.
      i += 2;
    }
  }
}

}  // namespace

// `rows` must be the pane's present height, also after resize(). The cursor's position plays no
// part.
bool givenBack(const TmuxState& s, int rows) {
  return s.cursorShown && s.regionTop == 1 && s.regionBottom == rows && s.wrap && !s.alternate &&
         !s.insert && !s.keypad && !s.cursorKeys && !s.mouse && !s.origin;
}

std::string describe(const TmuxState& s) {
  std::ostringstream out;
  out << "cursor_flag=" << s.cursorShown << " scroll_region=" << s.regionTop << "-"
      << s.regionBottom << " wrap_flag=" << s.wrap << " alternate_on=" << s.alternate
      << " insert_flag=" << s.insert << " keypad_flag=" << s.keypad
      << " keypad_cursor_flag=" << s.cursorKeys << " mouse_any_flag=" << s.mouse
      << " origin_flag=" << s.origin << " cursor=" << s.cursorRow << "," << s.cursorColumn;
  return out.str();
}

bool TmuxSession::available() { return !tmuxProgram().empty(); }

TmuxSession::TmuxSession(const std::filesystem::path& cwd,
                         const std::vector<std::pair<std::string, std::string>>& env, int rows,
                         int cols)
    : socket_((own_.path() / "tmux.socket").string()) {
  // The whole window is the pane: no status line.
  own_.write("tmux.conf", "set -g status off\nset -g default-terminal screen\n");
  // Written before bash starts, so the first wait can count from an empty file.
  own_.write("prompts", "");
  std::vector<std::string> shell = {
      "new-session", "-d", "-s", "k", "-x", std::to_string(cols), "-y", std::to_string(rows), "-c",
      cwd.string(), "--", "env", "-i", "HOME=" + own_.path().string(), "PATH=/usr/bin:/bin",
      "TERM=screen", "PS1=$ ", "HISTFILE=/dev/null",
      // Each prompt notes the status before it, off the screen.
      "PROMPT_COMMAND=echo $? >> " + (own_.path() / "prompts").string()};
  // env lets the later assignment win, so a TERM given here replaces "screen". Another PS1 or
  // PROMPT_COMMAND would take away what waitForPrompt() looks for.
  for (const auto& [name, value] : env) shell.push_back(name + "=" + value);
  for (const char* word : {"bash", "--norc", "--noprofile", "-i"}) shell.emplace_back(word);
  tmux(shell);
  // Uses up the first prompt, so that a test's first waitForPrompt() waits for the command it
  // typed.
  waitForPrompt(20s);
}

// Members are destroyed after this body, so own_ still holds the socket when the server is told to
// end.
TmuxSession::~TmuxSession() { tmux({"kill-server"}); }

// The exit status is not looked at: a command that fails shows up only in what its caller finds in
// the output. The -f file counts when the server starts, which is at new-session.
std::string TmuxSession::tmux(std::vector<std::string> args) const {
  std::vector<std::string> all = {"-u", "-S", socket_, "-f", (own_.path() / "tmux.conf").string()};
  all.insert(all.end(), args.begin(), args.end());
  RunOptions options;
  options.args = all;
  options.cwd = own_.path();
  return runProgram(tmuxProgram(), options).out;
}

// -l sends the text literally, so "Enter" is five letters here but a key in press(); -- lets the
// text begin with a dash.
void TmuxSession::type(std::string_view text) {
  tmux({"send-keys", "-t", "k", "-l", "--", std::string(text)});
}

void TmuxSession::press(std::string_view key) { tmux({"send-keys", "-t", "k", std::string(key)}); }

void TmuxSession::typeLine(std::string_view text) {
  type(text);
  press("Enter");
}

// Waits in two stages: for a new line in "prompts", then for the "$" on the cursor's row. A
// timeout in the first gives -1 and a test failure and leaves promptsSeen_ alone; the second gives
// up silently after 5 s.
int TmuxSession::waitForPrompt(std::chrono::milliseconds timeout) {
  std::vector<std::string> statuses;
  for (auto until = Clock::now() + timeout;;) {
    std::istringstream lines(own_.read("prompts"));
    statuses.clear();
    for (std::string line; std::getline(lines, line);) statuses.push_back(line);
    // The count decides, not the content, since two commands may both end with 0.
    if (statuses.size() > promptsSeen_) break;
    if (Clock::now() >= until) {
      ADD_FAILURE() << "no new prompt\n" << screenText();
      return -1;
    }
    std::this_thread::sleep_for(20ms);
  }
  // Takes in prompts that came meanwhile too: with 1 seen and 3 lines now, the third line's status
  // is returned.
  promptsSeen_ = statuses.size();
  // The prompt itself comes right after: at the cursor, the row's start.
  for (auto until = Clock::now() + 5s; Clock::now() < until;) {
    const TmuxState now = state();
    if (rowText(now.cursorRow).starts_with("$")) break;
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(100ms);  // and nothing more comes
  return std::atoi(statuses.back().c_str());
}

// promptsSeen_ grows with each prompt, so each call gets its own file. The call uses up a prompt
// itself, so collect an earlier command's status first.
std::string TmuxSession::shellModes() {
  const std::string name = "stty" + std::to_string(promptsSeen_);
  typeLine("stty -g > " + (own_.path() / name).string());
  waitForPrompt(20s);
  return own_.read(name);
}

// Looks at the whole screen, so a word in the echoed command line matches as well. Text broken
// over two rows is not found.
bool TmuxSession::waitForText(std::string_view utf8, std::chrono::milliseconds timeout) {
  for (auto until = Clock::now() + timeout;;) {
    if (screenText().find(utf8) != std::string::npos) return true;
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
}

pid_t TmuxSession::foregroundGroup() const {
  // The shell's own record of its terminal's foreground group (field 8 of
  // its stat): we cannot ask a terminal that is not our own.
  std::string shell = tmux({"display", "-p", "-t", "k", "#{pane_pid}"});
  const pid_t shellPid = static_cast<pid_t>(std::atoi(shell.c_str()));
  // atoi gives 0 when tmux printed no number.
  if (shellPid <= 1) return -1;
  std::ifstream stat("/proc/" + std::to_string(shellPid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The name in field 2 may itself hold spaces and parentheses, so the last ')' ends it; field 3
  // starts two characters on.
  const std::size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(all.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 8 && fields >> field; ++i) {
  }
  const pid_t group = static_cast<pid_t>(std::atoi(field.c_str()));
  // Only a job of the shell's, never the shell or anything wider.
  return group > 1 && group != shellPid ? group : -1;
}

bool TmuxSession::signalJob(int signal) const {
  const pid_t job = foregroundGroup();
  if (job <= 1) {
    ADD_FAILURE() << "no job in the foreground of the pane";
    return false;
  }
  // A group's id is its leader's pid, and a positive number reaches that one process. If it has
  // just ended, kill() fails and the result is false without a test failure.
  return ::kill(job, signal) == 0;
}

std::string TmuxSession::screenText() const { return tmux({"capture-pane", "-p", "-t", "k"}); }

// A row outside the screen gives "", just as a blank one does.
std::string TmuxSession::rowText(int row) const {
  std::istringstream lines(screenText());
  std::string line;
  for (int i = 1; i <= row && std::getline(lines, line); ++i) {
    if (i == row) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      return line;
    }
  }
  return "";
}

// The pen carries over from row to row, as the capture writes only changes. A newline at the
// capture's end leaves one empty row at the back.
std::vector<std::vector<CellView>> TmuxSession::cells() const {
  const std::string capture = tmux({"capture-pane", "-p", "-e", "-t", "k"});
  std::vector<std::vector<CellView>> rows(1);
  Pen pen;
  for (std::size_t i = 0; i < capture.size();) {
    const unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
      const std::size_t end =
          capture.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
      if (end == std::string::npos) break;
      if (capture[end] == 'm') applySgr(std::string_view(capture).substr(i + 2, end - i - 2), pen);
      i = end + 1;
    } else {
      // The lead byte tells the length: 0xC3 starts two bytes, 0xE2 three, 0xF0 four.
      const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      rows.back().push_back({capture.substr(i, length), pen.fg, pen.bg, pen.blink});
      i += length;
    }
  }
  return rows;
}

// Rows in the capture can be shorter than the pane, so a missing cell is a default blank and no
// failure. bold and reverse stay false here, as applySgr() does not read them.
CellView TmuxSession::cell(int row, int col) const {
  const auto all = cells();
  if (row < 1 || row > static_cast<int>(all.size())) return {" ", -1, -1, false};
  const auto& line = all[static_cast<std::size_t>(row - 1)];
  if (col < 1 || col > static_cast<int>(line.size())) return {" ", -1, -1, false};
  return line[static_cast<std::size_t>(col - 1)];
}

// One display call fetches the values together, so they belong to the same moment. The format's
// order must match v and the fields of TmuxState; tmux counts rows and columns from 0, so a region
// 0-24 becomes 1-25.
TmuxState TmuxSession::state() const {
  const std::string format =
      "#{cursor_flag} #{scroll_region_upper} #{scroll_region_lower} #{wrap_flag} "
      "#{alternate_on} #{insert_flag} #{keypad_flag} #{keypad_cursor_flag} #{mouse_any_flag} "
      "#{origin_flag} #{cursor_y} #{cursor_x}";
  std::istringstream values(tmux({"display", "-p", "-t", "k", format}));
  int v[12] = {};
  // Values that cannot be read stay 0; the cursor then counts as hidden and givenBack() is false.
  for (int& value : v) values >> value;
  return TmuxState{v[0] != 0, v[1] + 1,  v[2] + 1,  v[3] != 0, v[4] != 0, v[5] != 0,
                   v[6] != 0, v[7] != 0, v[8] != 0, v[9] != 0, v[10] + 1, v[11] + 1};
}

void TmuxSession::resize(int rows, int cols) {
  tmux({"resize-window", "-t", "k", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

}  // namespace kavro::test
