#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kavro {

/// The constants that differ between the two programs. Each program links
/// exactly one definition of buildVariant(), chosen when it is built.
struct BuildVariant {
  std::string_view moduleName;                    ///< 8 characters, in the failure report
  std::string_view buildLine;                     ///< banner row 4
  std::array<std::string_view, 3> requiredFiles;  ///< lower case, check order
  std::string_view converterLine;                 ///< console progress line
  std::string_view converterCommand;              ///< with -V
  std::string_view converterQuiet;                ///< without -V
  std::string_view compilerLine;
  std::string_view compilerCommand;
  std::string_view compilerQuiet;
  std::string_view defaultInterpreter;  ///< POSIX form of the built-in path
  std::size_t longestCommandLine;
  bool argumentBlock;       ///< interpreter argv[0] is "CMD" (else the path)
  bool beepOnTerminal;      ///< bell on /dev/tty (else 0x07 to stdout)
  bool pauseInTicks;        ///< 18.2 Hz clock (else milliseconds)
  bool tailHasProgramName;  ///< switch rule skips the first word
};

const BuildVariant& buildVariant();

}  // namespace kavro
