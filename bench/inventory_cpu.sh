#!/usr/bin/env bash
# VARNO's CPU use (percentage of one core) against the simulator at 820 frames
# per second from 40 tags, chart and logging on, with the tag inventory's window
# open against closed, on a virtual display of its own.
# Target: the open table costs at most 1 % of one core more.
# Usage: bench/inventory_cpu.sh [SECONDS per phase] [--screenshot FILE]   (release build in build/run)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=20
if [ $# -ge 1 ] && [ "${1#--}" = "$1" ]; then
  seconds=$1
  shift
fi
. "$root/bench/support/build.sh"

exec python3 "$root/bench/inventory_cpu.py" --varno "$build/varno" --sim "$build/varno-sim" --source "$root" \
  --rate 820 --tags 40 --seconds "$seconds" "$@"
