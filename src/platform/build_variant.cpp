/*
 * Holds the constants that set the DOS and OS/2 programs apart and the functions that return them.
 * With a variant macro, only buildVariant() is defined, and it forwards to one table; without one,
 * both tables and the two file-name helpers are. A program that calls buildVariant() therefore
 * needs the plain build and exactly one variant build linked together.
 */
#include "platform/build_variant.h"

#include "platform/ascii_text.h"

// The platform library holds both tables; the variant object libraries
// compile this file again with KAVRO_VARIANT_DOS or KAVRO_VARIANT_OS2, and
// then it holds only that program's choice of the two.
#if defined(KAVRO_VARIANT_OS2) && defined(KAVRO_VARIANT_DOS)
#error "define at most one of KAVRO_VARIANT_DOS and KAVRO_VARIANT_OS2"
#endif

namespace kavro {

#if defined(KAVRO_VARIANT_DOS)

const BuildVariant& buildVariant() { return dosVariant(); }

#elif defined(KAVRO_VARIANT_OS2)

const BuildVariant& buildVariant() { return os2Variant(); }

#else

const BuildVariant& dosVariant() {
  // The designated initialisers have to follow the order of the members in BuildVariant. The table
  // is static, so the returned reference stays valid after the call.
  static constexpr BuildVariant variant{
      .programName = "kavrodos",
      .moduleName = "KAVRODOS",
      .buildLine = "Compiled for DOS - 16-bit - Text Based.",
      .requiredFiles = {"news.txt", "ans2mec.exe", "mecca.exe"},
      .converterLine = "Running ANS2MEC.EXE on KAVRO.ANS . . . ",
      .converterCommand = "ans2mec kavro.ans",
      .converterQuiet = "ans2mec kavro.ans > nul",
      .compilerLine = "Running MECCA.EXE on KAVRO.MEC . . . ",
      .compilerCommand = "mecca kavro.mec",
      .compilerQuiet = "mecca kavro.mec > nul",
      .defaultInterpreter = "/COMMAND.COM",
      .longestCommandLine = 124,
      .argumentBlock = false,
      .beepOnTerminal = false,
      .pauseInTicks = true,
      .tailHasProgramName = false,
  };
  return variant;
}

const BuildVariant& os2Variant() {
  // Against the DOS table, the command-line limit is 122 instead of 124 and the four flags are all
  // reversed.
  static constexpr BuildVariant variant{
      .programName = "kavroos2",
      .moduleName = "KAVROOS2",
      .buildLine = "Compiled for OS/2 - 16-bit - Text Based.",
      .requiredFiles = {"news.txt", "ans2mecp.exe", "meccap.exe"},
      .converterLine = "Running ANS2MECP.EXE on KAVRO.ANS . . . ",
      .converterCommand = "ans2mecp kavro.ans",
      .converterQuiet = "ans2mecp kavro.ans > nul",
      .compilerLine = "Running MECCAP.EXE on KAVRO.MEC . . . ",
      .compilerCommand = "meccap kavro.mec",
      .compilerQuiet = "meccap kavro.mec > nul",
      .defaultInterpreter = "/CMD.EXE",
      .longestCommandLine = 122,
      .argumentBlock = true,
      .beepOnTerminal = true,
      .pauseInTicks = false,
      .tailHasProgramName = true,
  };
  return variant;
}

std::string converterFile(const BuildVariant& variant) {
  // Relies on the order of requiredFiles: the converter is at 1 and the compiler at 2.
  return asciiUpper(variant.requiredFiles[1]);
}

std::string compilerFile(const BuildVariant& variant) {
  return asciiUpper(variant.requiredFiles[2]);
}

#endif

}  // namespace kavro
