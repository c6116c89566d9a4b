#!/usr/bin/env python3
"""varno --headless with and without --publish, against a Mosquitto of its own on a loopback port.

At a reader's pace: the simulator at 820 frames per second for SECONDS, the logger's CPU use
without publishing, then with --publish to the broker; prints both and their ratio (target: at
most 1.5 x).

End to end at full speed: FRAMES frames from the simulator as fast as they are taken, logged and
published by one varno --headless and logged again by a collector (varno --headless --mqtt);
prints the frames per second reaching the collector's log.

Usage: mqtt_cpu.py --varno PATH --sim PATH [--seconds 30] [--frames 500000]
Exit status 1 when a target is missed, 2 when the run itself failed.
"""

import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from process_figures import Failure, Logger, cpu_seconds, simulator  # noqa: E402

TARGET_RATIO = 1.5


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Broker:
    def __init__(self, folder):
        self.port = free_port()
        conf = os.path.join(folder, "mosquitto.conf")
        with open(conf, "w") as f:
            f.write(f"listener {self.port} 127.0.0.1\nallow_anonymous true\nmax_queued_messages 100000\n"
                    f"log_dest none\n" + ("user root\n" if os.geteuid() == 0 else ""))
        self.p = subprocess.Popen(["/usr/sbin/mosquitto", "-c", conf], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 10
        while time.monotonic() < end:
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.2).close()
                return
            except OSError:
                time.sleep(0.05)
        raise Failure("the broker did not start")

    def url(self):
        return f"mqtt://127.0.0.1:{self.port}"

    def stop(self):
        self.p.terminate()
        self.p.wait(10)


def paced_cpu(args, folder, publish):
    """The logger's CPU use at 820 frames/s, in % of one core."""
    sim, where = simulator(args.sim, ["--rate", "820"])
    logs = tempfile.mkdtemp(dir=folder)
    extra = ["--name", "bench", "--publish", publish] if publish else []
    logger = Logger(args.varno, ["--tcp", where, "--log-dir", logs] + extra)
    try:
        if publish:
            logger.wait_for("published-connected", 30)
        logger.wait_for("connected", 30)
        time.sleep(2)
        t0, cpu0 = time.monotonic(), cpu_seconds(logger.p.pid)
        time.sleep(args.seconds)
        t1, cpu1 = time.monotonic(), cpu_seconds(logger.p.pid)
        logger.stop()
    finally:
        logger.kill()
        sim.kill()
        sim.wait()
    return 100.0 * (cpu1 - cpu0) / (t1 - t0)


def end_to_end(args, folder, broker):
    collector = Logger(args.varno, ["--mqtt", broker.url() + "/fast", "--log-dir", tempfile.mkdtemp(dir=folder)])
    collector.wait_for("connected", 30)
    sim, where = simulator(args.sim, ["--rate", "0", "--count", str(args.frames), "--hold"])
    publisher = Logger(args.varno, ["--tcp", where, "--name", "fast", "--publish", broker.url(),
                                    "--log-dir", tempfile.mkdtemp(dir=folder)])
    try:
        publisher.wait_for("connected", 30)
        t0 = time.monotonic()
        while collector.frames() < args.frames:
            if time.monotonic() - t0 > 300:
                raise Failure("the collector did not get every frame within 300 s")
            time.sleep(0.2)
        t1 = time.monotonic()
        publisher.stop()
        collector.stop()
    finally:
        publisher.kill()
        collector.kill()
        sim.kill()
        sim.wait()
    return args.frames / (t1 - t0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--varno", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--frames", type=int, default=500_000)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="varno-mqtt-bench-") as folder:
        broker = Broker(folder)
        try:
            plain = paced_cpu(args, folder, None)
            published = paced_cpu(args, folder, broker.url())
            fps = end_to_end(args, folder, broker)
        finally:
            broker.stop()
    ratio = published / plain if plain > 0 else float("inf")
    verdict = "within" if ratio <= TARGET_RATIO else "ABOVE"
    print(f"varno --headless at 820 frames/s for {args.seconds:g} s:")
    print(f"  CPU        {plain:.2f} % of one core logging only, {published:.2f} % logging and publishing: "
          f"{ratio:.2f} x ({verdict} the {TARGET_RATIO:g} x target)")
    print(f"end to end, simulator → varno --headless --publish → broker → varno --headless --mqtt:")
    print(f"  {args.frames} frames at full speed: {fps:,.0f} frames/s reached the collector's log")
    return 0 if ratio <= TARGET_RATIO else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print(f"mqtt_cpu: {failure}", file=sys.stderr)
        sys.exit(2)
