// The suite's shared host over plain HTTP (SharedHostTest) beside one over
// HTTPS with its own store, for suites that run each case over both:
//
//   class LooseFraming : public PlainAndTlsHostTest<LooseFraming> { ... };
//   for (raw::Transport t : kTransports) { auto c = Connect(t); ... }
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Certificates.h"
#include "Host.h"
#include "RawSocket.h"
#include "SharedHost.h"
#include "TempStore.h"

namespace kova::test {

inline constexpr raw::Transport kTransports[] = {raw::Transport::kPlain, raw::Transport::kTls};

template <typename Suite>
class PlainAndTlsHostTest : public SharedHostTest<Suite> {
 protected:
  using Base = SharedHostTest<Suite>;

  static void SetUpTestSuite() {
    Base::SetUpTestSuite();
    tls_store_ = std::make_unique<TempStore>();
    Certificates certs(tls_store_->dir());
    if (!certs.made) {
      ADD_FAILURE() << "openssl could not make the test certificates";
      return;
    }
    tls_host_ = std::make_unique<Host>(
        *tls_store_, std::vector<std::string>{"--tls-cert", certs.cert, "--tls-key", certs.key});
  }
  static void TearDownTestSuite() {
    tls_host_.reset();
    tls_store_.reset();
    Base::TearDownTestSuite();
  }

  static Host& HostOver(raw::Transport t) {
    return t == raw::Transport::kTls ? *tls_host_ : *Base::host_;
  }
  static std::unique_ptr<raw::Connection> Connect(raw::Transport t) {
    return std::make_unique<raw::Connection>(HostOver(t).port(), t);
  }

  inline static std::unique_ptr<TempStore> tls_store_;
  inline static std::unique_ptr<Host> tls_host_;
};

}  // namespace kova::test
