#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kavro {

/// The constants that differ between the two programs.
struct BuildVariant {
  std::string_view programName;                   ///< the program's own file, "kavrodos"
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

/// Both programs' tables, for the tools that look at a folder as either
/// program would.
const BuildVariant& dosVariant();
const BuildVariant& os2Variant();

/// The program's own table: each program links exactly one definition,
/// chosen when it is built.
const BuildVariant& buildVariant();

/// The tool files as the run names them to the operator, in upper case
/// ("ANS2MEC.EXE", "MECCA.EXE").
std::string converterFile(const BuildVariant& variant);
std::string compilerFile(const BuildVariant& variant);

}  // namespace kavro
