// A bound on how long a git question may wait for a file. libgit2 opens the files of a
// repository (its index, configuration, references, every ".gitignore") with a blocking
// open, and a named pipe in their place never answers: a thread stuck opening one file for
// longer than the bound has its open interrupted, and its question counts as failed.
#pragma once

#include <chrono>
#include <initializer_list>
#include <memory>

namespace kiv::fs::feature {

/// How long one open may wait before its question is given up when the listing does not
/// say (`ZOL_GIT_TIMEOUT`, in milliseconds).
inline constexpr std::chrono::milliseconds kDefaultGitWait{400};

/// The calling thread asking git something, for as long as this lives. Watched from a
/// thread of its own that interrupts an open that waits longer than `bound` (at least 1 ms).
class GitQuestion {
 public:
  explicit GitQuestion(std::chrono::milliseconds bound);
  ~GitQuestion();
  GitQuestion(const GitQuestion&) = delete;
  GitQuestion& operator=(const GitQuestion&) = delete;

  /// True once an open of this question was interrupted: what libgit2 answered is not to
  /// be trusted.
  bool given_up() const;

  struct Watched;

 private:
  std::shared_ptr<Watched> watched_;
};

/// True when each of `paths` is a regular file (a link to one counts) or does not exist: a
/// repository whose own files are anything else (a named pipe, a device) is not asked.
bool only_regular_files(std::initializer_list<const char*> paths);

}  // namespace kiv::fs::feature
