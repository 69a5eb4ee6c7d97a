#include "console/console.h"

namespace kavro {

Screen::Screen(int) {}

namespace console {

void start() {}
void finish() {}
void clearScreen() {}
void setColour(int, int, Site) {}
void locate(int, int, Site) {}
void printText(std::string_view) {}
void printLine(std::string_view) {}
void setWindow(int, int, Site) {}
void pauseSeconds(int) {}
void beep() {}
void suspendForCommand() {}
void resumeAfterCommand() {}
void prepareForReport() {}

}  // namespace console
}  // namespace kavro
