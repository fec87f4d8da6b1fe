// Process start of tavo.
#include "main/entry.h"

int main(int argc, char** argv) {
  return tavo::SenderMain(argc, argv);
}
