#!/usr/bin/python3
"""The fractal dimension and the radius of gyration of coral.dla's clusters against threshold,
each point the mean of 16 seeds with its standard error, from one sweep on a local Dask cluster.

    PYTHONPATH=build/python /usr/bin/python3 examples/sweep/threshold.py docs/threshold-sweep.png
"""

import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

from dla.sweep import sweep  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
THRESHOLDS = "0.02,0.05,0.1,0.2,0.3,0.5,0.8"
SEEDS = "1..16"
PARTICLES = 3000


def main(picture):
    rows = sweep(os.path.join(HERE, "..", "coral.dla"),
                 [f"do={PARTICLES}", f"threshold={THRESHOLDS}", f"randomize={SEEDS}"])
    thresholds = sorted({float(r["threshold"]) for r in rows})
    figure, (left, right) = plt.subplots(1, 2, figsize=(9, 3.6), constrained_layout=True)
    for axes, column, label in ((left, "fractal_dimension.mass_radius", "mass-radius fractal dimension"),
                                (right, "radius_of_gyration", "radius of gyration")):
        means, errors = [], []
        for t in thresholds:
            values = np.array([r[column] for r in rows if float(r["threshold"]) == t and r.get(column) is not None])
            means.append(values.mean())
            errors.append(values.std(ddof=1) / np.sqrt(len(values)))
        axes.errorbar(thresholds, means, yerr=errors, marker="o", capsize=3)
        axes.set_xscale("log")
        axes.set_xlabel("threshold")
        axes.set_ylabel(label)
        axes.grid(True, alpha=0.3)
    figure.suptitle(f"coral.dla, {PARTICLES} particles: mean of 16 seeds, standard error bars")
    figure.savefig(picture, dpi=100)
    print(picture)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "threshold-sweep.png")
