#include "driver/run_driver.h"
#include "platform/folder_lock.h"

int main(int argc, char** argv) {
  // One writer at a time in the folder: a second run waits here, unseen.
  kavro::host::lockRunFolder();
  return kavro::kavroMain(argc, argv);
}
