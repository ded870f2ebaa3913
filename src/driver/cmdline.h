// The command line of a run: its switches and the control file name.
#pragma once

#include <string>
#include <vector>

// Reads the arguments after the program name into the run switches and the
// control file name. The program name and each argument, each followed by a
// space, are collected in `cmdline` (cut to 511 characters). A help switch
// prints the help text and ends the run with status 0 (through end_run).
void parse_command_line(const std::vector<std::string>& args, std::string* cmdline);

// Prints the help text of this build.
void print_help();
