/*
 * Follows a connection's bytes through a state machine that finds where each head, body and chunk
 * ends. Pass hands the waiting bytes to the step for the current state; a step returns what it
 * took, or 0 to wait for more or after Refuse. No data is kept between calls, only state such as
 * left_ and scanned_, so the caller must offer the untaken bytes again with new ones behind them.
 * A head is taken only whole, once ReadHead has checked its lines and JudgeFraming has told how
 * its body is framed.
 */
#include "StreamFraming.h"

#include <vector>

#include "RequestFraming.h"
#include "ServerLimits.h"

namespace kova::host {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// A chunk-size or trailer line longer than this is refused.
constexpr size_t kMaxLineBytes = 4096;
// More hex digits than a chunk size below 2^60 has are refused.
constexpr size_t kMaxChunkDigits = 15;

struct Refusal {
  int status = 0;  // 0: sound
  const char* message = nullptr;
};

constexpr Refusal kSound{};
constexpr Refusal kBareLineEnd{400, "bare CR or LF in the request framing"};

// Where the CRLF ending the line at the start of `data` begins; npos when
// more bytes are needed. *bare is set for a CR or LF standing alone.
size_t LineEnd(std::string_view data, bool* bare) {
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\n') {
      *bare = true;
      return std::string_view::npos;
    }
    if (data[i] != '\r') continue;
    // A CR as the last byte may yet be followed by LF, so more bytes are asked for instead of
    // calling it bare.
    if (i + 1 == data.size()) return std::string_view::npos;
    if (data[i + 1] == '\n') return i;
    *bare = true;
    return std::string_view::npos;
  }
  return std::string_view::npos;
}

bool IsControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

std::string_view TrimWhiteSpace(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// One "name: value" line of a head or a trailer.
Refusal ReadField(std::string_view line, HeaderField* out) {
  // The line must not be empty: a head ends at its first empty line, and Trailer handles one
  // before coming here.
  if (line.front() == ' ' || line.front() == '\t') return {400, "folded header line"};
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {400, "malformed header line"};
  out->name = line.substr(0, colon);
  out->value = TrimWhiteSpace(line.substr(colon + 1));
  for (unsigned char c : out->value) {
    if (IsControl(c)) return {400, "control byte in a header value"};
  }
  return kSound;
}

// "METHOD target HTTP/d.d", one space apart.
Refusal ReadRequestLine(std::string_view line, std::string_view* method,
                        std::string_view* version) {
  constexpr Refusal kMalformed{400, "malformed request line"};
  const size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return kMalformed;
  // A third space lands in the version and fails its length check: GET /a b HTTP/1.1 leaves "b
  // HTTP/1.1", 10 bytes instead of 8.
  const size_t sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return kMalformed;
  *method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  *version = line.substr(sp2 + 1);
  if (!IsToken(*method) || target.empty()) return kMalformed;
  for (unsigned char c : target) {
    if (c <= ' ' || c == 0x7f) return kMalformed;
  }
  const std::string_view v = *version;
  const bool well_formed = v.size() == 8 && v.substr(0, 5) == "HTTP/" && v[5] >= '0' &&
                           v[5] <= '9' && v[6] == '.' && v[7] >= '0' && v[7] <= '9';
  if (!well_formed) return kMalformed;
  // HTTP/2.0 has the right form and gets 505; HTTP/2 is too short and got 400 above.
  if (v != "HTTP/1.1" && v != "HTTP/1.0") return {505, "HTTP version not supported"};
  return kSound;
}

// A whole head, its request line and header lines each ending in CRLF (the
// empty line that ends the head left off).
Refusal ReadHead(std::string_view head, Framing* framing) {
  // For the lines "GET / HTTP/1.1" and "Host: a" the head is 25 bytes: first is 14, the field runs
  // from 16 to 23, and at then reaches 25 and ends the loop. Head has already refused bare line
  // ends, so each find meets a CRLF.
  const size_t first = head.find(kCrLf);
  std::string_view method, version;
  if (Refusal r = ReadRequestLine(head.substr(0, first), &method, &version); r.status != 0) {
    return r;
  }
  std::vector<HeaderField> fields;
  for (size_t at = first + 2; at < head.size();) {
    const size_t end = head.find(kCrLf, at);
    HeaderField field;
    if (Refusal r = ReadField(head.substr(at, end - at), &field); r.status != 0) return r;
    fields.push_back(field);
    at = end + 2;
  }
  *framing = JudgeFraming(method, version, fields);
  if (framing->refusal != nullptr) return {400, framing->refusal};
  return kSound;
}

}  // namespace

// A chunked request with the body hello goes from kHead to kChunkSize after its head, to
// kChunkData after the size 5, to kChunkEnd after hello, to kChunkSize again, to kTrailer after
// the size 0, and back to kHead at the empty line.
size_t StreamFraming::Pass(std::string_view data) {
  if (refused()) return 0;
  size_t passed = 0;
  while (!refused() && passed < data.size()) {
    const std::string_view rest = data.substr(passed);
    size_t taken = 0;
    switch (state_) {
      case State::kHead: taken = Head(rest); break;
      case State::kLength: taken = Counted(rest, State::kHead); break;
      case State::kChunkSize: taken = ChunkSize(rest); break;
      case State::kChunkData: taken = Counted(rest, State::kChunkEnd); break;
      case State::kChunkEnd: taken = ChunkEnd(rest); break;
      case State::kTrailer: taken = Trailer(rest); break;
    }
    // The step waits or has refused; bytes taken by earlier steps still count as passed.
    if (taken == 0) break;
    passed += taken;
  }
  return passed;
}

size_t StreamFraming::Refuse(int status, const char* message) {
  status_ = status;
  message_ = message;
  return 0;
}

size_t StreamFraming::Head(std::string_view data) {
  // Empty lines before a request line are passed on; the library skips them.
  if (scanned_ == 0 && data.substr(0, 2) == kCrLf) return 2;
  // Worked out afresh on each call, as the first one may bring fewer than the five bytes compared.
  head_request_ = data.substr(0, 5) == "HEAD ";
  size_t end = std::string_view::npos;
  // scanned_ stays a valid index because a head waiting for its end has passed nothing on.
  // Resuming there saves rereading a slowly arriving head from its start.
  for (size_t i = scanned_; i < data.size() && end == std::string_view::npos; ++i) {
    const char c = data[i];
    const bool bare_lf = c == '\n' && (i == 0 || data[i - 1] != '\r');
    const bool bare_cr = c == '\r' && i + 1 < data.size() && data[i + 1] != '\n';
    if (bare_lf || bare_cr) return Refuse(kBareLineEnd.status, kBareLineEnd.message);
    if (c == '\n' && i >= 3 && data.substr(i - 3, 4) == "\r\n\r\n") end = i + 1;
  }
  if (end == std::string_view::npos) {
    if (data.size() > kMaxHeadBytes) return Refuse(431, "request head too large");
    // A CR at the end is looked at again with the byte after it.
    scanned_ = data.back() == '\r' ? data.size() - 1 : data.size();
    return 0;
  }
  // A whole head can arrive in one piece, so the limit is checked here as well; exactly 16384
  // bytes pass.
  if (end > kMaxHeadBytes) return Refuse(431, "request head too large");
  scanned_ = 0;
  Framing framing;
  if (Refusal r = ReadHead(data.substr(0, end - 2), &framing); r.status != 0) {
    return Refuse(r.status, r.message);
  }
  if (framing.chunked) {
    state_ = State::kChunkSize;
  } else if (framing.content_length > 0) {
    state_ = State::kLength;
    left_ = framing.content_length;
  }
  return end;
}

size_t StreamFraming::Counted(std::string_view data, State then) {
  // left_ is above zero here, since Head and ChunkSize enter these states only with a nonzero
  // count. At least one byte is therefore taken, and Pass does not mistake the result for waiting.
  const size_t taken = data.size() < left_ ? data.size() : static_cast<size_t>(left_);
  left_ -= taken;
  if (left_ == 0) state_ = then;
  return taken;
}

size_t StreamFraming::ChunkSize(std::string_view data) {
  bool bare = false;
  const size_t end = LineEnd(data, &bare);
  if (bare) return Refuse(kBareLineEnd.status, kBareLineEnd.message);
  if (end == std::string_view::npos) {
    return data.size() > kMaxLineBytes ? Refuse(400, "malformed chunk size") : 0;
  }
  const std::string_view line = data.substr(0, end);
  uint64_t size = 0;
  size_t digits = 0;
  // One digit beyond the limit is read so that a longer number shows as too many; 16 hex digits
  // still fit in 64 bits, so size cannot wrap.
  for (; digits < line.size() && digits <= kMaxChunkDigits; ++digits) {
    const char c = line[digits];
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) break;
    size = size * 16 + static_cast<uint64_t>(v);
  }
  // In 1a;x the digits give 1 * 16 + 10 = 26 and the extension is ;x. A space after the digits is
  // refused, as an extension must begin with a semicolon.
  const std::string_view extension = line.substr(digits);
  bool sound = digits > 0 && digits <= kMaxChunkDigits &&
               (extension.empty() || extension.front() == ';');
  for (unsigned char c : extension) sound = sound && !IsControl(c);
  if (!sound) return Refuse(400, "malformed chunk size");
  if (size == 0) {
    state_ = State::kTrailer;
  } else {
    state_ = State::kChunkData;
    left_ = size;
  }
  return end + 2;
}

size_t StreamFraming::ChunkEnd(std::string_view data) {
  // A lone CR may still become CRLF; any other single byte cannot.
  if (data.size() < 2) return data.front() == '\r' ? 0 : Refuse(400, "malformed chunk end");
  if (data.substr(0, 2) != kCrLf) return Refuse(400, "malformed chunk end");
  state_ = State::kChunkSize;
  return 2;
}

size_t StreamFraming::Trailer(std::string_view data) {
  bool bare = false;
  const size_t end = LineEnd(data, &bare);
  if (bare) return Refuse(kBareLineEnd.status, kBareLineEnd.message);
  if (end == std::string_view::npos) {
    return data.size() > kMaxLineBytes ? Refuse(400, "trailer line too long") : 0;
  }
  if (end == 0) {
    state_ = State::kHead;
    return 2;
  }
  HeaderField field;
  if (Refusal r = ReadField(data.substr(0, end), &field); r.status != 0) {
    return Refuse(r.status, r.message);
  }
  // ReadField leaves the name unchecked, so a trailer's name is judged here.
  if (!IsToken(field.name)) return Refuse(400, "malformed header name");
  return end + 2;
}

}  // namespace kova::host
