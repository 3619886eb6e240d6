// One client connection as the HTTP library sees it: the client's socket on
// one side, one end of a socket pair on the other, whose far end the library
// serves. Client bytes reach the library only once their framing is judged
// sound (StreamFraming); at the first unsound head the library's side is
// shut, its answers to the requests before are sent on, and then the host's
// own refusal (JSON, security headers), and the connection is closed. Over
// TLS the relay ends TLS itself, so the check and the library see plaintext.
// A
// closing connection is shut for writing and read off a little, so that
// closing does not reset it and lose the last answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "ConnectionCounts.h"
#include "Descriptor.h"
#include "StreamFraming.h"
#include "TlsSession.h"

namespace kova::host {

class Relay {
 public:
  using Clock = std::chrono::steady_clock;

  // `tls`, when given, is the session on `client`'s socket. `hold` counts
  // the connection until the relay ends.
  Relay(Descriptor client, Descriptor inner, std::unique_ptr<TlsSession> tls,
        ConnectionCounts::Hold hold);

  // Takes in the epoll `events` of the client's socket, or with `inner` of
  // the library's end, then moves what can be moved either way without waiting. Tries
  // no call that the events show would wait. False once the relay is over
  // and may be destroyed.
  bool Pump(Clock::time_point now, bool inner, uint32_t events);
  // True when the relay is over by time alone (its lingering close ran out).
  bool Expired(Clock::time_point now) const { return lingering_ && now >= linger_until_; }

  // The events to watch on the client's socket, or with `inner` on the
  // library's end: always input; output only while bytes wait for room, so
  // that a client taking its answer does not wake the loop for nothing.
  uint32_t Interest(bool inner) const;

  int client_fd() const { return client_.get(); }
  int inner_fd() const { return inner_.get(); }

 private:
  // Which way a call may move bytes now: set by an event, cleared when a
  // call would wait (edge-triggered events come only after that).
  struct Ready {
    bool in = true;
    bool out = true;
    bool hung_up = false;  // the end came: read on until it is seen
  };
  bool Handshake(bool* moved);
  ssize_t ReceiveClient(char* buf, size_t size);
  bool SendClient(bool* moved);
  bool ReadClient(Clock::time_point now, bool* moved);
  void WriteInner(bool* moved);
  void ReadInner(bool* moved);
  bool WriteClient(Clock::time_point now, bool* moved);

  Descriptor client_;
  Descriptor inner_;
  Ready client_ready_;
  Ready inner_ready_;
  // Destroyed before the socket it runs on.
  std::unique_ptr<TlsSession> tls_;
  ConnectionCounts::Hold hold_;
  StreamFraming framing_;
  std::string unjudged_;   // client bytes whose framing is not judged yet
  std::string to_inner_;   // judged bytes not yet taken by the library
  std::string to_client_;  // the library's bytes not yet taken by the client
  bool client_ended_ = false;  // the client sent its last byte
  bool inner_shut_ = false;    // the library was told no more bytes come
  bool inner_ended_ = false;   // the library sent its last byte
  bool refused_ = false;
  bool lingering_ = false;     // shut for writing, reading off what still comes
  Clock::time_point linger_until_;
  size_t read_off_ = 0;        // bytes read off and dropped
};

}  // namespace kova::host
