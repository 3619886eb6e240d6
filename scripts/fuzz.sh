#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build-fuzz/,
# replays each target's seed corpus, then fuzzes each for FUZZ_SECONDS
# (default 60). Any crash, leak, undefined behaviour or timeout fails the run;
# the input that found it is kept under build-fuzz/findings/.
# Usage: scripts/fuzz.sh [target ...]   (default: every target)
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${FUZZ_BUILD_DIR:-build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(api_request_fuzzer http_request_fuzzer import_json_fuzzer)

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DKOVA_FUZZ=ON -DKOVA_BUILD_TESTS=OFF -DKOVA_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
mkdir -p "$dir/findings"
for t in "${targets[@]}"; do
  name="${t%_fuzzer}"
  corpus="tests/fuzz/corpus/$name"
  dict=()
  [ -f "tests/fuzz/$name.dict" ] && dict=("-dict=tests/fuzz/$name.dict")
  echo "== $t: replaying $corpus"
  "$dir/bin/$t" -runs=0 "${dict[@]}" -artifact_prefix="$dir/findings/$name-" "$corpus"
  echo "== $t: fuzzing for ${seconds} s"
  # New inputs go to a scratch folder: the repository's corpus stays small.
  work="$dir/corpus-$name"
  mkdir -p "$work"
  "$dir/bin/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=8192 \
    -print_final_stats=1 "${dict[@]}" -artifact_prefix="$dir/findings/$name-" "$work" "$corpus"
done
