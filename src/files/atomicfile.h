// A file that must be complete or absent. It is written under a temporary
// name in the target's directory and put in place by one rename once every
// write and the close have succeeded; an unfinished file is removed, never
// committed, so a failure part-way leaves any earlier target as it was.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The path of a file `name` in the directory of `target`, drive kept: the
// rename into place works only within one file system.
std::string temp_beside(const std::string& target, std::string_view name);

// Tries the names `prefix` + four digits + `ext` in the directory of
// `target` (temp_beside) in turn with `take`, which gives 0 when it took the
// name, EEXIST when the name is in use, or another error number. Returns 0
// with the name taken in `*name`, or the error that ended the search (a
// missing directory fails for every name alike).
int take_unique_name(const std::string& target, std::string_view prefix, std::string_view ext,
                     const std::function<int(const std::string&)>& take, std::string* name);

class AtomicFile {
 public:
  enum class Sync { kNo, kYes };

  AtomicFile() = default;
  // Closes the stream and removes the temporary file unless it was committed.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates `temp` for writing, truncating a file of that name. False with
  // error() set when it cannot be created; nothing is removed then.
  bool create(const std::string& temp);
  // Creates a new file `prefix` + four digits + `ext` in the directory of
  // `target` (temp_beside), never one that exists. False with error() set
  // when no such file can be created.
  bool create_unique(const std::string& target, std::string_view prefix, std::string_view ext);

  // The open stream (nullptr before create and after close). Writes made
  // straight to it are caught by close() through the stream's error flag.
  std::FILE* stream() const { return out_; }
  // Writes `bytes`. The first failure is remembered and later writes are
  // skipped.
  void write(std::string_view bytes);
  // Gives the open stream a buffer of `size` bytes in place of the
  // library's one disk block, for a large file written in many small
  // pieces. A failing write then shows in failed() only once the buffer is
  // written out (at the latest by commit), so use it where only the commit's
  // result is looked at.
  void set_buffer(size_t size);
  // Flushes and closes the stream; the file stays under its temporary name
  // (to be stamped, say) until commit() or destruction. False when any
  // write, the flush or the close failed, or nothing was created.
  bool close();
  // close() when still open; with Sync::kYes puts the file on the disk; then
  // renames it over `target`. False with error() set when any step (or any
  // earlier write) failed; the temporary file is then removed.
  bool commit(const std::string& target, Sync sync = Sync::kNo);

  // Gives the closed file up: it stays under its temporary name, whose path
  // is returned, and is no longer removed. Empty when it was not closed
  // whole.
  std::string release();

  // The temporary file's path; empty before create and after commit.
  const std::string& temp_name() const { return temp_; }
  // True once a write, the flush, the close or the commit failed.
  bool failed() const { return failed_; }
  // The system's error number of the first failure, 0 when none is known.
  int error() const { return error_; }
  // True when the file was complete but the rename into place failed: the
  // target could not be created (it is a directory, say).
  bool rename_failed() const { return rename_failed_; }

 private:
  void note_failure(int err);
  void discard();

  std::unique_ptr<char[]> buffer_;  // the stream's buffer; outlives the stream
  std::FILE* out_ = nullptr;
  std::string temp_;
  bool failed_ = false;
  bool rename_failed_ = false;
  int error_ = 0;
};
