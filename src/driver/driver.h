// The run driver: the command line, the order of the passes and the exit
// status of a run.
#pragma once

#include <string>
#include <vector>

// Runs the whole program on the arguments of the command line (argv[0] the
// program name) and returns its exit status.
int tolvar_main(int argc, char** argv);

// Reads the arguments after the program name into the run switches and the
// control file name. The program name and each argument, each followed by a
// space, are collected in `cmdline` (cut to 511 characters). A help switch
// prints the help text and ends the run with status 0 (through end_run).
void parse_command_line(const std::vector<std::string>& args, std::string* cmdline);

// Puts every piece of process-wide state back to its program-start value:
// each module's owner (the run log, closed when open; the configuration
// record; the netmail writer; the archivers; the line state; the received
// files; the statistics file; the flag lists and their index; the
// remembered CRC), the test hooks, the clock and the run lock.
void reset_process_state();

// Prints the help text of this build.
void print_help();

// The status a run that ends with the error level `level` exits with, after
// printing the "ERRORLEVEL" line the exit table asks for.
int exit_status(short level);
