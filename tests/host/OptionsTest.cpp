// The host's command line: what is required, and which values are refused.
#include <gtest/gtest.h>

#include "server/Options.h"

namespace kova::host {
namespace {

// A command line that parses as it stands, so a refusal of With(...) comes from the added words
// alone.
const std::vector<std::string> kRequired{"--module", "m.so", "--store", "s.db", "--root", "r",
                                         "--token-file", "t"};

// The extras go last, so With({"--threads"}) ends in an option with no value after it.
std::vector<std::string> With(std::vector<std::string> extra) {
  std::vector<std::string> args = kRequired;
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(HostOptions, DefaultsAndValues) {
  HostOptions o;
  std::string error;
  ASSERT_TRUE(ParseOptions(kRequired, &o, &error)) << error;
  EXPECT_EQ(o.listen_host, "127.0.0.1");
  EXPECT_EQ(o.listen_port, 8080);
  EXPECT_EQ(o.lock_wait_ms, 5000);
  EXPECT_EQ(o.threads, 16);

  ASSERT_TRUE(ParseOptions(With({"--module", "n.so", "--listen", "127.0.0.1:9001",
                                 "--lock-wait-ms", "0", "--threads", "4"}), &o, &error))
      << error;
  // The list keeps command line order, and m.so is there once although o already held it from the
  // first parse: each parse starts afresh.
  EXPECT_EQ(o.modules, (std::vector<std::string>{"m.so", "n.so"}));
  EXPECT_EQ(o.listen_port, 9001);
  // Zero is a valid wait, while zero threads are refused in the table further down.
  EXPECT_EQ(o.lock_wait_ms, 0);
  EXPECT_EQ(o.threads, 4);
  // The brackets keep the colons of an IPv6 address apart from the one before the port, and are
  // dropped from listen_host.
  ASSERT_TRUE(ParseOptions(With({"--listen", "[::1]:9002"}), &o, &error));
  EXPECT_EQ(o.listen_host, "::1");
  EXPECT_FALSE(o.create_store || o.access_log || o.help || o.version);
  ASSERT_TRUE(ParseOptions(With({"--create-store", "--access-log"}), &o, &error)) << error;
  EXPECT_TRUE(o.create_store && o.access_log);

  // Without --module the host serves the installed module (main fills it in).
  ASSERT_TRUE(ParseOptions({"--store", "s.db", "--root", "r", "--token-file", "t"}, &o, &error))
      << error;
  // The earlier parses left modules in o, so an empty list shows again that nothing is carried
  // over.
  EXPECT_TRUE(o.modules.empty());
  // --help and --version need nothing else.
  ASSERT_TRUE(ParseOptions({"--help"}, &o, &error));
  EXPECT_TRUE(o.help);
  ASSERT_TRUE(ParseOptions({"--version"}, &o, &error));
  EXPECT_TRUE(o.version);
}

TEST(HostOptions, ConnectionLimitsHostsAndTls) {
  HostOptions o;
  std::string error;
  ASSERT_TRUE(ParseOptions(kRequired, &o, &error)) << error;
  EXPECT_EQ(o.max_connections, 1024);
  EXPECT_EQ(o.max_per_address, 64);
  EXPECT_TRUE(o.allowed_hosts.empty());
  EXPECT_TRUE(o.tls_cert.empty());
  EXPECT_FALSE(o.insecure_listen);

  // The certificate and the key are given together because either one alone is refused.
  ASSERT_TRUE(ParseOptions(With({"--max-connections", "10", "--max-per-address", "2",
                                 "--allowed-host", "nas.example", "--allowed-host", "10.0.0.5",
                                 "--tls-cert", "c.pem", "--tls-key", "k.pem",
                                 "--insecure-listen"}), &o, &error))
      << error;
  EXPECT_EQ(o.max_connections, 10);
  EXPECT_EQ(o.max_per_address, 2);
  // --allowed-host may be repeated; the names are kept in the order given.
  EXPECT_EQ(o.allowed_hosts, (std::vector<std::string>{"nas.example", "10.0.0.5"}));
  EXPECT_EQ(o.tls_cert, "c.pem");
  EXPECT_EQ(o.tls_key, "k.pem");
  EXPECT_TRUE(o.insecure_listen);
}

TEST(HostOptions, RefusalsNameTheProblem) {
  // Ports 0 and 65536 lie just outside the range 1 to 65535. Numbers must be digits to the end: 8o
  // is not read as 8, nor 1e3 as 1 or 1000. An allowed host is a bare name, without a port or a
  // space. A switch takes no =value, and --help lifts the required options but does not excuse an
  // unknown one.
  const std::vector<std::vector<std::string>> bad{
      {"--module", "m.so", "--root", "r", "--token-file", "t"},  // no store
      {"--module", "m.so", "--store", "s.db", "--token-file", "t"},  // no root
      {"--module", "m.so", "--store", "s.db", "--root", "r"},  // no token file
      With({"--listen", "127.0.0.1"}), With({"--listen", "127.0.0.1:0"}),
      With({"--listen", "127.0.0.1:65536"}), With({"--listen", ":80"}),
      With({"--listen", "127.0.0.1:8o"}), With({"--lock-wait-ms", "-1"}),
      With({"--lock-wait-ms", "1e3"}), With({"--threads", "0"}), With({"--threads"}),
      With({"--max-connections", "0"}), With({"--max-per-address", "-1"}),
      With({"--allowed-host", ""}), With({"--allowed-host", "a b"}),
      With({"--allowed-host", "evil.example:80"}), With({"--tls-cert", "c.pem"}),
      With({"--tls-key", "k.pem"}),
      With({"--verbose"}), With({"extra"}), With({"--create-store=yes"}), {"--help", "--frob"},
      // The benchmark floor is a module of bench/ now, not a host option.
      With({"--bench-floor"})};
  for (const auto& args : bad) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // Fresh for each case, so the message checked below can't be left over from the one before.
    HostOptions o;
    std::string error;
    EXPECT_FALSE(ParseOptions(args, &o, &error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace kova::host
