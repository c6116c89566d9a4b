#!/usr/bin/env python3
"""VARNO's CPU use with the tag inventory's window open against closed.

Drives the real program as the end-to-end test does (a virtual display of its
own, synthetic clicks and keys): TCP/IP to the simulator streaming 820 frames
per second from 40 tags, logging on, the chart drawing every frame. Measures
the program's CPU time from /proc/<pid>/stat (utime + stime) over three equal
phases: the inventory closed, open (F2, as the operator opens it), closed again
(its close box); the open phase is compared with the mean of the closed ones.

Usage: inventory_cpu.py --varno PATH --sim PATH --source DIR [--seconds 20] [--rate 820] [--tags 40]
                        [--screenshot FILE]
Exit status 1 when the open table costs more than 1 % of one core over the closed one.
"""

import argparse
import os
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(here, "support"))
import desktop  # noqa: E402
from process_figures import cpu_seconds  # noqa: E402

TARGET_EXTRA_PERCENT = 1.0
TAGS_TITLE = "VARNO - Tags"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--varno", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--rate", type=float, default=820)
    parser.add_argument("--tags", type=int, default=40)
    parser.add_argument("--screenshot", help="a PPM picture of the inventory's window, taken while it is open")
    args = parser.parse_args()

    with desktop.Session(args.varno, args.sim, args.source) as s:
        s.start_display()
        port = s.start_sim(["--rate", args.rate, "--tags", args.tags, "--quiet"])
        varno = s.start_varno()
        main_window = s.find_window(desktop.MAIN_TITLE)
        s.choose_tcp_ip(main_window, port)
        log = s.start_logging(main_window)
        s.open_link(main_window)
        s.wait_for(lambda: desktop.line_count(log) > args.rate, 60, "a second's worth of frames in the log")

        def measure():
            cpu0, lines0, t0 = cpu_seconds(varno.pid), desktop.line_count(log), time.monotonic()
            time.sleep(args.seconds)
            s.check_alive()
            cpu1, lines1, t1 = cpu_seconds(varno.pid), desktop.line_count(log), time.monotonic()
            return 100.0 * (cpu1 - cpu0) / (t1 - t0), (lines1 - lines0) / (t1 - t0)

        closed1, logged1 = measure()
        s.focus(main_window)
        s.xdo("key", "F2")
        tags = s.find_window(TAGS_TITLE, 30)
        time.sleep(1)  # its first rows drawn
        opened, logged2 = measure()
        if args.screenshot:
            s.screenshot(tags, args.screenshot)
        desktop.request_close(s.display, tags)
        s.wait_window_gone(TAGS_TITLE)
        closed2, logged3 = measure()

        status = s.close_window(main_window)
        if status != 0:
            raise desktop.Failure(f"VARNO ended with status {status}")

    closed = (closed1 + closed2) / 2
    extra = opened - closed
    verdict = "within" if extra <= TARGET_EXTRA_PERCENT else "ABOVE"
    print(f"VARNO at {args.rate:g} frames/s from {args.tags} tags, chart and logging on, "
          f"{args.seconds:g} s per phase:")
    print(f"  inventory closed   {closed1:.2f} % of one core ({logged1:.0f} frames/s logged)")
    print(f"  inventory open     {opened:.2f} % of one core ({logged2:.0f} frames/s logged)")
    print(f"  inventory closed   {closed2:.2f} % of one core ({logged3:.0f} frames/s logged)")
    print(f"  open less closed   {extra:+.2f} % of one core ({verdict} the +{TARGET_EXTRA_PERCENT:g} % target)")
    if min(logged1, logged2, logged3) < 0.95 * args.rate:
        print("  the log fell behind the stream: the figures do not hold for this rate", file=sys.stderr)
        return 1
    return 0 if extra <= TARGET_EXTRA_PERCENT else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except desktop.Failure as e:
        print(f"bench: FAILED: {e}", file=sys.stderr)
        sys.exit(2)
