#pragma once

namespace kavro::tools {

/// The shipped command interpreter: runs "/C line" given as one argument or
/// as several and returns the exit status. No line: nothing is done, 0. A
/// trailing "> nul" sends standard output to /dev/null. "copy A B" (any
/// letter case) is built in; any other first word names a program (see
/// findProgram) that replaces this process with the rest of the line, split
/// at blanks, as its arguments, so that its exit status is ours. A word that
/// names nothing: "Bad command or file name" and LF on standard error, 1.
int interpret(int argc, char** argv);

}  // namespace kavro::tools
