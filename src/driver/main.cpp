#include "driver/driver.h"
#include "platform/doslinux.h"

int main(int argc, char** argv) {
  // Here and not in tolvar_main: the buffer is set before the program
  // prints anything, which a test calling tolvar_main cannot promise.
  buffer_console_output();
  return tolvar_main(argc, argv);
}
