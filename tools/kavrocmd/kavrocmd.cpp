// The command interpreter that COMSPEC names on a POSIX host.
#include "kavrocmd/interpreter.h"

int main(int argc, char** argv) { return kavro::tools::interpret(argc, argv); }
