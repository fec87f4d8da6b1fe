// The byte streams the servers talk over: accepted TCP connections here, forwarded SSH
// channels in the tunnel modes.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavo {

/// One connected byte stream. Abstract so that the tunnel can hand the same servers its
/// forwarded channels; SocketConnection is the TCP implementation.
class Connection {
 public:
  virtual ~Connection() = default;
  /// Waits up to `limit` until a read would not block (data, or the end of the stream).
  virtual bool WaitReadable(std::chrono::milliseconds limit) = 0;
  /// Reads up to `size` bytes: the count, 0 at the end of the stream, -1 on failure.
  virtual ssize_t Read(char* data, size_t size) = 0;
  /// Writes all of `data`; false when the stream broke.
  virtual bool Write(std::string_view data) = 0;
  /// Ends the stream both ways; a read or write waiting on another task returns at once.
  /// Safe to call from another task while the connection is in use.
  virtual void Shutdown() = 0;
  /// The socket itself, for a server that waits on many connections at once; it stays this
  /// connection's own.
  virtual int Descriptor() const = 0;
};

/// A source of connections: a listening TCP socket, or the tunnel's remote listener.
class Listener {
 public:
  virtual ~Listener() = default;
  /// The next connection; fails when no more can come.
  virtual Result<std::unique_ptr<Connection>> Accept() = 0;
  /// Makes an Accept waiting on another task, and every later one, fail.
  virtual void Stop() = 0;
};

/// A connected TCP socket, closed when this goes away.
class SocketConnection : public Connection {
 public:
  explicit SocketConnection(int fd);
  ~SocketConnection() override;
  SocketConnection(const SocketConnection&) = delete;
  SocketConnection& operator=(const SocketConnection&) = delete;

  bool WaitReadable(std::chrono::milliseconds limit) override;
  ssize_t Read(char* data, size_t size) override;
  bool Write(std::string_view data) override;
  void Shutdown() override;
  int Descriptor() const override { return fd_; }

 private:
  int fd_;
};

/// A TCP listener on all local interfaces, IPv4 and IPv6 alike where the system has IPv6.
class TcpListener : public Listener {
 public:
  /// Listens on the port (0: one that the system picks); fails with
  /// "listen tcp 0.0.0.0:PORT: " and the system's error text.
  static Result<std::unique_ptr<TcpListener>> Listen(int64_t port);
  ~TcpListener() override;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  /// The port listened on.
  int64_t port() const { return port_; }

  /// The next connection. A failure that passes (no descriptor or memory left for now, a
  /// connection that went away before it was taken) is waited out and retried; fails only
  /// when the socket cannot accept at all.
  Result<std::unique_ptr<Connection>> Accept() override;
  void Stop() override;

 private:
  explicit TcpListener(int fd, int64_t port) : fd_(fd), port_(port) {}
  int fd_;
  int64_t port_;
  std::atomic<bool> stopped_{false};
};

}  // namespace tavo
