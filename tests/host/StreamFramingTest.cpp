// Strict framing of a connection's raw bytes: every sound request passes
// whole, however the bytes are split into reads, and the first unsound head
// or chunk stops everything from itself on.
#include <gtest/gtest.h>

#include <string>

#include "server/StreamFraming.h"

namespace kova::host {
namespace {

// Drives StreamFraming with streams built from a sound part and an unsound tail, and expects the
// count of passed bytes to end exactly where the tail begins. Feed plays the relay: it holds back
// what has not passed and offers it again with the next read. Each table row runs at three read
// sizes, with a new framing for each, because a refusal stays in the object. Two plain tests then
// look at that lasting state: what a refused framing still passes, and whether it knows that the
// refused request was a HEAD.
struct StreamCase {
  const char* name;
  std::string sound;   // requests that pass whole
  std::string unsound; // what follows them; empty when all is sound
  int status;          // the refusal's status, 0 when none
};

// Feeds `bytes` in reads of `step` bytes, as the relay does; returns the
// bytes passed on.
size_t Feed(StreamFraming* framing, const std::string& bytes, size_t step) {
  // Pass gets all the bytes held back so far, not just the newest read, and returns how many
  // leading ones may go on. Only those are erased, so a line cut in two by a read is seen whole
  // the next time.
  std::string pending;
  size_t passed = 0;
  // substr shortens the last read to what is left. A step of 0 would never advance.
  for (size_t at = 0; at < bytes.size(); at += step) {
    pending += bytes.substr(at, step);
    const size_t n = framing->Pass(pending);
    passed += n;
    pending.erase(0, n);
  }
  return passed;
}

class Stream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Stream, PassesTheSoundRequestsAndStopsAtTheFirstFault) {
  const StreamCase& c = GetParam();
  // Single bytes put a read boundary inside every CRLF and chunk size, and the last step hands
  // over the whole stream at once. That step is the stream's length, so a case needs at least one
  // byte.
  for (size_t step : {size_t{1}, size_t{7}, c.sound.size() + c.unsound.size()}) {
    SCOPED_TRACE("reads of " + std::to_string(step));
    StreamFraming framing;
    EXPECT_EQ(Feed(&framing, c.sound + c.unsound, step), c.sound.size());
    // message() can be null, and a null char pointer must not be streamed, hence the empty text
    // instead.
    EXPECT_EQ(framing.status(), c.status) << (framing.message() ? framing.message() : "");
  }
}

const std::string kGet = "GET /healthz HTTP/1.1\r\nHost: a\r\n\r\n";
const std::string kPost = "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\n\r\n{}";
// The body uses forms a strict parser must still take: a chunk extension, a size with a leading
// zero (01 is one byte) and a trailer field.
const std::string kChunked = "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "1;name=value\r\n{\r\n01\r\n}\r\n0\r\nX-Trailer: t\r\n\r\n";
// Ends right after the head, so a case can count the head as sound and let the fault begin in the
// first chunk.
const std::string kChunkedHead = "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n";

// The sound part may end inside a request, since bytes pass before their request is complete. In
// ChunkDataTooLong the size line promises one byte, so the head, "1\r\n" and "{" pass, and the
// refusal falls on the "}" standing where CRLF must be. In TrailerFolded the first trailer line
// has already passed when its continuation is refused.
INSTANTIATE_TEST_SUITE_P(Streams, Stream, ::testing::Values(
    StreamCase{"OneGet", kGet, "", 0},
    StreamCase{"PipelinedKinds", kGet + kPost + kChunked + kGet, "", 0},
    StreamCase{"EmptyLineFirst", "\r\n" + kGet, "", 0},
    StreamCase{"HttpOneZero", "GET / HTTP/1.0\r\n\r\n", "", 0},
    StreamCase{"ObsTextInValue", "GET / HTTP/1.1\r\nHost: a\r\nX: \xC3\xA9\t1\r\n\r\n", "", 0},
    StreamCase{"BareLineFeed", kGet, "GET / HTTP/1.1\nHost: a\n\n", 400},
    StreamCase{"BareLineFeedAtTheEnd", kPost, "GET / HTTP/1.1\r\nHost: a\r\n\n", 400},
    StreamCase{"BareCarriageReturn", kGet, "GET / HTTP/1.1\rHost: a\r\n\r\n", 400},
    StreamCase{"CarriageReturnInValue", kGet, "GET / HTTP/1.1\r\nHost: a\r\nX: a\rb\r\n\r\n", 400},
    StreamCase{"FoldedLine", kChunked, "GET / HTTP/1.1\r\nHost: a\r\nX: a\r\n\tb\r\n\r\n", 400},
    StreamCase{"ControlByteInValue", "", "GET / HTTP/1.1\r\nHost: a\r\nX: a\x01\r\n\r\n", 400},
    StreamCase{"NoColon", "", "GET / HTTP/1.1\r\nHost: a\r\nX\r\n\r\n", 400},
    StreamCase{"NoTarget", "", "GET HTTP/1.1\r\nHost: a\r\n\r\n", 400},
    StreamCase{"ControlInTarget", "", "GET /\x7f HTTP/1.1\r\nHost: a\r\n\r\n", 400},
    StreamCase{"LowerCaseVersion", "", "GET / http/1.1\r\nHost: a\r\n\r\n", 400},
    StreamCase{"VersionTwo", "", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", 505},
    StreamCase{"PlusLength", kGet, "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: +2\r\n\r\n{}", 400},
    StreamCase{"NoHost", "", "GET / HTTP/1.1\r\n\r\n", 400},
    StreamCase{"HeadTooLarge", "", "GET / HTTP/1.1\r\nX: " + std::string(17000, 'a') + "\r\n\r\n", 431},
    StreamCase{"ChunkSizeNotHex", kChunkedHead, "g\r\n", 400},
    StreamCase{"ChunkSizeSpace", kChunkedHead, " 1\r\n", 400},
    StreamCase{"ChunkSizeTooLong", kChunkedHead, std::string(16, '1') + "\r\n", 400},
    StreamCase{"ChunkSizeBareLineFeed", kChunkedHead, "1\n{\r\n0\r\n\r\n", 400},
    StreamCase{"ChunkDataTooLong", kChunkedHead + "1\r\n{", "}\r\n0\r\n\r\n", 400},
    StreamCase{"TrailerFolded", kChunkedHead + "0\r\nX: a\r\n", " b\r\n\r\n", 400},
    StreamCase{"TrailerBareLineFeed", kChunkedHead + "0\r\n", "X: a\n\r\n", 400}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Stream, NothingPassesAfterARefusal) {
  StreamFraming framing;
  EXPECT_EQ(framing.Pass("GET / HTTP/1.1\nHost: a\n\n"), 0u);
  EXPECT_TRUE(framing.refused());
  // A new framing passes kGet whole, as OneGet shows, so the 0 here comes from the earlier refusal
  // alone.
  EXPECT_EQ(framing.Pass(kGet), 0u);
}

TEST(Stream, ARefusedHeadRequestIsKnownAsOne) {
  for (const std::string method : {"HEAD", "GET"}) {
    StreamFraming framing;
    // Both requests are refused and differ only in the method, so refused_head() can only be
    // telling the methods apart. It matters because an HTTP answer to HEAD carries no body.
    framing.Pass(method + " / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\n\r\nx");
    EXPECT_TRUE(framing.refused());
    EXPECT_EQ(framing.refused_head(), method == "HEAD");
  }
}

}  // namespace
}  // namespace kova::host
