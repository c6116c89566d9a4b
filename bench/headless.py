#!/usr/bin/env python3
"""varno --headless against the reader simulator on loopback, as a service runs it.

Full speed: the simulator sends FRAMES frames as fast as they are taken; prints
the frames logged per second (wall clock and per CPU second of the logger, all
its threads) and the logger's resident memory at each quarter of the run
(target: at least 200,000 frames per second, memory flat).

At a reader's pace: 820 frames per second for SECONDS; prints the logger's CPU
use, that of a bare receive loop over the same stream (wait on the socket and
a stop descriptor, receive, nothing else), and their ratio (target: at most
1.25). The two take turns, ROUNDS each, so that both meet the same drift of
the machine. Every frame must be read when it comes to keep its own time, and what
one wake-up per frame costs depends on the machine, a virtual one most of all:
the bare loop measured in the same run is that floor, and the logger is
judged against it.

Usage: headless.py --varno PATH --sim PATH --bare PATH [--frames 2000000] [--seconds 30] [--rounds 3]
Exit status 1 when a target is missed, 2 when the run itself failed.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from process_figures import Failure, Logger, cpu_seconds, rss_kib, simulator  # noqa: E402

TARGET_FPS = 200_000
TARGET_RATIO = 1.25


def full_speed(args, folder):
    sim, where = simulator(args.sim, ["--rate", "0", "--count", str(args.frames), "--hold"])
    logger = Logger(args.varno, ["--tcp", where, "--log-dir", folder])
    try:
        logger.wait_for("connected", 30)
        t0, cpu0 = time.monotonic(), cpu_seconds(logger.p.pid)
        quarters, rss = [args.frames * q // 4 for q in (1, 2, 3, 4)], []
        while True:
            n = logger.frames()
            while quarters and n >= quarters[0]:
                quarters.pop(0)
                rss.append(rss_kib(logger.p.pid))
            if n >= args.frames:
                break
            time.sleep(0.1)
        t1, cpu1 = time.monotonic(), cpu_seconds(logger.p.pid)
        logger.stop()
    finally:
        sim.kill()
        sim.wait()
    seconds = t1 - t0
    cpu = cpu1 - cpu0
    fps = args.frames / seconds
    verdict = "within" if fps >= TARGET_FPS else "BELOW"
    print(f"varno --headless, {args.frames} frames from a loopback server at full speed:")
    print(f"  logged     {fps:,.0f} frames/s ({verdict} the {TARGET_FPS:,} target), "
          f"{args.frames / cpu:,.0f} frames per CPU second (all threads)")
    print(f"  RSS        {' → '.join(f'{r / 1024:.1f}' for r in rss)} MiB at each quarter")
    return fps >= TARGET_FPS


def logger_round(args, folder, seconds):
    """varno --headless at 820 frames/s: CPU seconds, elapsed seconds, frames logged, RSS."""
    sim, where = simulator(args.sim, ["--rate", "820"])
    logger = Logger(args.varno, ["--tcp", where, "--log-dir", folder])
    try:
        logger.wait_for("connected", 30)
        time.sleep(2)  # settled
        n0, t0, cpu0 = logger.frames(), time.monotonic(), cpu_seconds(logger.p.pid)
        time.sleep(seconds)
        n1, t1, cpu1 = logger.frames(), time.monotonic(), cpu_seconds(logger.p.pid)
        rss = rss_kib(logger.p.pid)
        logger.stop()
    finally:
        sim.kill()
        sim.wait()
    return cpu1 - cpu0, t1 - t0, n1 - n0, rss


def bare_round(args, seconds):
    """The bare receive loop at 820 frames/s: CPU seconds, elapsed seconds."""
    sim, where = simulator(args.sim, ["--rate", "820"])
    bare = subprocess.Popen([args.bare, where], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    try:
        time.sleep(2)
        t0, cpu0 = time.monotonic(), cpu_seconds(bare.pid)
        time.sleep(seconds)
        t1, cpu1 = time.monotonic(), cpu_seconds(bare.pid)
        if bare.poll() is not None:
            raise Failure(f"the bare receiver ended with status {bare.returncode}")
    finally:
        bare.kill()
        bare.wait()
        sim.kill()
        sim.wait()
    return cpu1 - cpu0, t1 - t0


def reader_pace(args, folder):
    """Both at a reader's pace, in turns (logger, bare, bare, logger, ...): what a
    wake-up costs on a virtual machine drifts by tens of percent within a minute,
    and taking turns gives both the same drift. Returns both in % of one core."""
    seconds = args.seconds / args.rounds
    logger_cpu = logger_time = frames = bare_cpu = bare_time = 0.0
    rss = 0
    for r in range(args.rounds):
        for turn in ("logger", "bare") if r % 2 == 0 else ("bare", "logger"):
            if turn == "logger":
                cpu, elapsed, n, rss = logger_round(args, folder, seconds)
                logger_cpu, logger_time, frames = logger_cpu + cpu, logger_time + elapsed, frames + n
            else:
                cpu, elapsed = bare_round(args, seconds)
                bare_cpu, bare_time = bare_cpu + cpu, bare_time + elapsed
    percent = 100.0 * logger_cpu / logger_time
    floor = 100.0 * bare_cpu / bare_time
    print(f"varno --headless at 820 frames/s for {logger_time:.1f} s, in {args.rounds} turns "
          f"with a bare receive loop over the same stream:")
    print(f"  CPU        {percent:.2f} % of one core")
    print(f"  logged     {frames / logger_time:.0f} frames/s; RSS {rss / 1024:.1f} MiB")
    print(f"  floor      {floor:.2f} % of one core for the bare receive loop "
          f"(one wake-up per frame on this machine)")
    return percent, floor


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--varno", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--bare", required=True, help="the bare receive loop, the machine's floor")
    parser.add_argument("--frames", type=int, default=2_000_000)
    parser.add_argument("--seconds", type=float, default=30, help="at a reader's pace, for each of the two")
    parser.add_argument("--rounds", type=int, default=3, help="turns each takes at a reader's pace")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="varno-headless-bench-") as folder:
        fast = full_speed(args, os.path.join(folder))
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        logger, floor = reader_pace(args, folder)
    # A floor of no tick at all (a very short run) gives no ratio worth reading.
    ratio = logger / floor if floor > 0 else float("inf")
    verdict = "within" if ratio <= TARGET_RATIO else "ABOVE"
    print(f"  ratio      {ratio:.2f} of the bare loop's CPU ({verdict} the {TARGET_RATIO:g} target)")
    return 0 if fast and ratio <= TARGET_RATIO else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (Failure, subprocess.TimeoutExpired) as e:
        print(f"bench: FAILED: {e}", file=sys.stderr)
        sys.exit(2)
