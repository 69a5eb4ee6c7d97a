#pragma once

namespace kavro {

/// Puts header.mec's lines in front of the converted KAVRO.MEC, appends the
/// closing statement, then footer.mec's lines; echoes the statements.
void spliceHeaderAndFooter();

}  // namespace kavro
