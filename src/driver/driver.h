// The run driver: the command line, the order of the passes and the exit
// status of a run.
#pragma once

// Runs the whole program on the arguments of the command line (argv[0] the
// program name) and returns its exit status.
int tolvar_main(int argc, char** argv);

// Puts every piece of process-wide state back to its program-start value:
// each module's owner (the run log, closed when open; the configuration
// record; the netmail writer; the archivers; the line state; the received
// files; the statistics file; the flag lists and their index; the
// remembered CRC), the clock and the run lock.
void reset_process_state();

// The status a run that ends with the error level `level` exits with, after
// printing the "ERRORLEVEL" line the exit table asks for.
int exit_status(short level);
