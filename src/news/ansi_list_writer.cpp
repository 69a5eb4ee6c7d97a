/*
 * Four functions with empty bodies; calling them has no effect.
 */
#include "news/ansi_list_writer.h"

namespace kavro {

void generateNewsList(std::string_view) {}
void writeHeader(std::string_view) {}
void writeRecord() {}
void resetTextColour() {}

}  // namespace kavro
