#pragma once

namespace kavro {

/// The converter: KAVRO.ANS into KAVRO.MEC. Quiet unless verbose is 1.
/// "File not found" when it wrote no KAVRO.MEC.
void runConverter(int verbose);
/// The compiler: KAVRO.MEC into KAVRO.BBS. Quiet unless verbose is 1.
/// "File not found" when it wrote no KAVRO.BBS.
void runCompiler(int verbose);

}  // namespace kavro
