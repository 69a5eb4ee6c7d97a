/*
 * Writes the shell wrappers as text and reads the tool's path back out of them. wrapperScript
 * builds the present form and earlierWrapperScript the older one, while wrappedToolPath accepts
 * both. Writers and reader are tied by the line starts "tool=" and "exec " and by the quoting that
 * unquoted undoes. The older form shares textsOf and anyCasePattern, so a change to either also
 * alters text that has to stay byte for byte the same.
 */
#include "kavro-init/tool_wrapper.h"

#include "common/visible_text.h"
#include "platform/build_variant.h"

namespace kavro::init {
namespace {

/// A glob that matches the name in any letter case.
std::string anyCasePattern(std::string_view name) {
  std::string pattern;
  for (char c : name) {
    // Only ASCII letters become a pair, and setting bit 0x20 gives the lower-case one: "MEC.1"
    // becomes "[Mm][Ee][Cc].1". Other characters go in as they are, so a "*" would act as a
    // wildcard.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      char lower = static_cast<char>(c | 0x20);
      pattern += '[';
      pattern += static_cast<char>(lower - 0x20);
      pattern += lower;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

struct RoleTexts {
  std::string_view tool;    ///< "converter"
  std::string_view input;   ///< the file it reads
  std::string_view output;  ///< the file it makes
  std::string_view log;     ///< where its last run's output stays
};

RoleTexts textsOf(ToolRole role) {
  if (role == ToolRole::Converter) return {"converter", "KAVRO.ANS", "KAVRO.MEC", "ANS2MEC.LOG"};
  return {"compiler", "KAVRO.MEC", "KAVRO.BBS", "MECCA.LOG"};
}

/// The shell lines that set `variable` to the name's spelling in the
/// folder: as given when that file is there, else the first other spelling.
std::string spellingLines(std::string_view variable, std::string_view name) {
  const std::string var(variable);
  // When nothing matches, the shell leaves the pattern itself in $name; the -f test rejects it and
  // the variable keeps the name as given.
  return var + "=" + std::string(name) + "\nif [ ! -f \"$" + var + "\" ]; then\n  for name in " +
         anyCasePattern(name) + "; do\n    if [ -f \"$name\" ]; then " + var +
         "=$name; break; fi\n  done\nfi\n";
}

/// A word as the shell reads it back from shellWord's quoting.
std::string unquoted(std::string_view word) {
  std::string text;
  bool quoted = false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    // Quotes switch the state and are dropped. A backslash takes the next character literally only
    // outside quotes, so 'it'\''s' reads back as it's.
    char c = word[i];
    if (c == '\'') {
      quoted = !quoted;
    } else if (c == '\\' && !quoted && i + 1 < word.size()) {
      text += word[++i];
    } else {
      text += c;
    }
  }
  return text;
}

/// The rest of the line that begins with `start`, or nullopt.
std::optional<std::string_view> lineAfter(std::string_view text, std::string_view start) {
  // Looks only at line starts and returns the first match without its line end. A last line
  // without a line end counts too.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.starts_with(start)) return line.substr(start.size());
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

// Filled by function calls at start-up, so initialisers of globals in other source files cannot
// rely on it being ready.
const std::vector<std::string> kToolFiles{converterFile(dosVariant()), compilerFile(dosVariant()),
                                          converterFile(os2Variant()), compilerFile(os2Variant())};

ToolRole roleOfToolFile(std::string_view name) {
  // Any name that is not one of the two converter files counts as a compiler, so callers should
  // pass names from kToolFiles.
  const bool converts = name == converterFile(dosVariant()) || name == converterFile(os2Variant());
  return converts ? ToolRole::Converter : ToolRole::Compiler;
}

// The pieces are appended in the order the shell runs them: names, traps, the tool, the checks,
// the replacement, the message and the log. The read-only check has find look at the owner's write
// bit, because [ -w ] would hold for root whatever the mode.
std::string wrapperScript(std::string_view toolPath, ToolRole role) {
  const RoleTexts t = textsOf(role);
  const std::string output(t.output);
  const bool compiler = role == ToolRole::Compiler;
  std::string s =
      compiler ? "#!/bin/sh\n"
                 "# Made by kavro-init: starts the board's compiler on KAVRO.MEC. The\n"
                 "# compiler writes a temporary file, which replaces KAVRO.BBS only when its\n"
                 "# output ends with \"Done!\" and names no \"errors in compile\", and the file\n"
                 "# is not empty. Otherwise the file is removed and this wrapper fails, so\n"
                 "# that the run ends with \"File not found\" and KAVRO.BBS stays as it was.\n"
                 "# The compiler's output passes on (a run with -V shows it); the last run's\n"
                 "# stays in MECCA.LOG. Why a file was kept goes to standard error.\n"
               : "#!/bin/sh\n"
                 "# Made by kavro-init: starts the board's converter on KAVRO.ANS. The\n"
                 "# converter writes a temporary file, which replaces KAVRO.MEC only when it\n"
                 "# ends with status 0 and its output with \"Done!\". Otherwise the file is\n"
                 "# removed and this wrapper fails, so that the run ends with \"File not\n"
                 "# found\" and KAVRO.MEC stays as it was. The converter's output passes on\n"
                 "# (a run with -V shows it); the last run's stays in ANS2MEC.LOG. Why a\n"
                 "# file was kept goes to standard error.\n";
  // wrappedToolPath takes the first line that begins with "tool=", so no earlier line of the
  // script may begin that way.
  s += "tool=" + tools::shellWord(toolPath) + "\n";
  s += "log=" + std::string(t.log) + "\n";
  s += "# The program's spelling of a file: the upper-case name, else another.\n";
  s += spellingLines("in", t.input);
  // Finds the output's spelling as well, so an existing kavro.mec is replaced under its own name
  // and gets no KAVRO.MEC beside it.
  s += spellingLines("out", t.output);
  s += "# The program never finds a name that begins with a point.\n";
  // Gives .KAVRO.MEC.new and .ANS2MEC.LOG.new for the converter. Being in the same folder as the
  // final names, they are moved by a rename, which never shows a half-written file.
  s += "new=." + output + ".new\nsaid=." + std::string(t.log) + ".new\n";
  // Emptied before the traps are set, because the traps read them: a value inherited from the
  // environment could otherwise name a file to remove or a process to end.
  s += "beside=\nmoving=\npid=\ntrap 'rm -f \"$new\" \"$said\" ${beside:+\"$beside\"} 2>/dev/null' "
       "EXIT\n";
  // The handler first ignores further signals, so that its cleaning up is not cut short, and waits
  // for the tool, so that the tool cannot write after the files are removed. `moving` is set just
  // before a rename; if the file it names is gone, the rename took place and the message says so.
  // Dropping the trap and sending the signal again lets the caller see an end by signal, not an
  // exit status.
  s +=
      "# A signal ends the tool, removes the temporary files, says what stays\n"
      "# and ends this wrapper by the same signal; the log stays the last run's.\n"
      "ended() {\n"
      "  trap '' HUP INT QUIT TERM PIPE\n"
      "  if [ -n \"$pid\" ]; then kill -TERM \"$pid\" 2>/dev/null; wait \"$pid\"; fi\n"
      "  if [ -n \"$moving\" ] && [ ! -e \"$moving\" ]; then\n"
      "    mv -f \"$said\" \"$log\" 2>/dev/null\n"
      "    printf '%s: ended by SIG%s after %s was replaced.\\n' \"${0##*/}\" \"$1\" \"$out\" >&2\n"
      "  else\n"
      "    printf '%s: ended by SIG%s, so %s stays as it was.\\n' \"${0##*/}\" \"$1\" \"$out\" "
      ">&2\n"
      "  fi\n"
      "  rm -f \"$new\" \"$said\" ${beside:+\"$beside\"}\n"
      "  trap - EXIT \"$1\"\n"
      "  kill -s \"$1\" $$\n"
      "}\n"
      "for signal in HUP INT QUIT TERM PIPE; do trap \"ended $signal\" \"$signal\"; done\n"
      "# As in the run: a file size limit makes a write fail, not this wrapper.\n"
      "trap '' XFSZ\n"
      "rm -f \"$new\"\n"
      "# Waited for in the background, so that a signal is seen at once. The\n"
      "# tool reads nothing.\n"
      "\"$tool\" \"$in\" \"$new\" >\"$said\" 2>&1 </dev/null &\n"
      "pid=$!\nwait \"$pid\"\nstatus=$?\npid=\ncat \"$said\"\n";
  // Takes the last line that is not blank, without carriage returns: "Done!\r\n\r\n" gives
  // "Done!". The variables are emptied because an inherited `why` would count as a failure.
  s += "# The tools' output is code page 437: read as bytes, not as the locale's\n"
       "# text, which a byte such as 0x82 would make binary.\n"
       "last=$(LC_ALL=C tr -d '\\r' <\"$said\" | LC_ALL=C grep -v '^[[:space:]]*$' | tail -n 1)\n"
       "why=\nsee=\nfirst=\nnote=\n";
  // Each branch opens an if chain that the shared text below continues with elif and closes with
  // fi, so neither may close it. The first test that holds sets `why`, and the replacement is
  // reached only when none did. `see` marks the failures for which the tool's output is searched
  // for a first error.
  if (compiler) {
    // The compiler's exit status is not tested here: with "Done!" last, no "errors in compile" and
    // a file that is not empty, its result is used even after a status of 1.
    s += "if LC_ALL=C grep -q 'errors in compile' \"$said\"; then\n"
         "  why='the compiler reports errors'; see=1\n"
         "elif [ \"$last\" != 'Done!' ]; then\n"
         "  why='the compiler did not end with \"Done!\"'; see=1\n"
         "elif [ ! -s \"$new\" ]; then\n"
         "  why='the compiler wrote no file, or an empty one'; see=1\n";
  } else {
    // Here the status does count, and the file only has to exist: an empty one from the converter
    // is accepted.
    s += "if [ \"$status\" -ne 0 ]; then\n"
         "  why=\"the converter ended with status $status\"; see=1\n"
         "elif [ \"$last\" != 'Done!' ]; then\n"
         "  why='the converter did not end with \"Done!\"'; see=1\n"
         "elif [ ! -f \"$new\" ]; then\n"
         "  why='the converter wrote no file'; see=1\n";
  }
  // As the program itself treats them: a read-only file is not replaced, and
  // a folder or device of that name is no file.
  s += "elif [ -e \"$out\" ] && [ ! -f \"$out\" ]; then\n"
       "  why=\"$out is not a file\"\n"
       "elif [ -f \"$out\" ] && [ -z \"$(find -L \"./$out\" -prune -perm -200 -print)\" ]; then\n"
       "  why=\"$out is read-only\"\n"
       "elif [ -L \"$out\" ]; then\n"
       "  # A link stays a link. The file it names is replaced whole by a file\n"
       "  # written beside it (with its mode and owner), never written over, so\n"
       "  # that a full disk there leaves it as it was.\n"
       "  target=$(readlink -f -- \"$out\")\n"
       "  beside=${target:+${target%/*}/.${target##*/}.kavro-$$}\n"
       "  if [ -n \"$target\" ] && { [ ! -e \"$target\" ] || cp -p -- \"$target\" \"$beside\"; } "
       "&&\n"
       "    cat -- \"$new\" >\"$beside\"; then\n"
       "    moving=$beside\n"
       "    mv -f -- \"$beside\" \"$target\" || why=\"$out (a link to $target) could not be "
       "replaced\"\n"
       "  else\n"
       "    why=\"$out (a link to ${target:-nowhere}) could not be replaced\"\n"
       "  fi\n"
       "else\n"
       "  moving=$new\n"
       "  mv -f \"$new\" \"$out\" || why=\"$out could not be replaced\"\n"
       "fi\n";
  s += "if [ -n \"$why\" ]; then\n"
       "  if [ -n \"$see\" ]; then\n"
       "    # The tool's first error: the first line after its banner that is no\n"
       "    # warning, no count of errors and no \"Done!\", without the \"Compiling\"\n"
       "    # text in front of it.\n"
       "    first=$(LC_ALL=C awk '{ gsub(/[\\r\\007]/, \"\") }\n"
       "      /^Copyright / { first = \"\"; next }\n"
       "      /^Compiling / {\n"
       "        i = index($0, \": \"); j = index($0, \"...\")\n"
       "        if (j && (!i || j < i)) i = j + 1\n"
       "        $0 = i ? substr($0, i + 2) : \"\"\n"
       "      }\n"
       "      { sub(/^[ \\t]+/, \"\"); sub(/[ \\t]+$/, \"\") }\n"
       "      first == \"\" && $0 != \"\" && $0 !~ /^Warning/ && $0 !~ /^\\*\\*\\*/ && $0 != "
       "\"Done!\" {\n"
       "        first = $0\n"
       "      }\n"
       "      END {\n"
       "        if (length(first) > 100) first = substr(first, 1, 97) \"...\"\n"
       "        print first\n"
       "      }' \"$said\")\n"
       "    note=\" (${first:+$first; }all of it in $log)\"\n"
       "  fi\n"
       "  line=\"${0##*/}: $why$note, so $out stays as it was.\"\n"
       "  # A log that cannot be written whole is not put in place.\n"
       "  if ! printf '%s\\n' \"$line\" 2>/dev/null >>\"$said\"; then\n"
       "    rm -f \"$said\"\n"
       "    note=\" (${first:+$first; }$log could not be written and is the last run's)\"\n"
       "    line=\"${0##*/}: $why$note, so $out stays as it was.\"\n"
       "  fi\n"
       "  # On standard error, which \"> nul\" leaves alone: it shows above the\n"
       "  # run's report and in a batch job's output.\n"
       "  printf '%s\\n' \"$line\" >&2\n"
       "fi\n"
       "mv -f \"$said\" \"$log\" 2>/dev/null\n"

       "if [ -z \"$why\" ]; then exit 0; fi\n"
       "if [ \"$status\" -ne 0 ]; then exit \"$status\"; fi\n"
       "exit 1\n";
  // The script's last lines give 0 when `why` is empty, else the tool's own status, or 1 if that
  // was 0. A converter that ends with 3 gives 3; one that ends with 0 but without "Done!" gives 1.
  return s;
}

// This form replaces itself with the tool through exec, so the tool's status is the wrapper's and
// nothing checks the result.
std::string earlierWrapperScript(std::string_view toolPath, ToolRole role) {
  const RoleTexts t = textsOf(role);
  std::string script = "#!/bin/sh\n# Made by kavro-init: starts the board's " +
                       std::string(t.tool) +
                       ".\n# Its own output passes on, so that a run with -V shows it.\n";
  // The program keeps an existing file's spelling; the tool matches its
  // input name with regard to letter case.
  script += "in=" + std::string(t.input) + "\n";
  // Written out rather than taken from spellingLines, so a change to that function does not reach
  // this text.
  script += "if [ ! -f \"$in\" ]; then\n  for name in " + anyCasePattern(t.input) +
            "; do\n    if [ -f \"$name\" ]; then in=$name; break; fi\n  done\nfi\n";
  script += "exec " + tools::shellWord(toolPath) + " \"$in\" " + std::string(t.output) + "\n";
  return script;
}

// Tries the present form first; the older one has no "tool=" line. Text that does not begin with
// the exact "#!/bin/sh" line is refused at once.
std::optional<std::string> wrappedToolPath(std::string_view script) {
  if (!script.starts_with("#!/bin/sh\n")) return std::nullopt;
  if (auto word = lineAfter(script, "tool=")) return unquoted(*word);
  if (auto line = lineAfter(script, "exec ")) {
    // Searches from the right, because a quoted path may itself contain this text. From exec
    // /opt/ansi2mec "$in" KAVRO.MEC it takes /opt/ansi2mec; an exec line without "$in" gives
    // nullopt.
    auto end = line->rfind(" \"$in\" ");
    if (end != std::string_view::npos) return unquoted(line->substr(0, end));
  }
  return std::nullopt;
}

}  // namespace kavro::init
