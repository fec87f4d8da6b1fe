// End-to-end test harness: fixture trees in fresh temporary directories, programs run with an
// exact argument list and environment, and comparisons of exact output and exit status.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace e2e {

/// A fresh directory under the system's temporary directory, removed with everything in it
/// (whatever the permissions left inside) when this goes away. Mode 0755, so a program run
/// as an unprivileged user can reach the fixtures inside it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// The absolute path of `rel` inside this directory.
  std::string operator/(std::string_view rel) const;

  /// Fixture helpers; each throws std::runtime_error naming the call and path on failure.
  /// Parents of `rel` are created as needed.
  void mkdir(std::string_view rel, mode_t mode = 0755) const;
  void write(std::string_view rel, std::string_view content = "", mode_t mode = 0644) const;
  void symlink(std::string_view target, std::string_view rel) const;
  void mkfifo(std::string_view rel, mode_t mode = 0644) const;
  void chmod(std::string_view rel, mode_t mode) const;
  /// Sets access and modification times of `rel` itself (links are not followed).
  void set_times(std::string_view rel, time_t seconds, long nanoseconds = 0) const;
  std::string read(std::string_view rel) const;

  /// Builds a tree from a list of entries: "a/b/" makes a directory, "a/b.txt" an empty file,
  /// "a/c.txt=text" a file holding "text", "link->target" a symbolic link.
  void build(const std::vector<std::string_view>& entries) const;

 private:
  std::string path_;
};

/// A user that a program can be run as instead of root (permission checks pass for root).
struct User {
  uid_t uid;
  gid_t gid;
  std::string name;
  std::string home;
  /// The user database's entry for `name`; throws when there is none.
  static User named(std::string_view name);
  /// "nobody", present on every Debian system.
  static User nobody() { return named("nobody"); }
};

/// A path under which `user` may read the file at `path` and, when it is a program, run it:
/// `path` itself when the user can already, else a copy in a directory every user may enter
/// (made once per file and process, removed when the process ends). A build tree or a
/// fixture may lie where only its owner may go (a clone in root's home, mode 0700); programs
/// run as `user` below get this automatically, so call it for the paths a run is given in
/// its arguments or a shell script. Throws std::runtime_error when no copy can be made.
std::string reachable(const std::string& path, const User& user);

/// Size of the pseudo-terminal that a program's standard output is connected to.
struct Terminal {
  unsigned short columns = 80;
  unsigned short rows = 24;
};

/// One run of a program. Nothing is inherited from the test process: not the environment
/// (but for the sanitizers' settings, when the program runs as the test's own user), not the
/// working directory (unless `cwd` is empty), not the standard streams.
struct Command {
  std::string program;               ///< Path of the executable.
  std::vector<std::string> args;     ///< Arguments after argv[0].
  std::vector<std::string> env;      ///< "NAME=value" entries: the whole environment.
  std::string cwd;                   ///< Working directory; empty keeps the test's own.
  std::optional<std::string> argv0;  ///< argv[0]; the program path when absent.
  std::string stdin_data;            ///< Written to standard input, which is then closed.
  bool stdin_null = false;           ///< Standard input from /dev/null instead of a pipe.
  std::optional<Terminal> terminal;  ///< Standard output on a pseudo-terminal of this size.
  bool stderr_on_terminal = false;   ///< With `terminal`: standard error on it too.
  bool stdout_closed_early = false;  ///< Read one chunk of standard output, then close it.
  bool block_sigpipe = false;        ///< Start the program with SIGPIPE blocked.
  /// Run as this user (with its primary group only), from a copy of `program` when the user
  /// could not reach it where it is (see reachable()); argv[0] stays `program`.
  std::optional<User> user;
  /// A guard against hangs, not a speed check: the program is killed when it runs longer.
  std::chrono::seconds timeout{120};
};

struct Result {
  std::string out;
  std::string err;
  int status = -1;         ///< Exit status, or -1 when the program was killed by a signal.
  int signal = 0;          ///< The signal that ended the program, or 0.
  bool timed_out = false;  ///< Killed by the harness after `timeout`.
};

/// Runs `command` to its end and collects everything it wrote.
Result run(const Command& command);

/// What a run must produce, exactly.
struct Expected {
  std::string out;
  std::string err;
  int status = 0;
  int signal = 0;
};

/// Exact comparison; on a mismatch the message shows each differing stream, expected and
/// actual between rulers, with control characters made visible.
::testing::AssertionResult Matches(const Result& actual, const Expected& expected);

/// Control characters and invalid bytes shown as escapes (line feeds kept as line breaks).
std::string visible(std::string_view bytes);

/// A program running in the background for the length of a test (a server, a desktop).
/// Its output goes to files in a temporary directory; it is stopped (SIGTERM, then SIGKILL
/// after a grace period) when this goes away.
class Background {
 public:
  explicit Background(const Command& command);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  /// Stops the program and waits for it; returns its result with what it wrote.
  Result stop();
  /// Output so far.
  std::string out() const;
  std::string err() const;

 private:
  TempDir logs_;
  pid_t pid_ = -1;
  std::optional<Result> result_;
};

/// A TCP port on 127.0.0.1 that was free a moment ago.
int free_tcp_port();

/// Waits until something accepts TCP connections on host:port; false after `limit`.
bool wait_for_tcp(const std::string& host, int port,
                  std::chrono::milliseconds limit = std::chrono::seconds(30));

/// Polls `ready` every 20 ms until it returns true; false after `limit`.
template <typename Predicate>
bool wait_until(Predicate ready, std::chrono::milliseconds limit = std::chrono::seconds(30));

/// The environment that a program finds on a plain system: PATH only.
std::vector<std::string> minimal_env();

}  // namespace e2e

namespace e2e {
void sleep_for_poll();
template <typename Predicate>
bool wait_until(Predicate ready, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    sleep_for_poll();
  }
  return true;
}
}  // namespace e2e
