#pragma once

#include <string_view>

// The files the splice of header.mec and footer.mec works with, and the
// statement it puts between the bulletin and the footer: the splicer's own,
// and the tools' that look at a folder or make a KAVRO.MEC as a run would.

namespace kavro::splice {

inline constexpr std::string_view kHeaderFile = "header.mec";
inline constexpr std::string_view kFooterFile = "footer.mec";
/// The converted KAVRO.MEC, renamed aside while the header is copied.
inline constexpr std::string_view kConvertedFile = "kavro.tmp";
/// The header's copy that the converted lines are appended to.
inline constexpr std::string_view kHeaderCopy = "header.tmp";
/// Appended after the bulletin, before the footer's lines.
inline constexpr std::string_view kClosingStatement = "[yellow enter]";

}  // namespace kavro::splice
