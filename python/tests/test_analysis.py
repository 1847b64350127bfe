"""dla.analysis: the statistics from a points file and from a Cluster are those of --stats to the
last digit, key for key; its series and plots; and a sweep's rows and summary carry them."""

import json
import math
import os
import unittest

from support import EXAMPLES, Scratch, numpy_missing, run_program

try:
    import numpy as np

    import dla
    from dla import analysis
    from dla import sweep as dla_sweep
except ImportError as e:
    dla = None
    missing = numpy_missing(e)

ANALYSIS_KEYS = ["bond_length", "neighbours_at_join", "mass_radius", "rg_series", "rg_dimension", "gyration_tensor"]


@unittest.skipIf(dla is None, "the dla module is not importable: " + (missing if dla is None else ""))
class AnalysisTest(unittest.TestCase):
    def test_points_files_and_cluster_give_the_programs_figures(self):
        with Scratch() as folder:
            with open(os.path.join(EXAMPLES, "classic.dla"), "rb") as f:
                text = f.read()
            with open(os.path.join(folder, "classic.dla"), "wb") as f:
                f.write(text)
            args = ["--set", "do=1500", "classic.dla"]
            status, _, err = run_program(["-q", "--points", "p.csv", "--stats=s.json"] + args, folder)
            self.assertEqual(status, 0, err)
            status, _, err = run_program(["-q", "--points", "p.ply"] + args, folder)
            self.assertEqual(status, 0, err)
            with open(os.path.join(folder, "s.json")) as f:
                cli = json.load(f)
            for name in ("p.csv", "p.ply"):
                got = analysis.statistics(os.path.join(folder, name))
                self.assertEqual(list(got), ANALYSIS_KEYS, name)
                for key in ANALYSIS_KEYS:
                    self.assertEqual(got[key], cli[key], f"{name}: {key}")
            cluster = dla.grow(os.path.join(folder, "classic.dla"), overrides={"do": 1500})
            got = analysis.statistics(cluster)
            for key in ANALYSIS_KEYS:
                self.assertEqual(got[key], cluster.stats[key], key)
                self.assertEqual(got[key], cli[key], key)

            m = analysis.mass_radius(cluster)
            self.assertEqual(m["dimension"], cli["mass_radius"]["dimension"])
            self.assertEqual(len(m["r"]), len(m["local_slope"]) + 1)
            r, slope = analysis.local_slopes(cluster)
            self.assertTrue(np.all(np.diff(r) > 0))
            self.assertTrue(np.all((r > m["r"][:-1]) & (r < m["r"][1:])))
            n, rg = analysis.rg_series(cluster)
            self.assertEqual(list(n[:4]), [1, 2, 4, 8])
            self.assertEqual(n[-1], 1501)
            self.assertEqual(rg[-1], cli["radius_of_gyration"])
            g = analysis.gyration_tensor(cluster)
            self.assertAlmostEqual(g["eigenvalues"].sum(), cli["radius_of_gyration"] ** 2, places=6)

            with open(os.path.join(folder, "not.csv"), "w") as f:
                f.write("a,b\n1,2\n")
            with self.assertRaises(ValueError):
                analysis.statistics(os.path.join(folder, "not.csv"))

    def test_plots(self):
        try:
            import matplotlib
        except ImportError as e:
            self.skipTest(str(e))
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt

        cluster = dla.grow(os.path.join(EXAMPLES, "classic.dla"), overrides={"do": 1000})
        stats = analysis.statistics(cluster)
        figure, axes = plt.subplots(1, 3)
        analysis.plot_mass_radius(stats, axes[0])
        analysis.plot_local_slopes(cluster, axes[1], label="classic")
        analysis.plot_rg_series(stats, axes[2])
        self.assertIn("+-", axes[0].get_legend_handles_labels()[1][-1])
        self.assertIn("D = ", axes[2].get_legend_handles_labels()[1][-1])
        with Scratch() as folder:
            out = os.path.join(folder, "a.png")
            figure.savefig(out)
            self.assertGreater(os.path.getsize(out), 1000)
        plt.close(figure)

    def test_sweep_rows_and_summary(self):
        sets = ["do=600", "randomize=1..3"]
        rows = dla_sweep.sweep(os.path.join(EXAMPLES, "classic.dla"), sets, serial=True, progress=None)
        for row in rows:
            self.assertIn("mass_radius.dimension", row)
            self.assertIn("mass_radius.error", row)
            self.assertIn("gyration_tensor.eigenvalues.1", row)
            self.assertIn("neighbours_at_join.1", row)
            self.assertFalse([k for k in row if k.startswith(("mass_radius.table", "rg_series"))])
        (setting, figures), = dla_sweep.summary(rows, dla_sweep.grid(sets))
        self.assertEqual(setting, [("do", "600")])
        values = [r["mass_radius.dimension"] for r in rows]
        mean, error, count = figures["mass_radius.dimension"]
        self.assertEqual(count, 3)
        self.assertAlmostEqual(mean, sum(values) / 3, places=12)
        self.assertAlmostEqual(error, np.std(values, ddof=1) / math.sqrt(3), places=12)
        line, = dla_sweep.summary_lines(rows, dla_sweep.grid(sets))
        self.assertTrue(line.startswith(f"do=600: mass-radius D {mean:.4g} +- {error:.2g}, D from Rg(N) "), line)
        self.assertTrue(line.endswith("(mean +- standard error over 3 seeds)"), line)


if __name__ == "__main__":
    unittest.main()
