/*
 * Passes the command line unchanged to tolvar_main, whose result becomes the process's exit
 * status.
 */
#include "driver/driver.h"

int main(int argc, char** argv) { return tolvar_main(argc, argv); }
