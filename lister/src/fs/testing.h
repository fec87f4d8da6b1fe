// Helpers for the file-system tests: fixtures the harness does not make, and running a check
// as an unprivileged user (the tests run as root, for whom every permission check passes).
#pragma once

#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "fs/dir.h"
#include "fs/file.h"
#include "fs/workers.h"
#include "text/logger.h"

namespace kiv::fs::testing {

/// The workers of a test that needs some but no particular number: a few, the same on every
/// machine, shared by the tests of one process and started by the first batch they share.
inline WorkerPool& test_pool() {
  static WorkerPool pool(4u);
  return pool;
}

/// The listing of `path`, read; a failure to read it fails the test.
inline std::shared_ptr<const DirListing> listing_of(const std::string& path) {
  IoResult<std::shared_ptr<const DirListing>> listing = read_dir_entries(path);
  if (!listing)
    throw std::runtime_error("read_dir_entries(" + path + "): " + listing.error().text());
  return listing.value();
}

/// The record of `path`, which must exist, as made (not examined).
inline FileEntry entry_of(const std::string& path, bool deref_links = false) {
  IoResult<FileEntry> file = make_file_entry(path, nullptr, deref_links);
  if (!file)
    throw std::runtime_error("make_file_entry(" + path + "): " + file.error().text());
  return std::move(file).value();
}

/// A Unix-domain socket file at `path`.
inline void make_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::close(fd);
  if (bound != 0)
    throw std::runtime_error("bind(" + path + "): " + std::strerror(errno));
}

/// Sets an extended attribute of `path` itself with setfattr; `value` is passed as setfattr
/// reads it (text, or "0x" and hexadecimal digits for any bytes).
inline void set_attribute(const std::string& path, const std::string& name,
                          const std::string& value) {
  e2e::Command command{"/usr/bin/setfattr", {"-h", "-n", name, "-v", value, path}};
  command.env = e2e::minimal_env();
  const e2e::Result result = e2e::run(command);
  if (result.status != 0)
    throw std::runtime_error("setfattr " + name + " on " + path + ": " + result.err);
}

/// Runs `work` in a child process and returns what it returned; a child that dies gives a
/// text saying so. Whatever the child changes (its user, the log) stays in the child.
inline std::string run_in_child(const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe(fds) != 0)
    throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string out = work();
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0)
        break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return out + "[child failed with status " + std::to_string(status) + "]";
  return out;
}

/// Runs `check` in a child process as `user` (no supplementary groups) and returns what it
/// returned.
inline std::string run_as(const e2e::User& user, const std::function<std::string()>& check) {
  return run_in_child([&]() -> std::string {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
        ::setresuid(user.uid, user.uid, user.uid) != 0)
      return "could not become " + user.name;
    return check();
  });
}

/// The log lines that `work` writes with the log at `level`, run in a child process with its
/// standard error caught.
inline std::string log_of(log::Level level, const std::function<void()>& work) {
  return run_in_child([&]() -> std::string {
    std::FILE* caught = std::tmpfile();
    if (!caught || ::dup2(::fileno(caught), STDERR_FILENO) < 0)
      return "could not catch standard error";
    log::set_max_level(level);
    log::install_stderr_logger();
    work();
    std::string lines;
    char buffer[4096];
    ssize_t n;
    ::lseek(STDERR_FILENO, 0, SEEK_SET);
    while ((n = ::read(STDERR_FILENO, buffer, sizeof buffer)) > 0)
      lines.append(buffer, static_cast<std::size_t>(n));
    return lines;
  });
}

}  // namespace kiv::fs::testing
