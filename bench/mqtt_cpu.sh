#!/usr/bin/env bash
# varno --headless at 820 frames per second, its CPU without and with --publish
# to a local Mosquitto (target at most 1.5 x), then the frames per second a
# collector gets end to end at full speed.
# Usage: bench/mqtt_cpu.sh [SECONDS] [FRAMES]   (release build in build/run)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/support/build.sh"

exec python3 "$root/bench/mqtt_cpu.py" --varno "$build/varno" --sim "$build/varno-sim" \
  --seconds "${1:-30}" --frames "${2:-500000}"
