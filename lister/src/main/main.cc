// Process start of kiv.
#include "main/entry.h"

int main(int argc, char** argv) {
  return kiv::lister_main(argc, argv);
}
