#include "platform/build_variant.h"

#if defined(KAVRO_VARIANT_OS2) == defined(KAVRO_VARIANT_DOS)
#error "define exactly one of KAVRO_VARIANT_DOS and KAVRO_VARIANT_OS2"
#endif

namespace kavro {

const BuildVariant& buildVariant() {
#if defined(KAVRO_VARIANT_DOS)
  static constexpr BuildVariant variant{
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
#else
  static constexpr BuildVariant variant{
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
#endif
  return variant;
}

}  // namespace kavro
