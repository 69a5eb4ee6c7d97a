#include "files/text_channel.h"

namespace kavro {

void openInput(std::string_view, int, Site) {}
void openOutput(std::string_view, int, Site) {}
void openAppend(std::string_view, int, Site) {}
std::string readLine(int, Site) { return {}; }
void readLineInto(int, std::string&, Site) {}
bool atEnd(int, Site) { return true; }
void printLine(int, std::string_view, Site) {}
void closeAll(Site) {}
bool closeAllQuietly() { return true; }

}  // namespace kavro
