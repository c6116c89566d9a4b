#!/usr/bin/env bash
# varno --headless against the reader simulator on loopback: frames logged per
# second at full speed (target at least 200,000) with its memory at each
# quarter, then its CPU use at 820 frames per second beside the same figure
# for a bare receive loop (the machine's own floor for one wake-up per frame),
# and their ratio (target at most 1.25).
# Usage: bench/headless.sh [FRAMES] [SECONDS]   (release build in build/run)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/support/build.sh"
c++ -std=c++20 -O2 -Wall -Wextra -o "$build/bare_receiver" "$root/bench/support/bare_receiver.cpp"

exec python3 "$root/bench/headless.py" --varno "$build/varno" --sim "$build/varno-sim" \
  --bare "$build/bare_receiver" \
  --frames "${1:-2000000}" --seconds "${2:-30}"
