// One connection's HTTP exchange with the file server, apart from its socket: the client's
// bytes go in, the answers' bytes come out, and the phase says what it waits for. The server
// moves the bytes and keeps the time; this decides everything else.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/answer.h"

namespace tavo {

/// What one client may take of the server, at most.
struct ServerLimits {
  /// Open at once, counted in sockets (fewer when the process may not open twice as many
  /// descriptors: each answer opens the file too). A new connection beyond them closes one
  /// that waits: the one in its longest wait for a request or a head, else the slowest reader.
  size_t connections = 512;
  std::chrono::milliseconds idle{30'000};   ///< Waiting for a request.
  std::chrono::milliseconds head{10'000};   ///< For a request head, from its first byte.
  std::chrono::milliseconds stall{60'000};  ///< Writing an answer without any progress.
  size_t head_bytes = 64 * 1024;            ///< A request head, with all its fields.
  size_t requests = 100;                    ///< Answered on one connection.
};

/// After an answer to a request with a body (or a refused one), what is left of the body is
/// read and dropped for at most this long, or this much: closing on unread bytes would make
/// the system reset the connection, and the client could lose the answer.
inline constexpr std::chrono::milliseconds kLinger{1000};
inline constexpr size_t kLingerBytes = 256 * 1024;

class Exchange {
 public:
  enum class Phase {
    Idle,     ///< Waiting for a request to begin.
    Head,     ///< A request head has begun and is not complete yet.
    Sending,  ///< An answer goes out; nothing is read meanwhile.
    Linger,   ///< Answered for the last time, writes closed; what still comes is dropped.
    Closed,   ///< Done: the connection is to be closed.
  };

  /// Bytes to send next: text, or `length` bytes of the open file `fd` from `offset` on.
  struct Output {
    std::string_view text;
    int fd = -1;
    int64_t offset = 0;
    int64_t length = 0;
  };

  /// `answerer` and `limits` must outlive this.
  Exchange(const FileAnswerer& answerer, const ServerLimits& limits)
      : answerer_(answerer), limits_(limits) {}

  Phase phase() const { return phase_; }
  /// Counts the changes of phase, so that a caller sees one also when the phase came back.
  uint64_t turn() const { return turn_; }

  /// How many bytes it takes now: 0 while sending or closed.
  size_t Room() const;
  /// Bytes that the client sent (no more than Room()).
  void Received(std::string_view bytes);
  /// The client's end of the stream: nothing more comes.
  void ReceivedEnd();

  /// While sending: what goes out next, never empty.
  Output Next() const;
  /// `count` bytes of Next() went out.
  void Sent(size_t count);
  /// The connection broke, or is ended from outside.
  void Close() { Enter(Phase::Closed); }

 private:
  enum class After { Next, Linger, Close };

  void Enter(Phase phase);
  void Process();
  void Start(Reply reply, After after);
  void SkipEmptyPieces();

  const FileAnswerer& answerer_;
  const ServerLimits& limits_;
  Phase phase_ = Phase::Idle;
  uint64_t turn_ = 0;
  std::string buffer_;   // read and not used yet: the next request's bytes
  size_t searched_ = 0;  // of the buffer, for the head's end
  size_t answered_ = 0;
  size_t dropped_ = 0;  // while lingering
  Reply reply_;
  size_t piece_ = 0;   // 0 is the head, then the body's pieces
  size_t offset_ = 0;  // within the piece
  After after_ = After::Close;
};

}  // namespace tavo
