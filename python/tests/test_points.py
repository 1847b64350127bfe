"""Cluster.write_points against the program's --points: the same bytes in each of the four forms
the name chooses, the names --points refuses refused before anything is written, and the VTK
file read back by meshio."""

import os
import unittest

from support import Scratch, example, run_program, numpy_missing

try:
    import numpy as np

    import dla
except ImportError as e:  # NumPy is missing: say so, and skip
    dla = None
    missing = numpy_missing(e)

try:
    import meshio
except ImportError:
    meshio = None

SETS = ["do=150", "randomize=4"]


@unittest.skipIf(dla is None, "the dla module or NumPy is not importable: " + (missing if dla is None else ""))
class WritePointsTest(unittest.TestCase):
    def setUp(self):
        self.cluster = dla.grow("coral.dla", text=example("coral.dla"), overrides=SETS, threads=2)

    def test_each_form_by_its_name_as_the_program_writes_it(self):
        with Scratch() as folder:
            with open(os.path.join(folder, "run.dla"), "wb") as f:
                f.write(example("coral.dla"))
            for name in ("p.csv", "p.ply", "p.obj", "p.vtk", "P.VTK"):
                with self.subTest(name):
                    args = [a for s in SETS for a in ("--set", s)]
                    status, _, err = run_program(["-q", "--points", "cli-" + name] + args + ["run.dla"], folder)
                    self.assertEqual(status, 0, err)
                    path = os.path.join(folder, name)
                    self.assertEqual(self.cluster.write_points(path), path)
                    with open(path, "rb") as mine, open(os.path.join(folder, "cli-" + name), "rb") as cli:
                        self.assertEqual(mine.read(), cli.read())

    def test_names_the_program_refuses_are_refused_and_nothing_written(self):
        with Scratch() as folder:
            for name in ("c.txt", "c", "c.csv.bak"):
                with self.subTest(name):
                    path = os.path.join(folder, name)
                    with self.assertRaises(ValueError) as raised:
                        self.cluster.write_points(path)
                    self.assertIn("must end in .csv, .ply, .obj or .vtk", str(raised.exception))
                    self.assertFalse(os.path.exists(path))

    @unittest.skipIf(meshio is None, "meshio is not installed (Debian: python3-meshio)")
    def test_meshio_reads_the_vtk_file(self):
        with Scratch() as folder:
            path = self.cluster.write_points(os.path.join(folder, "tree.vtk"))
            mesh = meshio.read(path)
            np.testing.assert_array_equal(mesh.points.astype(np.float32), self.cluster.positions)
            self.assertEqual(sum(len(c.data) for c in mesh.cells), len(self.cluster) - 1)


if __name__ == "__main__":
    unittest.main()
