#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::check {

// kavro-check --fix: what can be mended in the operator's files without
// asking. Line ends become CR LF (an LF, a CR alone and CR LF are each a line
// end here, as a Linux editor writes them), a last line gets its end, and a
// file of UTF-8 text becomes code page 437. A file is UTF-8 only when all of
// it is valid UTF-8 and it holds a byte of 0x80 or more, and unless it has
// CR LF line ends and only line and box glyphs among those bytes, as code
// page 437 box drawing has ("┬┐" is valid UTF-8 for "¿"); any other file
// keeps its bytes, line ends aside. In the news source, empty lines after the last
// "/***/" line go: a run reads each as the start of a record that never ends.

/// Changes, and refusals, listed per file; the rest are only counted.
constexpr std::size_t kListedPerFile = 50;

/// One change, at its place in the file as it was.
struct FixChange {
  long line = 0;
  long lastLine = 0;  ///< a run of lines with the same change ends here
  long column = 0;    ///< in characters; 0 for a change to whole lines
  std::string text;
};

/// What stops the fix of a file: a character with no code page 437 form of
/// its own.
struct FixRefusal {
  long line = 0;
  long column = 0;
  std::string text;       ///< "line 2, column 5: ..."
  bool proposal = false;  ///< something is proposed in its place
};

struct MendedFile {
  bool readAsUtf8 = false;
  std::string bytes;               ///< meaningful only without refusals
  std::vector<FixChange> changes;  ///< the first kListedPerFile
  long unlistedChanges = 0;
  std::vector<FixRefusal> refusals;  ///< the first kListedPerFile
  long unlistedRefusals = 0;
  long withoutProposal = 0;  ///< refusals, listed or not, with nothing proposed
  /// Why a file with a byte-order mark was still read as code page 437.
  std::string note;
  /// Valid UTF-8 taken for code page 437 box drawing all the same, with its
  /// first character of 0x80 or more (in UTF-8); empty when it was not.
  std::string boxDrawing;
};

/// How a file is mended beyond its line ends.
struct MendRules {
  /// What the operator says the files are: a guess by default (a file of
  /// valid UTF-8 is UTF-8 unless it looks like code page 437 box drawing),
  /// UTF-8 (a file of valid UTF-8 is, whatever it looks like), or code page
  /// 437 (every file is; only line ends change).
  enum class From { Guess, Utf8, Cp437 };
  From from = From::Guess;
  bool newsSource = false;  ///< empty lines after the last "/***/" line removed
  /// A character that code page 437 lacks, or a control byte's picture, takes
  /// what kavro-edit proposes in its place ("-" for "—"), each listed.
  bool replace = false;
};

/// The mended bytes of one file and every change made, or what stops it;
/// read in blocks of the size given, as a file on disk is read.
MendedFile mendFile(std::string_view bytes, const MendRules& rules = {},
                    std::size_t blockSize = std::size_t{1} << 16);

/// The fix of one file on disk, as it went.
struct FileFix {
  std::string name;  ///< as the folder spells it
  bool found = false;
  MendedFile mended;
  std::string backupName;              ///< where the previous file is kept, once installed
  std::optional<std::string> failure;  ///< the failure's message when reading or installing failed
};

/// Mends the file in place, the previous one kept as its .BAK: the new file
/// written beside it, flushed and renamed over it. A file with refusals, or
/// one that needs no change, is left as it is. A missing file is not found.
FileFix fixFile(std::string_view name, const MendRules& rules = {});

/// The report of the fixes, every name and byte of the files made visible;
/// the source is named in the commands it gives.
std::string formatFixes(const std::vector<FileFix>& fixes, std::string_view source = "NEWS.TXT");

/// Whether a file that is there was left as it was although it needs mending.
bool notMended(const FileFix& fix);

struct FixReport {
  std::string text;
  bool allMended = true;  ///< no file was left as it was that needs mending
};

/// Fixes the news source and the header.mec and footer.mec beside it;
/// gives the report.
FixReport fixFiles(std::string_view source, bool replace = false,
                   MendRules::From from = MendRules::From::Guess);

/// What the fix would make of a file, for the check's remedies: whether it
/// would refuse it, and whether all it refuses has a proposal (for a file
/// taken for box drawing: if it were told the file is UTF-8).
struct FixOutlook {
  bool readsAsUtf8 = false;
  bool boxDrawing = false;  ///< valid UTF-8, but taken for code page 437
  bool refuses = false;
  bool allProposed = true;
};
FixOutlook fixOutlook(std::string_view path, const MendRules& rules = {});

}  // namespace kavro::check
