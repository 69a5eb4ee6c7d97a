#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "checks/findings.h"

namespace kavro::check {

/// The brackets of header.mec or footer.mec as the board's compiler reads
/// them in the KAVRO.MEC a run makes (the header's bytes, the bulletin, the
/// closing statement, the footer's lines), with the other statement file
/// beside it in its place, for the labels it defines. Each word the compiler
/// fails on is a failure of the run's compiler step, by line and column,
/// with the nearest names the compiler knows; what it only warns of is a
/// warning. `lines` are the file's lines as the run reads them.
void checkBrackets(Findings& findings, const std::string& path, bool isHeader,
                   const std::vector<std::string>& lines);

/// The names the compiler knows (statements, colours among them) nearest to
/// the word, at most two edits away; the nearest only, at most three.
std::vector<std::string> nearestNames(std::string_view word,
                                      const std::vector<std::string>& labels = {});

}  // namespace kavro::check
