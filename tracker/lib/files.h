// File operations of the data file: reading it, and replacing its content safely while other
// runs of pelto wait for their turn.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace pelto {

/// How long `track -o` waits for another run that holds the data file.
inline constexpr std::chrono::seconds kLockWait{20};

/// How much `show` reads from something that is not a regular file (a pipe, a device): no
/// data file is larger, and an endless one (/dev/zero) must not take all memory.
inline constexpr size_t kMaxStreamedFile = size_t{1} << 30;

/// A file that `show` reads a piece at a time.
class InputFile {
 public:
  /// Opens the file at `path` without waiting for a writer (a FIFO without one reads as
  /// empty). What is not a regular file is read to at most `limit` bytes.
  static Result<InputFile> Open(const std::string& path, size_t limit = kMaxStreamedFile);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();

  /// Puts at most `size` bytes of what follows at `into`: how many, 0 at the end.
  Result<size_t> Read(char* into, size_t size);
  /// The size of a regular file when it was opened; 0 for anything else.
  size_t size() const { return size_; }

 private:
  InputFile(std::string path, int fd, size_t size, size_t limit);

  std::string path_;
  int fd_ = -1;
  size_t size_ = 0;
  size_t limit_ = 0;
  size_t read_ = 0;
};

class Replacement;

/// The data file of `track -o`, open and locked against other runs of pelto from its reading to
/// its replacement. The lock is released when this goes away.
class DataFile {
 public:
  /// Opens the file at `path` for reading and writing, creating it empty when it is missing,
  /// and locks it, waiting at most `wait` for another run that holds it. A symbolic link is
  /// followed. Refuses anything but a regular file, and a file the user may not write.
  static Result<DataFile> Open(const std::string& path, std::chrono::milliseconds wait = kLockWait);

  DataFile(DataFile&& other) noexcept;
  DataFile& operator=(DataFile&&) = delete;
  /// Unlocks. A file that this run created stays only when it was given content.
  ~DataFile();

  /// Puts at most `size` bytes of the content at `into`, from its start on: how many, 0 at the
  /// end.
  Result<size_t> Read(char* into, size_t size);

  /// Starts the new content: a temporary file beside the file itself (links resolved), after
  /// removing what runs that were killed left there, with the file's owner (where allowed),
  /// group (where this user belongs to it) and mode. Refuses when the file's owner or the
  /// members of its group would lose access to it: a file of another user is taken over,
  /// never taken away.
  Result<Replacement> Replace();

 private:
  DataFile(std::string path, std::string target, int fd, const struct stat& st, bool created);

  std::string path_;    // as the user named it, for messages
  std::string target_;  // the file itself
  int fd_ = -1;
  struct stat st_ {};
  bool created_ = false;
  bool replaced_ = false;

  friend class Replacement;
};

/// The new content of a data file, written into a temporary file that replaces the old one as
/// a whole, or not at all: an interruption or a full disk leaves the old content whole. Removed
/// when it goes away without Commit.
class Replacement {
 public:
  Replacement(Replacement&& other) noexcept;
  Replacement& operator=(Replacement&&) = delete;
  ~Replacement();

  /// Appends to the new content.
  Result<void> Write(std::string_view text);
  /// Drops what was written so far.
  Result<void> Restart();
  /// Flushes the new content to disk and renames it over the old file.
  Result<void> Commit();

  /// The temporary file's name (for tests).
  const std::string& temp_path() const { return temp_; }

 private:
  Replacement(DataFile& file, std::string temp, int fd);

  DataFile* file_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;

  friend class DataFile;
};

}  // namespace pelto
