#!/usr/bin/env bash
# Builds the WAV loader's fuzz target with clang's libFuzzer and the address and
# undefined-behaviour sanitizers, then fuzzes it from the committed corpus.
#   tests/audio/fuzz/run_wav_fuzz.sh [build-dir] [libFuzzer options...]
# e.g. run_wav_fuzz.sh build-fuzz -runs=10000000
# New inputs go to build-dir/wav_corpus (the committed seeds are only read).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${1:-build-fuzz}
shift || true
mkdir -p "$build/wav_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" "$here/wav_fuzz_target.cpp" "$root/src/audio/wav.cpp" "$root/src/audio/mixer.cpp" \
  "$root/src/platform/paths.cpp" -o "$build/wav_fuzz"
"$build/wav_fuzz" -rss_limit_mb=2048 -malloc_limit_mb=8 -max_len=4096 -artifact_prefix="$build/" "$@" "$build/wav_corpus" "$here/wav_corpus"
