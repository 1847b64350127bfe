"""Ctrl-C stops a grow within half a second, with every thread it started ended: a grow in the
main thread, and one started in another thread."""

import os
import signal
import subprocess
import sys
import threading
import time
import unittest

from support import example, threads_running, numpy_missing

try:
    import numpy  # noqa: F401  (the module hands back NumPy arrays)

    import dla
except ImportError as e:  # NumPy is missing: say so, and skip
    dla = None
    missing = numpy_missing(e)


# Long enough to be still growing when the signal comes, on many threads.
LONG = {"do": 2000000}


def wait_for_threads(count, pid="self", timeout=10.0):
    """Waits until the process runs more than count threads: the grow's own have started."""
    deadline = time.monotonic() + timeout
    while threads_running(pid) <= count:
        if time.monotonic() > deadline:
            raise AssertionError("the grow never started its threads")
        time.sleep(0.005)


@unittest.skipIf(dla is None, "the dla module is not importable: " + (missing if dla is None else ""))
class InterruptTest(unittest.TestCase):
    def test_ctrl_c_stops_a_grow_started_in_a_thread(self):
        before = threads_running()
        outcome = {}

        def grow():
            try:
                outcome["cluster"] = dla.grow(text=example("coral.dla"), overrides=LONG, threads=4)
            except KeyboardInterrupt:
                outcome["interrupted"] = time.monotonic()

        t = threading.Thread(target=grow)
        t.start()
        wait_for_threads(before + 1)
        sent = time.monotonic()
        try:
            os.kill(os.getpid(), signal.SIGINT)
            time.sleep(5)  # the handler raises KeyboardInterrupt here
            self.fail("no KeyboardInterrupt")
        except KeyboardInterrupt:
            pass
        t.join(timeout=2)
        self.assertFalse(t.is_alive())
        self.assertIn("interrupted", outcome)
        self.assertLess(outcome["interrupted"] - sent, 0.5)
        # The grow joined its own threads before it raised; the test's thread, ended as far as
        # Python is concerned, may still be leaving the kernel's list for a moment.
        deadline = time.monotonic() + 1
        while threads_running() > before and time.monotonic() < deadline:
            time.sleep(0.001)
        self.assertEqual(threads_running(), before)
        # The next grow starts afresh.
        small = dla.grow(text=example("coral.dla"), overrides={"do": 50}, threads=2)
        self.assertEqual(len(small), 51)

    def test_interrupt_stops_every_grow_running(self):
        before = threads_running()
        outcome = {}

        def grow(name):
            try:
                dla.grow(text=example("coral.dla"), overrides=LONG, threads=1)
            except KeyboardInterrupt:
                outcome[name] = "interrupted"

        runs = [threading.Thread(target=grow, args=(name,)) for name in ("a", "b")]
        for t in runs:
            t.start()
        # Each grow runs on a thread of its own besides the test's two.
        wait_for_threads(before + 3)
        dla.interrupt()
        for t in runs:
            t.join(timeout=2)
            self.assertFalse(t.is_alive())
        self.assertEqual(outcome, {"a": "interrupted", "b": "interrupted"})

    def test_ctrl_c_stops_a_grow_in_the_main_thread(self):
        child = subprocess.Popen(
            [sys.executable, "-c",
             "import dla, os, sys\n"
             f"text = open({os.path.join(os.path.dirname(__file__), '..', '..', 'examples', 'coral.dla')!r}, 'rb').read()\n"
             "try:\n"
             f"    dla.grow(text=text, overrides={LONG!r}, threads=4)\n"
             "except KeyboardInterrupt:\n"
             "    print(len(os.listdir('/proc/self/task')), flush=True)\n"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=dict(os.environ, DLA_SOURCE_DIR=os.environ.get("DLA_SOURCE_DIR", "")))
        try:
            wait_for_threads(2, child.pid)  # the main thread, the grow's runner and its workers
            sent = time.monotonic()
            child.send_signal(signal.SIGINT)
            line = child.stdout.readline()
            elapsed = time.monotonic() - sent
        finally:
            child.kill() if child.poll() is None else None
            _, err = child.communicate()
        self.assertEqual(line.strip(), "1", err)
        self.assertLess(elapsed, 0.5)


if __name__ == "__main__":
    unittest.main()
