// The phases of a connection: a request's head read within its limits, the answer sent,
// then the next request or the end.
#include "http/exchange.h"

#include <algorithm>
#include <optional>
#include <variant>

#include "http/request_head.h"

namespace tavo {

size_t Exchange::Room() const {
  switch (phase_) {
    case Phase::Idle:
    case Phase::Head:
      return limits_.head_bytes - std::min(limits_.head_bytes, buffer_.size());
    case Phase::Linger:
      return kLingerBytes - std::min(kLingerBytes, dropped_);
    case Phase::Sending:
    case Phase::Closed:
      return 0;
  }
  return 0;
}

void Exchange::Received(std::string_view bytes) {
  if (phase_ == Phase::Linger) {
    dropped_ += bytes.size();
    if (dropped_ >= kLingerBytes)
      Enter(Phase::Closed);
    return;
  }
  if (phase_ != Phase::Idle && phase_ != Phase::Head)
    return;
  // Grown to what is needed, never past the limit: many connections may hold a head.
  size_t needed = buffer_.size() + bytes.size();
  if (needed > buffer_.capacity())
    buffer_.reserve(std::min(std::max(needed, 2 * buffer_.capacity()), limits_.head_bytes));
  buffer_.append(bytes);
  Process();
}

void Exchange::ReceivedEnd() {
  if (phase_ != Phase::Sending)
    Enter(Phase::Closed);
}

Exchange::Output Exchange::Next() const {
  if (piece_ == 0)
    return {.text = std::string_view(reply_.head).substr(offset_)};
  const Piece& piece = reply_.body[piece_ - 1];
  if (piece.file_offset < 0)
    return {.text = std::string_view(piece.text).substr(offset_)};
  return {.fd = reply_.file->fd(),
          .offset = piece.file_offset + static_cast<int64_t>(offset_),
          .length = piece.length - static_cast<int64_t>(offset_)};
}

void Exchange::Sent(size_t count) {
  if (phase_ != Phase::Sending)
    return;
  offset_ += count;
  SkipEmptyPieces();
  if (piece_ <= reply_.body.size())
    return;
  reply_ = {};
  switch (after_) {
    case After::Close:
      Enter(Phase::Closed);
      return;
    case After::Linger:
      dropped_ = 0;
      std::string().swap(buffer_);
      Enter(Phase::Linger);
      return;
    case After::Next:
      ++answered_;
      Enter(Phase::Idle);
      // Requests that came along with the last one are answered in turn.
      if (!buffer_.empty())
        Process();
      return;
  }
}

void Exchange::SkipEmptyPieces() {
  while (piece_ <= reply_.body.size()) {
    size_t length =
        piece_ == 0 ? reply_.head.size() : static_cast<size_t>(reply_.body[piece_ - 1].length);
    if (offset_ < length)
      return;
    ++piece_;
    offset_ = 0;
  }
}

void Exchange::Enter(Phase phase) {
  if (phase_ == Phase::Closed)
    return;
  phase_ = phase;
  ++turn_;
  if (phase == Phase::Closed) {
    reply_ = {};
    std::string().swap(buffer_);
  }
}

void Exchange::Process() {
  // The whole head must come within its limit, however slowly its bytes trickle in: it
  // begins with the first byte, empty lines before the request line included.
  if (phase_ == Phase::Idle)
    Enter(Phase::Head);
  if (size_t empty = LeadingEmptyLines(buffer_); empty > 0) {
    buffer_.erase(0, empty);
    searched_ = 0;
  }
  // Each byte is searched once: a head that comes a byte at a time must not be searched anew
  // at every byte.
  std::optional<size_t> end = FindHeadEnd(buffer_, searched_);
  if (!end) {
    searched_ = buffer_.size();
    if (buffer_.size() >= limits_.head_bytes)
      Start(FileAnswerer::Refusal(431), After::Linger);
    return;
  }
  searched_ = 0;
  auto parsed = ParseRequestHead(std::string_view(buffer_).substr(0, *end));
  if (const int* status = std::get_if<int>(&parsed)) {
    Start(FileAnswerer::Refusal(*status), After::Linger);
    return;
  }
  buffer_.erase(0, *end);
  const RequestHead& head = std::get<RequestHead>(parsed);
  // No request body is read: a request that has one is answered and its connection closed.
  bool keep = head.KeepAlive() && !head.HasBody() && answered_ + 1 < limits_.requests;
  Keep said = !keep ? Keep::Close : head.minor_version == 0 ? Keep::KeepAlive : Keep::Default;
  Start(answerer_.Answer(head, said), keep             ? After::Next
                                      : head.HasBody() ? After::Linger
                                                       : After::Close);
}

void Exchange::Start(Reply reply, After after) {
  reply_ = std::move(reply);
  after_ = after;
  piece_ = 0;
  offset_ = 0;
  Enter(Phase::Sending);
  SkipEmptyPieces();
}

}  // namespace tavo
