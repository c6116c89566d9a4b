"""What the benchmark scripts measure of a running process, and the processes they run.

A script measures the programs it starts from the outside, as an operator's
tools would: CPU time and memory from /proc, and for varno --headless, the
events it reports on standard error (its status lines on SIGUSR1). The
simulator is started on a free loopback port and its first line says where.
"""

import os
import re
import select
import signal
import subprocess
import time


class Failure(Exception):
    """The run itself failed: its figures would mean nothing."""


def cpu_seconds(pid):
    """CPU time of the process, all its live threads, to the nanosecond (the scheduler's
    own count in /proc/<pid>/task/*/schedstat); clock ticks of /proc/<pid>/stat where
    the kernel keeps no such count. At a reader's pace a process uses about a hundred
    ticks a minute: a tick's rounding alone would move its figure by a percent."""
    total, counted = 0, False
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        tasks = []
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
                counted = True
        except (FileNotFoundError, ProcessLookupError, ValueError, IndexError):
            continue  # a thread that ended in between
    if counted:
        return total / 1e9
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def status_number(path, key):
    """The number after `key:` in a /proc status file, None when it has none."""
    with open(path) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return None


def rss_kib(pid):
    """Resident memory now (VmRSS), 0 when the process has none."""
    return status_number(f"/proc/{pid}/status", "VmRSS") or 0


def peak_rss_kib(pid):
    """Peak resident memory (VmHWM)."""
    peak = status_number(f"/proc/{pid}/status", "VmHWM")
    if peak is None:
        raise Failure("no VmHWM in /proc/<pid>/status")
    return peak


def simulator(sim, options):
    """varno-sim listening on a free loopback port; the process and its address."""
    p = subprocess.Popen([sim, "--listen", "127.0.0.1:0", "--quiet"] + options, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    where = p.stdout.readline().decode().strip()
    if not where.startswith("127."):
        raise Failure(f"the simulator printed {where!r}")
    return p, where


class Logger:
    """varno --headless, its standard error read line by line."""

    def __init__(self, varno, args):
        self.p = subprocess.Popen([varno, "--headless"] + args, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.buffer = b""
        self.pending = []  # lines read and not looked at yet

    def lines(self, timeout):
        """The report lines that come within `timeout` seconds."""
        out = []
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.p.stderr], [], [], left)[0]:
                return out
            chunk = os.read(self.p.stderr.fileno(), 65536)
            if not chunk:
                return out
            self.buffer += chunk
            *complete, self.buffer = self.buffer.split(b"\n")
            out += [line.decode("utf-8", "replace") for line in complete]
            if out:
                return out

    def wait_for(self, word, timeout):
        """The first report line whose event or a word of it is `word`."""
        end = time.monotonic() + timeout
        while True:
            for i, line in enumerate(self.pending):
                if f" {word} " in line + " ":
                    del self.pending[i]
                    return line
            if time.monotonic() >= end:
                break
            self.pending += self.lines(end - time.monotonic())
        raise Failure(f"the logger did not say '{word}' within {timeout} s")

    def frames(self):
        """Asks for a status line; the frames it counts (not those of a status line read before)."""
        self.pending = [line for line in self.pending if " status " not in line + " "]
        self.p.send_signal(signal.SIGUSR1)
        return int(re.search(r"status frames=(\d+)", self.wait_for("status", 10)).group(1))

    def stop(self):
        self.p.send_signal(signal.SIGTERM)
        if self.p.wait(30) != 0:
            raise Failure(f"the logger ended with status {self.p.returncode}")

    def kill(self):
        """Ends it when a failure left it running."""
        if self.p.poll() is None:
            self.p.kill()
            self.p.wait()
