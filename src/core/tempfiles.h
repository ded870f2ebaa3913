// The temporary files of the modules: each module lists the names it writes
// under until a file is complete, and where they stand, in a table of its
// own (TempFile rows beside the code that writes them). The start-up sweep
// reads those tables to remove what a killed run left; it knows places, not
// names.
#pragma once

// Where a temporary file stands.
enum class TempPlace {
  kWorkDir,     // the working directory
  kOutFileDir,  // the directory of OutFile
  kOutDiffDir,  // the directory of OutDiff
  kMaster,
  kUpdate,
  kBadFiles,
  kMessages,
  kMergeDir,  // the directory of the merged nodelist (MergePath)
  kOutFile,   // OutFile itself, its extension replaced by `name`
};

// One temporary name of a module: a name, or a pattern when it holds '*'.
struct TempFile {
  TempPlace place;
  const char* name;
};
