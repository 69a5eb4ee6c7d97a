#pragma once

#include <string>

// The files it works with and its closing statement, for the tools too.
#include "display_file/splice_names.h"

namespace kavro {

/// Puts header.mec's lines in front of the converted KAVRO.MEC, appends the
/// closing statement, then footer.mec's lines; echoes the statements.
/// `fileName` and `fileFound` are the run's: the optional file looked at
/// last and whether the probe found it.
void spliceHeaderAndFooter(std::string& fileName, int& fileFound);

}  // namespace kavro
