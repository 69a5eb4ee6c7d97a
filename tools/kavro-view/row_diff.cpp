#include "kavro-view/row_diff.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kavro-view/sauce_record.h"
#include "kavro-view/text_view.h"

namespace kavro::view {
namespace {

// The most a SAUCE record and its comment block take at a file's end.
constexpr long long kMostSauce = 128 + 5 + 255 * 64;
// A display file is told from an ANSI one by its start.
constexpr std::size_t kTellingBytes = std::size_t{1} << 16;

struct Row {
  std::size_t hash = 0;
  std::string line;
  bool operator==(const Row& other) const { return hash == other.hash && line == other.line; }
};

// One side's rows not yet listed nor passed over, with the number of the first.
class Side {
 public:
  explicit Side(RowSource& source) : source_(source) {}

  // Reads ahead until `count` rows are held or the source has no more.
  void fill(std::size_t count) {
    while (!ended_ && rows_.size() < count) {
      std::optional<std::string> line = source_.next();
      if (!line) {
        ended_ = true;
        break;
      }
      const std::size_t hash = std::hash<std::string>{}(*line);
      rows_.push_back(Row{hash, std::move(*line)});
    }
  }
  std::size_t held() const { return rows_.size(); }
  bool ended() const { return ended_; }
  const Row& at(std::size_t i) const { return rows_[i]; }
  std::size_t number() const { return number_; }
  void drop() {
    rows_.pop_front();
    ++number_;
  }

 private:
  RowSource& source_;
  std::deque<Row> rows_;
  bool ended_ = false;
  std::size_t number_ = 1;
};

// Whether `length` rows from i and j are the same, rows past the ends of
// both (once both have ended) counting as the same.
bool anchors(const Side& before, std::size_t i, const Side& after, std::size_t j,
             std::size_t length) {
  for (std::size_t t = 0; t < length; ++t) {
    const bool oldEnds = i + t >= before.held();
    const bool newEnds = j + t >= after.held();
    if (oldEnds || newEnds) return oldEnds && newEnds && before.ended() && after.ended();
    if (!(before.at(i + t) == after.at(j + t))) return false;
  }
  return true;
}

// The nearest place within the window where the rows are the same again:
// kAnchor rows in a row first, fewer only where there is no such place.
std::optional<std::pair<std::size_t, std::size_t>> nearestAnchor(const Side& before,
                                                                 const Side& after) {
  const std::size_t oldLimit = std::min(kWindow, before.held());
  const std::size_t newLimit = std::min(kWindow, after.held());
  std::unordered_map<std::size_t, std::vector<std::size_t>> newAt;
  for (std::size_t j = 0; j < newLimit; ++j) newAt[after.at(j).hash].push_back(j);
  for (std::size_t length = kAnchor; length > 0; --length) {
    std::optional<std::pair<std::size_t, std::size_t>> best;
    for (std::size_t i = 0; i < oldLimit && (!best || i < best->first + best->second); ++i) {
      const auto found = newAt.find(before.at(i).hash);
      if (found == newAt.end()) continue;
      for (std::size_t j : found->second) {
        if (best && i + j >= best->first + best->second) break;
        if (anchors(before, i, after, j, length)) best.emplace(i, j);
      }
    }
    if (best) return best;
  }
  // Both end within the window: what is left of each is the change.
  if (before.ended() && after.ended() && before.held() <= kWindow && after.held() <= kWindow) {
    return std::pair{before.held(), after.held()};
  }
  return std::nullopt;
}

}  // namespace

FileRows::FileRows(std::string_view name)
    : file_(name), terminal_([this](const CellRow& row) { rows_.push_back(textLine(row)); }) {
  const std::string tail = file_.tail(kMostSauce);
  const SauceSplit split = splitSauce(tail);
  dataLeft_ = file_.size() - static_cast<long long>(tail.size() - split.data.size());
}

void FileRows::feed(std::string_view block) {
  terminal_.feed(displayFile_ ? std::string_view(displayFile_->feed(block)) : block);
}

std::optional<std::string> FileRows::next() {
  while (rows_.empty() && !finished_) {
    std::string_view block;
    if (dataLeft_ > 0 && !terminal_.ended() && !(displayFile_ && displayFile_->ended())) {
      block = file_.next();
      block = block.substr(0, static_cast<std::size_t>(std::min<long long>(
                                  dataLeft_, static_cast<long long>(block.size()))));
    }
    dataLeft_ -= static_cast<long long>(block.size());
    if (!told_) {
      head_ += block;
      if (head_.size() < kTellingBytes && !block.empty()) continue;
      told_ = true;
      if (isDisplayFile(head_)) displayFile_.emplace();
      const std::string head = std::move(head_);
      head_.clear();
      feed(head);
      if (!block.empty()) continue;
    } else if (!block.empty()) {
      feed(block);
      continue;
    }
    terminal_.finish();
    finished_ = true;
  }
  if (rows_.empty()) return std::nullopt;
  std::string line = std::move(rows_.front());
  rows_.pop_front();
  return line;
}

std::size_t diffRows(RowSource& beforeSource, RowSource& afterSource, const DiffSink& sink) {
  Side before(beforeSource);
  Side after(afterSource);
  std::size_t listed = 0;
  const auto list = [&](Side& side, char sign, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
      sink(sign, side.number(), side.at(0).line);
      side.drop();
      ++listed;
    }
  };
  for (;;) {
    before.fill(kWindow + kAnchor);
    after.fill(kWindow + kAnchor);
    if (before.held() == 0 && after.held() == 0) return listed;
    if (before.held() > 0 && after.held() > 0 && before.at(0) == after.at(0)) {
      before.drop();
      after.drop();
      continue;
    }
    const std::optional<std::pair<std::size_t, std::size_t>> found = nearestAnchor(before, after);
    if (found) {
      list(before, '-', found->first);
      list(after, '+', found->second);
    } else {
      list(before, '-', std::min<std::size_t>(1, before.held()));
      list(after, '+', std::min<std::size_t>(1, after.held()));
    }
  }
}

std::string diffLine(char sign, std::size_t row, const std::string& line) {
  std::string number = std::to_string(row);
  std::string text(1, sign);
  if (number.size() < 6) text.append(6 - number.size(), ' ');
  text += number;
  text += ' ';
  text += line;
  return text;
}

}  // namespace kavro::view
