#include "driver/run_driver.h"
#include "platform/folder_lock.h"
#include "platform/host_process.h"

int main(int argc, char** argv) {
  // The standard streams first, so that the lock's descriptor never takes
  // the place of a closed one.
  kavro::host::openMissingStandardStreams();
  // One writer at a time in the folder: a second run waits here, unseen.
  kavro::host::lockRunFolder();
  return kavro::kavroMain(argc, argv);
}
