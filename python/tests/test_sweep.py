"""Sweeps: on a local Dask cluster the rows are a serial sweep's, also when a worker is killed part
way; dla-sweep writes them as CSV or JSON and refuses a grid it cannot read."""

import csv
import logging
import json
import os
import signal
import subprocess
import sys
import unittest

from support import EXAMPLES, Scratch, numpy_missing

try:
    import numpy  # noqa: F401  (the module hands back NumPy arrays)

    import dla
    from dla import sweep as dla_sweep
except ImportError as e:  # NumPy is missing: say so, and skip
    dla = None
    missing = numpy_missing(e)

try:
    from dask.distributed import Client, LocalCluster
except ImportError as e:
    Client = None
    missing_dask = str(e)


CORAL = os.path.join(EXAMPLES, "coral.dla")
# Eight runs, each long enough (a few tenths of a second) that a worker killed after the first
# one ends is still in the middle of another.
GRID = ["do=700", "randomize=1..4", "threshold=0.1,0.2"]


def without_timing(rows):
    return [{k: v for k, v in r.items() if k not in dla_sweep.TIMING_COLUMNS} for r in rows]


@unittest.skipIf(dla is None, "the dla module is not importable: " + (missing if dla is None else ""))
class GridTest(unittest.TestCase):
    def test_grid_reads_the_override_spelling(self):
        self.assertEqual(dla_sweep.grid(["randomize=1..3", "threshold=0.05,0.1", "seed 5 0 0"]), [
            [("randomize", v), ("threshold", t), ("seed 5 0 0", None)]
            for v in ("1", "2", "3") for t in ("0.05", "0.1")])
        self.assertEqual(dla_sweep.grid(["rule=1 s 0.5 0 pigment{color_rgb<1,0,0>}"]),
                         [[("rule", "1 s 0.5 0 pigment{color_rgb<1,0,0>}")]])
        for bad in ["randomize=5..1", "randomize=1..x", "=3"]:
            with self.subTest(bad), self.assertRaises(dla_sweep.SweepError):
                dla_sweep.grid([bad])

    def test_command_writes_rows_and_refuses_a_bad_grid(self):
        with Scratch() as folder:
            script = os.path.join(os.path.dirname(__file__), "..", "bin", "dla-sweep")
            for output in ("rows.csv", "rows.json"):
                done = subprocess.run([sys.executable, script, CORAL, "--serial", "--set", "do=40",
                                       "--set", "randomize=1..2", "--scenes", "scenes", "-o", output],
                                      cwd=folder, capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("2 runs in", done.stderr)
                with open(os.path.join(folder, output)) as f:
                    rows = json.load(f) if output.endswith(".json") else list(csv.DictReader(f))
                self.assertEqual([str(r["randomize"]) for r in rows], ["1", "2"])
                self.assertEqual(int(rows[1]["particles"]), 41)
                self.assertTrue(os.path.exists(os.path.join(folder, rows[1]["scene_file"])))
            done = subprocess.run([sys.executable, script, CORAL, "--serial", "--set", "randomize=9..1"],
                                  cwd=folder, capture_output=True, text=True)
            self.assertEqual(done.returncode, 2)
            self.assertTrue(done.stderr.startswith("dla-sweep: the range"), done.stderr)
            done = subprocess.run([sys.executable, script, CORAL, "--serial", "--set", "turn=0.00001"],
                                  cwd=folder, capture_output=True, text=True)
            self.assertEqual(done.returncode, 3)


    def test_the_grid_is_counted_before_it_is_built(self):
        self.assertEqual(dla_sweep.grid_size(["randomize=1..1000000000000", "threshold=0.1,0.2", "seed 1 0 0"]),
                         2 * 10**12)
        with self.assertRaises(dla_sweep.SweepError) as caught:
            dla_sweep.grid(["randomize=1..1000000000000"])
        self.assertIn("more than the 100,000 one sweep takes", str(caught.exception))
        self.assertEqual(len(dla_sweep.grid(["randomize=1..100000"])), dla_sweep.MAX_RUNS)

    def test_a_sweep_that_cannot_succeed_fails_first(self):
        """Refused with one line and status 2 before any run (and before Dask starts: none of
        these asks for --serial): a grid too large, a misspelt keyword, a results file that
        cannot be written or whose name chooses no format. A results file that fails at the end
        is left as it was, the rows kept elsewhere, status 6."""
        script = os.path.join(os.path.dirname(__file__), "..", "bin", "dla-sweep")
        with Scratch() as folder:
            os.symlink("/dev/full", os.path.join(folder, "full.csv"))
            cases = [
                (["--set", "do=1..1000000000"], "the grid has 1,000,000,000 runs, more than the 100,000"),
                (["--set", "do=20", "--set", "thresold=0.1"],
                 '--set "thresold=0.1": "thresold" is not a keyword (did you mean "threshold"?)'),
                (["--set", "do=20,x"], '--set "do=x": "x" is not a value of the kind "do" needs'),
                (["--set", "do=20", "-o", "/nonexistent/r.csv"],
                 "cannot write the results file '/nonexistent/r.csv': No such file or directory"),
                (["--set", "do=20", "-o", "full.csv"], "cannot write the results file 'full.csv': No space left"),
                (["--set", "do=20", "-o", "r.txt"], "the results file 'r.txt' must end in .csv or .json"),
            ]
            for args, words in cases:
                with self.subTest(args):
                    done = subprocess.run([sys.executable, script, CORAL] + args, cwd=folder, capture_output=True,
                                          text=True, timeout=60)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertTrue(done.stderr.startswith("dla-sweep: " + words), done.stderr)
                    self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
                    self.assertEqual(done.stdout, "")
            self.assertEqual(sorted(os.listdir(folder)), ["full.csv"])

            with open(os.path.join(folder, "r.csv"), "w") as f:
                f.write("old\n")

            def small_files():
                import resource
                resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))

            done = subprocess.run([sys.executable, script, CORAL, "--serial", "-q", "--set", "do=20", "--set",
                                   "randomize=1..3", "-o", "r.csv"], cwd=folder, capture_output=True, text=True,
                                  timeout=60, preexec_fn=small_files)
            self.assertEqual(done.returncode, 6, done.stderr)
            self.assertTrue(done.stderr.startswith("dla-sweep: writing the results file 'r.csv' failed: File too"
                                                   " large (the file is as it was)"), done.stderr)
            self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
            with open(os.path.join(folder, "r.csv")) as f:
                self.assertEqual(f.read(), "old\n")
            self.assertEqual(sorted(os.listdir(folder)), ["full.csv", "r.csv"])

    @unittest.skipIf(Client is None, "Dask (python3-distributed) is missing")
    def test_an_unreachable_scheduler_is_one_line(self):
        script = os.path.join(os.path.dirname(__file__), "..", "bin", "dla-sweep")
        with Scratch() as folder:
            # Port 1 on this machine: nothing listens there.
            done = subprocess.run([sys.executable, script, CORAL, "--set", "do=20", "--scheduler", "tcp://127.0.0.1:1",
                                   "-o", "r.csv"], cwd=folder, capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 2, done.stderr)
            self.assertTrue(done.stderr.startswith(
                f"dla-sweep: cannot reach the Dask scheduler 'tcp://127.0.0.1:1' within {dla_sweep.SCHEDULER_TIMEOUT} s"),
                done.stderr)
            self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
            self.assertEqual(os.listdir(folder), [])


@unittest.skipIf(dla is None or Client is None,
                 "Dask (python3-distributed) or the dla module is missing: "
                 + (missing if dla is None else missing_dask if Client is None else ""))
class DaskSweepTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.serial = dla_sweep.sweep(CORAL, GRID, serial=True, threads=1, progress=None)

    def sweep_on_two_workers(self, on_done=None):
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                          silence_logs=logging.CRITICAL) as cluster, \
                Client(cluster) as client:
            self.client = client
            return dla_sweep.sweep(CORAL, GRID, client=client, threads=1, progress=None, on_done=on_done)

    def test_rows_equal_a_serial_sweeps(self):
        rows = self.sweep_on_two_workers()
        self.assertEqual(len(rows), 8)
        self.assertTrue(all(r["status"] == 0 for r in rows))
        self.assertEqual(without_timing(rows), without_timing(self.serial))

    def test_a_worker_killed_part_way_loses_no_run(self):
        killed = []

        def kill_a_busy_worker(done, total):
            if killed:
                return
            busy = [addr for addr, keys in self.client.processing().items() if keys]
            if not busy:
                return
            pid = self.client.run(os.getpid, workers=[busy[0]])[busy[0]]
            os.kill(pid, signal.SIGKILL)
            killed.append(pid)

        rows = self.sweep_on_two_workers(kill_a_busy_worker)
        self.assertTrue(killed, "no worker was busy to kill")
        self.assertEqual(without_timing(rows), without_timing(self.serial))


if __name__ == "__main__":
    unittest.main()
