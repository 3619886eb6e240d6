// Strict framing of a connection's raw bytes, judged before the HTTP library
// sees any of them. The library tolerates bare LF line ends, folded header
// lines and a CR inside a value, and answers some malformed heads with pages
// of its own; here every head is checked whole, byte for byte, and only
// sound bytes are passed on. Bodies are followed by their Content-Length or
// their chunks, so the next head on a keep-alive connection is found and
// checked too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kova::host {

class StreamFraming {
 public:
  // Looks at `data`, the connection's bytes not passed on yet, oldest first,
  // and returns how many of them may be passed on now; the rest waits for
  // more bytes. Once refused() it returns 0 for good.
  size_t Pass(std::string_view data);

  bool refused() const { return status_ != 0; }
  // The refusal: 400, 431 (head too large) or 505; and its message.
  int status() const { return status_; }
  const char* message() const { return message_; }
  // The refused request is a HEAD, whose answer carries no body.
  bool refused_head() const { return head_request_; }

 private:
  enum class State { kHead, kLength, kChunkSize, kChunkData, kChunkEnd, kTrailer };
  // Each returns the bytes it takes from `data`, 0 when it needs more.
  size_t Head(std::string_view data);
  // The left_ bytes of a body or a chunk, then `then`.
  size_t Counted(std::string_view data, State then);
  size_t ChunkSize(std::string_view data);
  size_t ChunkEnd(std::string_view data);
  size_t Trailer(std::string_view data);
  size_t Refuse(int status, const char* message);

  State state_ = State::kHead;
  uint64_t left_ = 0;     // body or chunk bytes still to come
  size_t scanned_ = 0;    // head bytes already checked for line ends
  int status_ = 0;
  const char* message_ = nullptr;
  bool head_request_ = false;  // the head being judged asks HEAD
};

}  // namespace kova::host
