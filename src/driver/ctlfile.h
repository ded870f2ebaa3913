// The control file: its reader and statements, the checks and defaults that
// complete the configuration afterwards, and the configuration display.
#pragma once

#include <string>

// Reads the control file cfg.ControlFile into the configuration record and
// the segment table, and its DATA block into "data.tmp". Returns 0 when the
// whole file was read, 254 (after logging why) when "data.tmp" or the
// control file cannot be opened, 0 at once when ControlFile is empty. A
// statement error logs the error with its line number, the abort and finish
// lines, closes the log and ends the run with 255.
short proctrlfile();

// Splits cfg.BaudRates at spaces, commas, CR and LF into cfg.bauds: the
// first 25 parts' values in order, every entry without a part 0.
void breakbaud();

// Splits cfg.NetAddress (zone:net/node, net/node or zone:) into MAKEZONE,
// MAKENET and MAKENODE. Returns 0, or 1 when it holds neither '/' nor ':'
// (nothing is changed then).
short breakaddress();

// Reads a NOTIFY line (keyword included) into the netmail attribute sets 0
// to 2 of cfg.mnotify. Attributes are only ever turned on.
void parnotify(std::string str);

// Completes the configuration after the control file was read: defaults
// for missing statements (each logged), the working directories (created
// when missing), OutFile and OutDiff as full paths with the coming
// publication day's number, entry 0 of the segment table, PVTlvl. A fatal
// combination logs its message and the abort lines and ends the run with
// 255.
void testctrlinfo();

// Called right after a directory creation failed, with errno holding the
// system's error: a missing directory on the path or a full device ends the
// run with 255; any other error (the directory exists, ...) is let pass.
void makedirerror();

// Prints the completed configuration, 32 lines, on the console only.
void printctrlinfo();
