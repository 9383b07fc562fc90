#!/usr/bin/env bash
# Builds the ZMODEM header fuzz target with clang's libFuzzer (plus address
# and undefined-behaviour sanitizers) and runs it.
#   scripts/fuzz_zmodem.sh [SECONDS] [BUILD_DIR]
# A short run (default 10 s) is part of the test suite; give more seconds by
# hand. Findings are written to BUILD_DIR/zmodem-fuzz/ and fail the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
out=${2:-build}/zmodem-fuzz
mkdir -p "$out/corpus"
cxx=${CLANGXX:-clang++}
srcs=(tests/fuzz/zmodem_header_fuzz.cpp src/zmodem/*.cpp src/serial/*.cpp src/platform/*.cpp)
bin="$out/zmodem_header_fuzz"
newest=$(ls -t "${srcs[@]}" src/zmodem/*.h src/serial/*.h src/platform/*.h | head -1)
if [ ! -x "$bin" ] || [ "$newest" -nt "$bin" ]; then
  "$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Isrc -I. "${srcs[@]}" -pthread -o "$bin"
fi
# Seeds: a hex header, a binary CRC-32 header, a cancel.
printf '**\030B0100000023be50\r\212\021' > "$out/corpus/seed_hex"
printf '*\030C\012\000\004\000\000\347\221\155\153' > "$out/corpus/seed_bin32"
printf '\030\030\030\030\030\030\030\030\010\010' > "$out/corpus/seed_cancel"
"$bin" -max_total_time="$seconds" -max_len=4000 -timeout=10 \
  -artifact_prefix="$out/" "$out/corpus" 2>"$out/fuzz.log" || { tail -40 "$out/fuzz.log"; exit 1; }
tail -3 "$out/fuzz.log"
