#!/usr/bin/env bash
# Installs what the tests need, builds twice (plain, and with AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs every test in both builds; then
# replays the fuzzers' seed corpora and fuzzes each target for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

# libnss-extrausers: the getent test reads the NSS export through it.
# systemd: systemd-analyze for the unit check; dpkg-dev: dpkg-shlibdeps for the package.
# postgresql: the suites run again on a cluster of their own (tests/pg/cluster.sh).
scripts/deps.sh --test clang-14 libclang-rt-14-dev slapd ldap-utils openssl libnss-extrausers \
  systemd dpkg-dev iproute2 postgresql
# The browser test drives Debian's chromium with the npm package playwright-core.
# Without chromium it is reported as skipped; every other test still runs.
scripts/deps.sh --test chromium || echo "chromium could not be installed: the browser test will be skipped"
command -v npm >/dev/null || scripts/deps.sh --test nodejs npm
(cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)

scripts/build.sh build -DKOVA_BUILD_TESTS=ON -DKOVA_BUILD_BENCH=ON
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
scripts/build.sh build-asan -DKOVA_SANITIZE=ON -DKOVA_BUILD_TESTS=ON -DKOVA_BUILD_BENCH=OFF
ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 900

# libFuzzer (clang, ASan + UBSan): replay the seed corpora, fuzz each target 60 s.
scripts/fuzz.sh
