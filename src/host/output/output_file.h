// Where a document goes, and the one way every document writer puts it
// there. A regular file (or a name not yet taken) is replaced whole: written
// into a hidden temporary beside it, synced and renamed over it, keeping the
// old file's mode and owner. A symbolic link is written through to the file
// it names, unless it lies in a shared folder and belongs to someone else. A
// character device, a FIFO or "-" (standard output) takes the bytes as they
// come and is never renamed over. A folder, a socket or a block device is
// refused. Every write, sync and rename is checked; what the bytes are is
// the caller's business.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quentaro::host {

enum class OutputKind {
  kFile,    // a regular file, or a name not yet taken: replaced whole
  kStream,  // a character device, a FIFO or standard output: streamed into
};

// The place a document for path goes: its kind and the path written (the
// file a symbolic link names, resolved once; "-" for standard output).
struct OutputPlace {
  OutputKind kind = OutputKind::kFile;
  std::string path;
};

struct OutputExamination {
  std::optional<OutputPlace> place;
  std::string refusal;  // why there is none, for a message
};

// What stands at path now, followed through symbolic links. A link in a
// sticky folder that everyone may write (as /tmp) is followed only when it
// belongs to this process's user or to the folder's owner, as the kernel's
// protected_symlinks rule has it, whatever that setting says on this
// machine: otherwise anybody could point root's document at any file.
OutputExamination ExamineOutput(const std::string& path);

// Nothing when path can take a document; else why not.
std::optional<std::string> CheckOutputPath(const std::string& path);

// A new name for the hidden temporary a document is written into, in the
// folder of its file: a short fixed prefix and 64 random bits, so nobody
// can take it beforehand, and short whatever the document's name.
std::string NewTemporaryName();
// Whether a file name (without its folder) is one NewTemporaryName gives.
bool IsTemporaryName(std::string_view name);

// The write(2) every OutputFile calls; tests put one in that fails.
using WriteFunction = ssize_t (*)(int fd, const void* data, std::size_t size);
// Puts write in place (nullptr: the system's own); gives the one before.
WriteFunction SetOutputWriteFunction(WriteFunction write);

// The fsync(2) every OutputFile calls (on the document and on its folder);
// tests put one in that fails.
using SyncFunction = int (*)(int fd);
// Puts sync in place (nullptr: the system's own); gives the one before.
SyncFunction SetOutputSyncFunction(SyncFunction sync);

// Why Create failed with error for path, for a message: a FIFO nobody
// reads and a link not followed say so; anything else is the errno's own
// text.
std::string CreateErrorText(const std::string& path, int error);

class OutputFile {
 public:
  // A new document for path; nothing, with the errno in error, when the
  // place is refused (EISDIR for a folder, EINVAL for a socket or a block
  // device, ELOOP, EACCES for a link not followed) or cannot be opened
  // (ENXIO: a FIFO without a reader). A file's temporary is made anew,
  // exclusively, under a name nobody could foresee; stale temporaries of
  // this user's that no run holds any more are removed from the folder
  // first, without following anything. Two runs writing the same file at
  // once each put a whole document in place; the later one stays.
  static std::unique_ptr<OutputFile> Create(const std::string& path, int& error);
  // A document not committed is removed; the earlier file stays as it was.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Adds bytes; 0 or the errno of the failure. After a failure every call
  // gives the first error. A stream that takes no byte for the stall limit
  // (host/output/stall.h) fails with ETIMEDOUT.
  int Write(std::string_view bytes);
  // Ends the document: a file is synced and renamed over the target, and
  // the folder is synced so that the rename survives a crash; a stream has
  // had everything already. 0 or the errno. When only the folder's sync
  // fails, the new document is in place all the same (the error says so).
  int Commit();

  // After Commit: bytes added to the end of the document in place (a file
  // is synced; on a failure it is cut back to its length before, so what
  // was there stays whole). ESTALE when the file at the target is no longer
  // the one this wrote (removed or replaced meanwhile).
  int Append(std::string_view bytes);

  // stop_signal answers a signal that ends the program, or 0; once it
  // answers one, a write gives up with EINTR rather than wait for room.
  // The program's own, passed in where this runs in a module with its own
  // copy of the signal state.
  void StopOnSignal(int (*stop_signal)()) { stop_signal_ = stop_signal; }

  OutputKind kind() const { return place_.kind; }
  // The path written: the target, or the file its symbolic link names.
  const std::string& path() const { return place_.path; }
  // The hidden temporary being written (folder and name), until Commit has
  // put it in place; empty for a stream.
  std::string temporary_path() const;
  // Bytes in the document (written since Create).
  std::uint64_t size() const { return size_; }
  int error() const { return error_; }
  // What failed and why, for a message: "write: No space left on device".
  std::string ErrorText() const;

 private:
  OutputFile(OutputPlace place, int fd, int folder, std::string name, std::string temporary);
  int Fail(const char* step, int error);
  int WriteAll(std::string_view bytes);
  // Waits for a stream to take bytes: 0, ETIMEDOUT once it has taken none
  // since last_progress for the stall limit, EINTR for a signal.
  int WaitOrGiveUp(std::chrono::steady_clock::time_point last_progress) const;
  // Whether name in the folder is still the file fd_ writes.
  bool StillNamed(const std::string& name) const;

  OutputPlace place_;
  int fd_ = -1;
  int folder_ = -1;        // the folder of a file (O_PATH), held from Create on
  std::string name_;       // the file's name in that folder
  std::string temporary_;  // the temporary's name there; empty for a stream, and once renamed
  std::uint64_t size_ = 0;
  int error_ = 0;
  const char* failed_step_ = "";
  bool committed_ = false;
  std::chrono::milliseconds stall_limit_;
  bool may_stall_ = false;  // a FIFO, a pipe, a device: may stop taking bytes
  bool blocking_ = true;    // its writes would block (standard output)
  int (*stop_signal_)() = nullptr;
};

}  // namespace quentaro::host
