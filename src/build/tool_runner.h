#pragma once

namespace kavro {

/// The converter: KAVRO.ANS into KAVRO.MEC. Quiet unless verbose is 1.
void runConverter(int verbose);
/// The compiler: KAVRO.MEC into KAVRO.BBS. Quiet unless verbose is 1.
void runCompiler(int verbose);

}  // namespace kavro
