// End-to-end test harness: fixtures, program runs and exact comparisons.
#include "e2e/e2e.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace e2e {
namespace {

// Takes the reason from errno, so a caller must arrive with the failed call's value still in
// place, or set one itself as reachable() does. The text comes out like "mkdir(/tmp/x): File
// exists".
[[noreturn]] void fail(std::string_view what, std::string_view path) {
  throw std::runtime_error(std::string(what) + "(" + std::string(path) +
                           "): " + std::strerror(errno));
}

// Creates what lies before each slash and leaves the last component to the caller: "/t/a/b.txt"
// makes "/t" and "/t/a". The search starts at 1 so that the root slash does not yield an empty
// name.
void make_parents(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string dir = path.substr(0, slash);
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
      fail("mkdir", dir);
  }
}

// The name of an entry of `directory` that is itself a directory (opened up for removal),
// after every other entry has been removed; nothing when none is left.
std::optional<std::string> empty_but_subdirectory(int directory) {
  // closedir() also closes the descriptor that fdopendir() was given, so it gets a duplicate and
  // the caller can go on using `directory`.
  DIR* dir = ::fdopendir(::dup(directory));
  if (!dir)
    return std::nullopt;
  std::optional<std::string> subdirectory;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    struct stat st;
    // A symbolic link to a directory is judged as a link and unlinked like a file; following it
    // would empty a tree outside the fixture.
    if (::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      ::fchmodat(directory, name.c_str(), 0700, 0);
      // Stops at the first subdirectory. The caller comes back for the remaining entries once this
      // one has been dealt with.
      subdirectory = name;
      break;
    }
    ::unlinkat(directory, name.c_str(), 0);
  }
  ::closedir(dir);
  return subdirectory;
}

// Removes a tree whatever modes the test left on it: directories are opened up first. It
// goes down and back up by descriptors, holding one at a time, so no depth or path length
// stops it.
void remove_tree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0)
    return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  ::chmod(path.c_str(), 0700);
  int current = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  std::vector<std::string> below;  // the names from `path` down to `current`
  while (current >= 0) {
    // A pass goes down while there is a subdirectory and otherwise up, removing the directory it
    // just left. For path/a/b it enters a, then b, returns to a and removes b, returns to path and
    // removes a; then `below` is empty and the final rmdir takes path.
    if (std::optional<std::string> next = empty_but_subdirectory(current)) {
      const int child =
          ::openat(current, next->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) {
        ::close(current);
        current = child;
        below.push_back(std::move(*next));
        continue;
      }
      // What cannot be entered or removed stays, rather than being found again and again.
      if (::unlinkat(current, next->c_str(), AT_REMOVEDIR) != 0)
        break;
      continue;
    }
    if (below.empty())
      break;
    // The parent must be opened before `current` is closed, since no descriptor for it was kept on
    // the way down. The emptied directory can then be removed by its name in that parent.
    const int parent = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(current);
    current = parent;
    if (current >= 0 && ::unlinkat(current, below.back().c_str(), AT_REMOVEDIR) != 0)
      break;
    below.pop_back();
  }
  // Still open when the loop was left by a break; -1 when the parent could not be opened.
  if (current >= 0)
    ::close(current);
  ::rmdir(path.c_str());
}

// Held across every fork of the harness and while it writes a copy of a program: a child
// forked from another thread while the copy is open for writing would keep it open until it
// runs its own program, and running the copy would fail meanwhile ("Text file busy").
std::mutex& fork_lock() {
  // One mutex for the whole process, created on first use. It is not recursive: run() and
  // Background must finish their call to reachable(), which takes it too, before they lock it for
  // their own fork.
  static std::mutex lock;
  return lock;
}

// An empty TMPDIR counts as unset; otherwise the fixtures would land directly under "/".
std::string temp_base() {
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

void set_cloexec(int fd) {
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Reads the current flags first, as F_SETFL replaces them all.
void set_nonblocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Two bare descriptors with no destructor: going out of scope closes nothing, so the ends are
// closed explicitly with close_fd() or close().
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    // Close-on-exec is set in the same call that creates the pipe. Set afterwards, a program
    // started meanwhile by another thread could inherit a write end, and the reader would then
    // wait for an end of file that does not come.
    if (::pipe2(fds, O_CLOEXEC) != 0)
      fail("pipe", "");
    read = fds[0];
    write = fds[1];
  }
};

// Resetting the variable to -1 makes a second call harmless, and it is how the loop in run()
// learns that a stream is finished.
void close_fd(int& fd) {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

// The sanitizer settings of the test run (its suppression files) reach the programs it starts,
// unless a command sets its own. Not for another user: a closed home may hide the files from
// it, and a sanitizer that cannot read its suppressions ends the program.
std::vector<std::string> child_environment(const Command& command) {
  std::vector<std::string> env = command.env;
  if (command.user)
    return env;
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* value = std::getenv(name);
    // The "=" belongs to the prefix so that only an entry with exactly this name counts as given
    // by the command.
    const std::string prefix = std::string(name) + "=";
    const bool given = std::any_of(env.begin(), env.end(), [&](const std::string& entry) {
      return entry.starts_with(prefix);
    });
    if (value && !given)
      env.push_back(prefix + value);
  }
  return env;
}

// The result points into `strings`, which must outlive it and stay unmodified until the exec. The
// closing null pointer is the end mark that execve() requires.
std::vector<char*> c_strings(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const auto& s : strings)
    out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Everything between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(const Command& command, const char* program, char* const* argv,
                             char* const* envp, int in, int out, int err, int error_pipe,
                             bool controlling_tty) {
  ::setsid();
  // Needs the setsid() above: only a session leader without a terminal can acquire one. The new
  // session also makes the child's process group id equal its pid, which the kill(-pid) calls in
  // run() and Background rely on.
  if (controlling_tty)
    ::ioctl(out, TIOCSCTTY, 0);
  // The mask is replaced rather than extended, because a blocked signal stays blocked across exec
  // and the test's own mask would leak into the program.
  sigset_t mask;
  sigemptyset(&mask);
  if (command.block_sigpipe)
    sigaddset(&mask, SIGPIPE);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  // Exec resets handlers but keeps ignored signals ignored, so all are put back to default. The
  // call fails for SIGKILL and SIGSTOP, which cannot be changed anyway.
  for (int sig = 1; sig < NSIG; ++sig)
    ::signal(sig, SIG_DFL);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::fcntl(error_pipe, F_SETFD, FD_CLOEXEC);
  // Happens before execve(), so a relative program path is looked up from `cwd`, and before the
  // change of user, so the directory is entered with the test's own rights.
  if (!command.cwd.empty() && ::chdir(command.cwd.c_str()) != 0) {
    // errno crosses to the parent as a raw int. A successful exec writes nothing and closes the
    // pipe instead, which is how the parent tells the two apart.
    int e = errno;
    (void)!::write(error_pipe, &e, sizeof e);
    ::_exit(127);
  }
  // The order matters: once the user id is given up, the process may no longer change its groups.
  // Real, effective and saved ids are all set, so the program cannot switch back.
  if (command.user) {
    if (::setgroups(0, nullptr) != 0 ||
        ::setresgid(command.user->gid, command.user->gid, command.user->gid) != 0 ||
        ::setresuid(command.user->uid, command.user->uid, command.user->uid) != 0) {
      int e = errno;
      (void)!::write(error_pipe, &e, sizeof e);
      ::_exit(127);
    }
  }
  ::execve(program, argv, envp);
  int e = errno;
  (void)!::write(error_pipe, &e, sizeof e);
  ::_exit(127);
}

// A file that cannot be opened reads as an empty string; no error is raised.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Exit code 3 gives status 3 and signal 0; death by SIGKILL gives status -1 and signal 9. Output
// and timed_out are left alone.
void fill_status(Result& result, int wait_status) {
  if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.status = -1;
    result.signal = WTERMSIG(wait_status);
  }
}

}  // namespace

// mkdtemp() replaces the X's inside `pattern` itself and creates the directory with mode 0700,
// hence the chmod afterwards to let other users in.
TempDir::TempDir() {
  std::string pattern = temp_base() + "/e2e-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    fail("mkdtemp", pattern);
  path_ = pattern;
  ::chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  remove_tree(path_);
}

std::string TempDir::operator/(std::string_view rel) const {
  return rel.empty() ? path_ : path_ + "/" + std::string(rel);
}

// Existing parents are accepted but an existing `rel` is an error, so in a build() list "a/" has
// to come before "a/b.txt", not after it.
void TempDir::mkdir(std::string_view rel, mode_t mode) const {
  std::string path = *this / rel;
  make_parents(path);
  if (::mkdir(path.c_str(), mode) != 0)
    fail("mkdir", path);
  ::chmod(path.c_str(), mode);  // not narrowed by the umask
}

void TempDir::write(std::string_view rel, std::string_view content, mode_t mode) const {
  std::string path = *this / rel;
  make_parents(path);
  // The mode given here applies only to a newly created file and is narrowed by the umask; the
  // chmod at the end makes it exact, also for a file that was already there.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0)
    fail("open", path);
  // write() may take fewer bytes than offered, so the loop drops what was accepted and offers the
  // rest.
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      ::close(fd);
      fail("write", path);
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  ::close(fd);
  ::chmod(path.c_str(), mode);
}

// `target` is stored as given, neither resolved against this directory nor checked, so dangling
// links can be built.
void TempDir::symlink(std::string_view target, std::string_view rel) const {
  std::string path = *this / rel;
  make_parents(path);
  if (::symlink(std::string(target).c_str(), path.c_str()) != 0)
    fail("symlink", path);
}

void TempDir::mkfifo(std::string_view rel, mode_t mode) const {
  std::string path = *this / rel;
  make_parents(path);
  if (::mkfifo(path.c_str(), mode) != 0)
    fail("mkfifo", path);
}

void TempDir::chmod(std::string_view rel, mode_t mode) const {
  std::string path = *this / rel;
  if (::chmod(path.c_str(), mode) != 0)
    fail("chmod", path);
}

void TempDir::set_times(std::string_view rel, time_t seconds, long nanoseconds) const {
  std::string path = *this / rel;
  timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    fail("utimensat", path);
  }
}

std::string TempDir::read(std::string_view rel) const {
  return read_file(*this / rel);
}

void TempDir::build(const std::vector<std::string_view>& entries) const {
  for (std::string_view entry : entries) {
    // The order of the tests decides mixed entries: "a->b=c" is a link to "b=c", and "f=x/" is a
    // file holding "x/". Text containing "->" therefore needs write() instead.
    if (auto arrow = entry.find("->"); arrow != std::string_view::npos) {
      symlink(entry.substr(arrow + 2), entry.substr(0, arrow));
    } else if (auto eq = entry.find('='); eq != std::string_view::npos) {
      write(entry.substr(0, eq), entry.substr(eq + 1));
    } else if (entry.ends_with('/')) {
      // With the trailing slash left on, make_parents() would create the directory itself and the
      // mkdir after it would fail with EEXIST.
      mkdir(entry.substr(0, entry.size() - 1));
    } else {
      write(entry);
    }
  }
}

// getpwnam() returns storage that a later lookup may overwrite, so the fields are copied out at
// once.
User User::named(std::string_view name) {
  std::string n(name);
  passwd* pw = ::getpwnam(n.c_str());
  if (pw == nullptr)
    throw std::runtime_error("no user named " + n);
  return User{pw->pw_uid, pw->pw_gid, n, pw->pw_dir};
}

namespace {

// Whether `user` may read `path`, and run it when `run`: asked of the kernel as that user, so
// that every directory on the way counts, and any access list.
bool user_may_reach(const std::string& path, const User& user, bool run) {
  // The ids are changed in a child so that the test process keeps its own. reachable() holds
  // fork_lock() around this call.
  pid_t pid = ::fork();
  if (pid < 0)
    fail("fork", path);
  if (pid == 0) {
    // access() checks with the real ids, which is why those are set too. A failed switch also
    // answers no, which leads to a copy. _exit() skips the exit handlers and static destructors
    // inherited from the test.
    bool ok = ::setgroups(0, nullptr) == 0 && ::setresgid(user.gid, user.gid, user.gid) == 0 &&
              ::setresuid(user.uid, user.uid, user.uid) == 0 &&
              ::access(path.c_str(), run ? R_OK | X_OK : R_OK) == 0;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void copy_file(const std::string& from, const std::string& to, mode_t mode) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    fail("open", from);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (out < 0) {
    ::close(in);
    fail("open", to);
  }
  ssize_t n;
  // With null offsets both descriptors advance by themselves, so each call resumes where the last
  // one ended. One call copies at most 1 << 30 bytes, so 3 GiB takes at least three; 0 means the
  // end was reached.
  while ((n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0)) > 0) {
  }
  // The closes may overwrite errno, which fail() needs below.
  int error = errno;
  ::close(in);
  ::close(out);
  errno = error;
  if (n < 0)
    fail("copy_file_range", to);
  ::chmod(to.c_str(), mode);  // not narrowed by the umask
}

// The copies that reachable() made in this process, each in a directory of its own so that it
// keeps its file name. Removed at exit, by the process that made them only: a forked child
// that exits must not take them from its parent.
class Copies {
 public:
  ~Copies() {
    if (!dir_.empty() && ::getpid() == owner_)
      remove_tree(dir_);
  }

  // Must be called with fork_lock() held, as reachable() does: it guards the map and the counter,
  // and keeps forks away while the copy is open for writing.
  std::string of(const std::string& path, const struct stat& original) {
    auto found = made_.find(path);
    // The change time moves with content and mode alike and cannot be set back by set_times(). On
    // a mismatch a new copy is made and takes over the map entry; the old file stays until exit,
    // so a program running from it is not disturbed.
    if (found != made_.end() && found->second.size == original.st_size &&
        found->second.changed.tv_sec == original.st_ctim.tv_sec &&
        found->second.changed.tv_nsec == original.st_ctim.tv_nsec)
      return found->second.path;
    if (dir_.empty()) {
      std::string pattern = temp_base() + "/e2e-copies-XXXXXX";
      if (::mkdtemp(pattern.data()) == nullptr)
        fail("mkdtemp", pattern);
      ::chmod(pattern.c_str(), 0755);
      dir_ = pattern;
      owner_ = ::getpid();
    }
    // The counter keeps equal file names apart: the first copy of /b/tool is 1/tool, and one made
    // after a rebuild could be 2/tool.
    std::string sub = dir_ + "/" + std::to_string(++count_);
    if (::mkdir(sub.c_str(), 0755) != 0)
      fail("mkdir", sub);
    ::chmod(sub.c_str(), 0755);
    std::string copy = sub + "/" + path.substr(path.rfind('/') + 1);
    mode_t bits = original.st_mode & 0777;
    // Everyone gets read permission, and execute permission if anyone had it: 0700 becomes 0755
    // and 0600 becomes 0644. The 0777 mask above drops set-id bits.
    copy_file(path, copy, bits | 0444 | (bits & 0111 ? 0111 : 0));
    made_[path] = {copy, original.st_size, original.st_ctim};
    return copy;
  }

 private:
  struct Made {
    std::string path;
    off_t size;
    timespec changed;  // a file rewritten since is copied again
  };
  std::string dir_;
  pid_t owner_ = 0;
  int count_ = 0;
  std::map<std::string, Made> made_;
};

}  // namespace

std::string reachable(const std::string& path, const User& user) {
  std::lock_guard lock(fork_lock());
  struct stat original;
  if (::stat(path.c_str(), &original) != 0)
    fail("stat", path);
  if (!S_ISREG(original.st_mode)) {
    // No system call failed here, so errno is set by hand for fail() to report.
    errno = EINVAL;
    fail("copy (not a regular file)", path);
  }
  if (user_may_reach(path, user, (original.st_mode & 0111) != 0))
    return path;
  // Built on the first copy and destroyed at process exit, which is when the copies are removed.
  static Copies copies;
  return copies.of(path, original);
}

Result run(const Command& command) {
  const std::string program =
      command.user ? reachable(command.program, *command.user) : command.program;
  std::vector<std::string> argv_strings;
  argv_strings.push_back(command.argv0.value_or(command.program));
  argv_strings.insert(argv_strings.end(), command.args.begin(), command.args.end());
  auto argv = c_strings(argv_strings);
  const auto env = child_environment(command);
  auto envp = c_strings(env);

  int master = -1;
  int slave = -1;
  if (command.terminal) {
    // Raw mode keeps the terminal from turning "\n" into "\r\n", so the output can be compared
    // byte for byte.
    termios raw{};
    ::cfmakeraw(&raw);
    winsize size{};
    size.ws_col = command.terminal->columns;
    size.ws_row = command.terminal->rows;
    if (::openpty(&master, &slave, nullptr, &raw, &size) != 0)
      fail("openpty", "");
    // openpty() has no close-on-exec option, so the flag is added afterwards.
    set_cloexec(master);
    set_cloexec(slave);
  }
  Pipe out_pipe, err_pipe, error_pipe;
  std::optional<Pipe> in_pipe;
  int in_fd = -1;
  if (command.stdin_null) {
    in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  } else {
    in_pipe.emplace();
    in_fd = in_pipe->read;
  }
  int child_out = command.terminal ? slave : out_pipe.write;
  int child_err = command.terminal && command.stderr_on_terminal ? slave : err_pipe.write;

  pid_t pid;
  {
    // Only the fork is covered, so runs in several threads can overlap. The child never reaches
    // the unlock, because exec_child() does not return.
    std::lock_guard lock(fork_lock());
    pid = ::fork();
    if (pid == 0) {
      exec_child(command, program.c_str(), argv.data(), envp.data(), in_fd, child_out, child_err,
                 error_pipe.write, command.terminal.has_value());
    }
  }
  if (pid < 0)
    fail("fork", command.program);
  ::close(in_fd);
  // The parent must give up its copies of the child's ends: while it held a write end, its own
  // reads would never see end of file.
  close_fd(slave);
  close_fd(out_pipe.write);
  close_fd(err_pipe.write);
  close_fd(error_pipe.write);

  int exec_errno = 0;
  // Blocks until the child has either reported an errno or replaced itself, so past this point the
  // program is known to have started. A failed child is reaped before the throw.
  if (::read(error_pipe.read, &exec_errno, sizeof exec_errno) > 0) {
    ::waitpid(pid, nullptr, 0);
    errno = exec_errno;
    fail("exec", command.program);
  }
  close_fd(error_pipe.read);

  Result result;
  int out_fd = command.terminal ? master : out_pipe.read;
  if (command.terminal)
    close_fd(out_pipe.read);
  int stdin_fd = in_pipe ? in_pipe->write : -1;
  std::string_view pending = command.stdin_data;
  if (stdin_fd >= 0) {
    // A blocking write could deadlock: the harness stuck on a full input pipe while the program is
    // stuck on a full output pipe that nobody reads.
    set_nonblocking(stdin_fd);
    if (pending.empty())
      close_fd(stdin_fd);
  }
  int err_fd = err_pipe.read;
  auto deadline = std::chrono::steady_clock::now() + command.timeout;
  // Ends when both output streams are closed, not when the program exits, so a descendant still
  // holding one keeps the loop going until the deadline. Unwritten input does not.
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0)
      fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0)
      fds[n++] = {err_fd, POLLIN, 0};
    if (stdin_fd >= 0)
      fds[n++] = {stdin_fd, POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The remainder is cut to whole milliseconds, so less than 1 ms counts as expired. The
    // negative pid reaches the program's whole process group.
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    // After an interruption, revents are still the zeros set above, so the loop below skips them
    // and the next pass recomputes the time left.
    if (::poll(fds, n, static_cast<int>(left.count())) < 0 && errno != EINTR)
      break;
    for (int i = 0; i < n; ++i) {
      // poll() also reports hang-ups and errors that were not asked for; the read or write below
      // then finds out what happened.
      if (fds[i].revents == 0)
        continue;
      if (fds[i].fd == stdin_fd) {
        ssize_t w = ::write(stdin_fd, pending.data(), pending.size());
        if (w > 0)
          pending.remove_prefix(static_cast<size_t>(w));
        // The program has closed its input, for example. The rest is dropped, which closes the
        // pipe below instead of retrying without end.
        if (w < 0 && errno != EAGAIN)
          pending = {};
        if (pending.empty())
          close_fd(stdin_fd);
        continue;
      }
      char buffer[65536];
      ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
      bool is_out = fds[i].fd == out_fd;
      if (r > 0) {
        (is_out ? result.out : result.err).append(buffer, static_cast<size_t>(r));
        // On a pipe, the program's next write then fails with EPIPE or raises SIGPIPE. The chunk
        // kept is whatever one read returned, at most 65536 bytes.
        if (is_out && command.stdout_closed_early)
          close_fd(out_fd);
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        // A pseudo-terminal reports EIO once the program has closed its side.
        close_fd(is_out ? out_fd : err_fd);
      }
    }
  }
  close_fd(out_fd);
  close_fd(err_fd);
  close_fd(stdin_fd);
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  fill_status(result, wait_status);
  return result;
}

std::string visible(std::string_view bytes) {
  std::string out;
  static const char* hex = "0123456789ABCDEF";
  auto escape_byte = [&](unsigned char c) {
    out += "\\x";
    out += hex[c >> 4];
    out += hex[c & 15];
  };
  for (size_t i = 0; i < bytes.size();) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n') {
      out += "\\n\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      // Doubled so that a literal "\x1B" in the output cannot be mistaken for an escaped byte.
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      escape_byte(c);
    } else if (c >= 0x80) {
      // The lead byte gives the length of a UTF-8 sequence: C3 A9 has length 2 and is copied
      // unchanged. A stray continuation byte such as A9 gives 0, and a C3 at the very end runs
      // past the input; both are escaped.
      size_t len = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
      bool valid = len > 0 && i + len <= bytes.size();
      for (size_t k = 1; valid && k < len; ++k) {
        valid = (static_cast<unsigned char>(bytes[i + k]) & 0xc0) == 0x80;
      }
      if (valid) {
        out.append(bytes.substr(i, len));
        i += len;
        continue;
      }
      // Only the lead byte is consumed, so the scan resumes at the next one: E2 82 followed by "x"
      // prints \xE2\x82x.
      escape_byte(c);
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}

::testing::AssertionResult Matches(const Result& actual, const Expected& expected) {
  std::ostringstream message;
  // Writes only when the texts differ, so an empty message at the end means success. The "actual"
  // ruler has two more dashes because the word is two letters shorter.
  auto stream = [&](const char* name, const std::string& want, const std::string& got) {
    if (want == got)
      return;
    message << "\n---- expected " << name << " " << std::string(50, '-') << "\n"
            << visible(want) << "\n---- actual " << name << " " << std::string(52, '-') << "\n"
            << visible(got) << "\n"
            << std::string(70, '-');
  };
  // A timeout is a mismatch by itself, even if the expected signal and output happen to agree.
  if (actual.timed_out)
    message << "\nthe program was killed after its time limit";
  if (actual.status != expected.status || actual.signal != expected.signal) {
    message << "\nexit status: expected " << expected.status;
    if (expected.signal)
      message << " (signal " << expected.signal << ")";
    message << ", actual " << actual.status;
    if (actual.signal)
      message << " (signal " << actual.signal << ")";
  }
  stream("stdout", expected.out, actual.out);
  stream("stderr", expected.err, actual.err);
  std::string text = message.str();
  if (text.empty())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << text;
}

Background::Background(const Command& command) {
  const std::string program =
      command.user ? reachable(command.program, *command.user) : command.program;
  std::vector<std::string> argv_strings;
  argv_strings.push_back(command.argv0.value_or(command.program));
  argv_strings.insert(argv_strings.end(), command.args.begin(), command.args.end());
  auto argv = c_strings(argv_strings);
  const auto env = child_environment(command);
  auto envp = c_strings(env);
  std::string out_path = logs_ / "stdout";
  std::string err_path = logs_ / "stderr";
  int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Files rather than pipes: nobody has to read while the program runs, so it cannot stall on a
  // full pipe, and out() can be called at any moment.
  int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0 || err < 0)
    fail("open", logs_.path());
  Pipe error_pipe;
  {
    std::lock_guard lock(fork_lock());
    pid_ = ::fork();
    if (pid_ == 0) {
      exec_child(command, program.c_str(), argv.data(), envp.data(), in, out, err, error_pipe.write,
                 false);
    }
  }
  if (pid_ < 0)
    fail("fork", command.program);
  ::close(in);
  ::close(out);
  ::close(err);
  close_fd(error_pipe.write);
  int exec_errno = 0;
  // The same handshake as in run(). The destructor does not run when a constructor throws, so the
  // child is reaped here.
  if (::read(error_pipe.read, &exec_errno, sizeof exec_errno) > 0) {
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    errno = exec_errno;
    fail("exec", command.program);
  }
  close_fd(error_pipe.read);
}

// A stored result means the child was already reaped and its pid may belong to another process, so
// no signal is sent then.
Background::~Background() {
  if (!result_)
    stop();
}

// Not a pure query: the first call after the program ends reaps it and stores its result, because
// waitpid() yields a status only once.
bool Background::running() {
  if (result_)
    return false;
  int wait_status = 0;
  pid_t r = ::waitpid(pid_, &wait_status, WNOHANG);
  if (r == 0)
    return true;
  Result done;
  fill_status(done, wait_status);
  done.out = out();
  done.err = err();
  result_ = done;
  return false;
}

Result Background::stop() {
  if (result_)
    return *result_;
  ::kill(-pid_, SIGTERM);
  // The polling goes through running(), which fills result_ when the program ends; only the
  // timeout branch has to reap and fill it itself.
  bool ended = wait_until([&] { return !running(); }, std::chrono::seconds(10));
  if (!ended) {
    ::kill(-pid_, SIGKILL);
    int wait_status = 0;
    ::waitpid(pid_, &wait_status, 0);
    Result killed;
    fill_status(killed, wait_status);
    killed.out = out();
    killed.err = err();
    result_ = killed;
  }
  ::kill(-pid_, SIGKILL);  // whatever it started in its group
  return *result_;
}

std::string Background::out() const {
  return read_file(logs_ / "stdout");
}
std::string Background::err() const {
  return read_file(logs_ / "stderr");
}

int free_tcp_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  // The port stays 0, which makes the kernel choose a free one; getsockname() then reads it back.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    fail("bind", "127.0.0.1:0");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool wait_for_tcp(const std::string& host, int port, std::chrono::milliseconds limit) {
  return wait_until(
      [&] {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        // Only numeric IPv4 addresses are understood; a name such as "localhost" fails on each try
        // until the limit.
        if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
          return false;
        // Each attempt uses a new socket, as one whose connect failed should not be reused. A
        // success is closed at once, so the server sees a short connection without data.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
      },
      limit);
}

// The pause between two tries of the wait_until() template, defined here so that the header needs
// no <thread>.
void sleep_for_poll() {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::vector<std::string> minimal_env() {
  return {"PATH=/usr/local/bin:/usr/bin:/bin"};
}

}  // namespace e2e
