"""dla.grow against the built program: the same scene bytes and points, overrides read as the
command line reads them, and refusals with the program's message and status."""

import glob
import json
import os
import unittest
import warnings

from support import EXAMPLES, SOURCE, Scratch, example, run_program, numpy_missing

try:
    import numpy as np

    import dla
except ImportError as e:  # NumPy is missing: say so, and skip
    dla = None
    missing = numpy_missing(e)

# Three variable files, each with overrides that keep the runs small, and the command line's
# --set arguments that stand for the same.
CASES = [
    ("coral.dla", {"do": 200, "randomize": 9, "seed": [(4, 0, 0), (0, 4, 0)]},
     ["do=200", "randomize=9", "seed 4 0 0", "seed 0 4 0"]),
    ("ring.dla", ["do=150", "seed 3 3 0"], ["do=150", "seed 3 3 0"]),
    ("sticks.dla", {"do": 120, "threshold": 0.3, "camera": (1, 2, -30)}, ["do=120", "threshold=0.3", "camera=1 2 -30"]),
]


@unittest.skipIf(dla is None, "the dla module or NumPy is not importable: " + (missing if dla is None else ""))
class GrowTest(unittest.TestCase):
    def test_arrays_and_scene_equal_the_programs_files(self):
        for name, overrides, sets in CASES:
            with self.subTest(name), Scratch() as folder:
                with open(os.path.join(folder, "run.dla"), "wb") as f:
                    f.write(example(name))
                args = [a for s in sets for a in ("--set", s)]
                status, _, err = run_program(["-q", "--points", "points.csv", "--stats=stats.json", "-j", "3"] + args
                                             + ["run.dla"], folder)
                self.assertEqual(status, 0, err)
                cluster = dla.grow(name, text=example(name), overrides=overrides, threads=3)
                with open(os.path.join(folder, cluster.scene_name), "rb") as f:
                    self.assertEqual(cluster.scene_bytes, f.read())
                with open(os.path.join(folder, "points.csv"), "rb") as f:
                    cli_points = f.read()
                self.assertEqual(cluster.points_text(), cli_points)

                rows = np.genfromtxt(os.path.join(folder, "points.csv"), delimiter=",", names=True,
                                     dtype=None, encoding="ascii")
                self.assertEqual(cluster.positions.dtype, np.float32)
                np.testing.assert_array_equal(cluster.positions,
                                              np.stack([rows["x"], rows["y"], rows["z"]], axis=1).astype(np.float32))
                np.testing.assert_array_equal(cluster.kind, (rows["kind"] == "glider").astype(np.uint8))
                np.testing.assert_array_equal(cluster.neighbours, rows["neighbours"])
                np.testing.assert_array_equal(cluster.first_neighbour, rows["first_neighbour"])
                np.testing.assert_array_equal(cluster.distance, rows["distance"].astype(np.float32))
                # The figures: the JSON's keys, and its values but for the times.
                with open(os.path.join(folder, "stats.json")) as f:
                    cli_stats = json.load(f)
                self.assertEqual(list(cluster.stats), list(cli_stats))
                for timing in ("seconds", "seconds_per_glider"):
                    del cli_stats[timing], cluster.stats[timing]
                self.assertEqual(cluster.stats, cli_stats)

    def test_the_same_cluster_on_any_thread_count_and_from_a_path(self):
        one = dla.grow(os.path.join(os.environ.get("DLA_SOURCE_DIR", "../.."), "examples", "coral.dla"),
                       overrides={"do": 150}, threads=1)
        many = dla.grow(text=example("coral.dla"), overrides={"do": 150}, threads=6)
        self.assertEqual(one.scene_bytes, many.scene_bytes)
        np.testing.assert_array_equal(one.positions, many.positions)
        with Scratch() as folder:
            path = one.write_scene(os.path.join(folder, "x.pov"))
            with open(path, "rb") as f:
                self.assertEqual(f.read(), one.scene_bytes)

    def test_grows_in_several_threads_at_once_each_give_what_they_give_alone(self):
        import threading
        runs = [({"do": 400, "randomize": 3}, 1, None), ({"do": 400, "randomize": 4}, 4, None),
                ({"do": 400, "randomize": 5}, 1, "jumps")]
        alone = [dla.grow(text=example("coral.dla"), overrides=o, threads=j, model=m) for o, j, m in runs]
        beside = [None] * len(runs)

        def grow(i):
            o, j, m = runs[i]
            beside[i] = dla.grow(text=example("coral.dla"), overrides=o, threads=j, model=m)

        threads = [threading.Thread(target=grow, args=(i,)) for i in range(len(runs))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for a, b in zip(alone, beside):
            self.assertEqual(a.scene_bytes, b.scene_bytes)
            np.testing.assert_array_equal(a.positions, b.positions)

    def test_the_jump_model_is_the_programs(self):
        with Scratch() as folder:
            with open(os.path.join(folder, "run.dla"), "wb") as f:
                f.write(example("coral.dla"))
            status, _, err = run_program(["-q", "--model", "jumps", "--stats=stats.json", "--set", "do=200", "--set", "killoffset=100",
                                          "run.dla"],
                                         folder)
            self.assertEqual(status, 0, err)
            # A far kill distance leaves room for jumps.
            jumps = dla.grow(text=example("coral.dla"), overrides={"do": 200, "killoffset": 100}, threads=4,
                             model="jumps")
            with open(os.path.join(folder, jumps.scene_name), "rb") as f:
                self.assertEqual(jumps.scene_bytes, f.read())
            with open(os.path.join(folder, "stats.json")) as f:
                self.assertEqual(json.load(f)["model"], "jumps")
        self.assertEqual((jumps.model, jumps.threads), ("jumps", 1))
        exact = dla.grow(text=example("coral.dla"), overrides={"do": 200, "killoffset": 100}, threads=1)
        self.assertEqual(exact.model, "exact")
        self.assertTrue(exact.scene_bytes != jumps.scene_bytes, "the models grow different clusters")
        with self.assertRaisesRegex(ValueError, "model must be 'exact' or 'jumps'"):
            dla.grow(text=example("coral.dla"), model="fast")

    def test_refusals_carry_the_programs_message_and_status(self):
        bad = b"do 20\nseed 0 0 0\nrule 1 c 0.5 0 0 pigment{color_Red}\noutfile x.pov\n"
        with Scratch() as folder:
            with open(os.path.join(folder, "bad.dla"), "wb") as f:
                f.write(bad)
            with open(os.path.join(folder, "coral.dla"), "wb") as f:
                f.write(example("coral.dla"))
            status, _, err = run_program(["-q", "bad.dla"], folder)
            override_status, _, override_err = run_program(["-q", "--set", "turn=0.00001", "coral.dla"], folder)
            self.assertEqual(override_status, 3)
            cases = [
                (dict(varfile="bad.dla", text=bad), status, err.decode().rstrip("\n")),
                (dict(varfile=os.path.join(folder, "missing.dla")), 2, None),
                (dict(varfile="coral.dla", text=example("coral.dla"), overrides=["turn=0.00001"]), 3,
                 override_err.decode().rstrip("\n")),
            ]
            for kwargs, expected_status, expected_message in cases:
                with self.subTest(kwargs=str(kwargs)[:60]):
                    with self.assertRaises(dla.DlaError) as caught:
                        dla.grow(**kwargs)
                    self.assertEqual(caught.exception.status, expected_status)
                    self.assertTrue(str(caught.exception).startswith("dla: "), str(caught.exception))
                    if expected_message is not None:
                        self.assertEqual(str(caught.exception), expected_message)
        self.assertEqual(status, 3)

    def test_every_variable_file_gives_the_programs_scene_and_warnings(self):
        """A table over the examples' and the tests' variable files (the fuzz corpus): grow() and
        the program, on the same bytes and overrides, give the same scene byte for byte and the
        same warnings (as RuntimeWarning, one a line of the program's standard error), or the
        same refusal."""
        files = sorted(glob.glob(os.path.join(EXAMPLES, "*.dla")) + glob.glob(os.path.join(EXAMPLES, "*", "*.dla"))
                       + glob.glob(os.path.join(SOURCE, "fuzz", "corpus", "*.dla")))
        # Two of the corpus's files have gliders that wander for minutes before they join (the
        # fuzzer bounds its runs by steps); the rest end within a fraction of a second.
        files = [f for f in files if os.path.basename(f) not in ("hugevelocity.dla", "widethreshold.dla")]
        self.assertGreater(len(files), 20)
        sets = ["do=60", "outfile=cli.pov"]
        for path in files:
            name = os.path.basename(path)
            with self.subTest(path), Scratch() as folder:
                with open(path, "rb") as f:
                    text = f.read()
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(text)
                args = [a for s in sets for a in ("--set", s)]
                status, _, err = run_program(["-q", "-j", "2"] + args + [name], folder)
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    try:
                        cluster = dla.grow(name, text=text, overrides=sets, threads=2)
                    except dla.DlaError as e:
                        self.assertEqual(e.status, status, err)
                        self.assertEqual(str(e), err.decode("utf-8", "replace").rstrip("\n"))
                        continue
                self.assertEqual(status, 0, err)
                with open(os.path.join(folder, "cli.pov"), "rb") as f:
                    self.assertEqual(cluster.scene_bytes, f.read())
                self.assertTrue(all(w.category is RuntimeWarning for w in caught), caught)
                self.assertEqual([str(w.message) for w in caught], err.decode("utf-8", "replace").splitlines())

    def test_outfile_dash_is_a_file_named_dash_as_in_the_program(self):
        text = b"randomize 2 seed 0 0 0 do 30 outfile -\n"
        with Scratch() as folder:
            with open(os.path.join(folder, "dash.dla"), "wb") as f:
                f.write(text)
            status, out, err = run_program(["-q", "-j", "2", "dash.dla"], folder)
            self.assertEqual((status, out), (0, b""), err)
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                cluster = dla.grow("dash.dla", text=text, threads=2)
            self.assertEqual([str(w.message) for w in caught], err.decode().splitlines())
            self.assertEqual(cluster.scene_name, "./-")
            with open(os.path.join(folder, "-"), "rb") as f:
                self.assertEqual(cluster.scene_bytes, f.read())

    def test_thread_counts_the_program_refuses_are_refused(self):
        for threads in (0, -1, 1025, 10000):
            with self.subTest(threads), self.assertRaises(dla.DlaError) as caught:
                dla.grow(text=b"seed 0 0 0 do 5", threads=threads)
            self.assertEqual(caught.exception.status, 2)
            self.assertIn("the number of threads must be a whole number from 1 to 1024", str(caught.exception))
        too_many = os.cpu_count() + 1
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            dla.grow(text=b"seed 0 0 0 do 5 rule 1 s 0.5 0 x", threads=too_many)
        self.assertEqual([w.category for w in caught], [RuntimeWarning], caught)
        self.assertIn(f"threads={too_many} asks for more threads than the", str(caught[0].message))


if __name__ == "__main__":
    unittest.main()
