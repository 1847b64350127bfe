#!/usr/bin/python3
"""The measured table and the pictures of docs/science.md: examples/classic.dla and default.dla
(with its killoffset 2, and with killoffset 100) at several sizes over several seeds, each figure
the mean over seeds with its standard error; then the local slopes and Rg(N) of one cluster of
each at the largest size.

    PYTHONPATH=build/python /usr/bin/python3 examples/sweep/science.py [--sizes 1000,3000,10000,30000]
        [--seeds 1..8] [--rows science.json] [--pictures docs] [--picture-size 30000]

The table is printed in Markdown on standard output; each row's figures are a dla-sweep's.
"""

import argparse
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import dla  # noqa: E402
from dla import analysis  # noqa: E402
from dla.sweep import grid, summary, sweep, write_rows  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
MODELS = (("classic.dla", os.path.join(ROOT, "examples", "classic.dla"), []),
          ("default.dla (killoffset 2)", os.path.join(ROOT, "default.dla"), []),
          ("default.dla, killoffset 100", os.path.join(ROOT, "default.dla"), ["killoffset=100"]))
COLUMNS = (("mass_radius.dimension", "D mass-radius"), ("mass_radius.error", "its error bar"),
           ("rg_dimension.dimension", "D from Rg(N)"), ("gyration_tensor.z_to_xy", "<z^2>/<x^2+y^2>"),
           ("gyration_tensor.asphericity", "asphericity"), ("walk.releases_per_glider", "releases per glider"))


def table(results):
    head = "| model | N | seeds | " + " | ".join(label for _, label in COLUMNS) + " |"
    lines = [head, "|" + "---|" * (3 + len(COLUMNS))]
    for name, size, rows, runs in results:
        (_, figures), = summary(rows, runs, COLUMNS)
        seeds = max(n for _, _, n in figures.values())
        cells = [f"{figures[c][0]:.3f} ± {figures[c][1]:.3f}" if c in figures else "–" for c, _ in COLUMNS]
        lines.append(f"| {name} | {size} | {seeds} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def pictures(folder, size):
    slopes, (ax_s) = plt.subplots(figsize=(6.4, 3.8), constrained_layout=True)
    growth, (ax_g) = plt.subplots(figsize=(6.4, 3.8), constrained_layout=True)
    for name, path, extra in MODELS:
        cluster = dla.grow(path, overrides=[f"do={size}", "randomize=1"] + extra)
        stats = analysis.statistics(cluster)
        analysis.plot_local_slopes(stats, ax_s, label=name)
        analysis.plot_rg_series(stats, ax_g, label=name)
    ax_s.axhline(2.5, color="grey", linestyle=":", linewidth=1)
    ax_s.set_ylim(0, 3.5)
    ax_s.legend(fontsize=8)
    ax_s.set_title(f"local slopes of N(r), {size} particles, randomize 1 (fit range shaded)", fontsize=9)
    ax_g.legend(fontsize=7)
    ax_g.set_title(f"radius of gyration as the cluster grew, {size} particles, randomize 1", fontsize=9)
    for figure, stem in ((slopes, "science-slopes"), (growth, "science-rg")):
        out = os.path.join(folder, stem + ".png")
        figure.savefig(out, dpi=100)
        print(out, file=sys.stderr)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="1000,3000,10000,30000")
    parser.add_argument("--seeds", default="1..8")
    parser.add_argument("--rows", help="write every run's row here (JSON)")
    parser.add_argument("--pictures", help="write science-slopes.png and science-rg.png into this folder")
    parser.add_argument("--picture-size", type=int, help="the particles of the pictures' clusters (default: the largest size)")
    parser.add_argument("--workers", type=int)
    args = parser.parse_args(argv)
    sizes = [int(s) for s in args.sizes.split(",")]
    results, every = [], []
    for name, path, extra in MODELS:
        for size in sizes:
            sets = [f"do={size}"] + extra + [f"randomize={args.seeds}"]
            rows = sweep(path, sets, workers=args.workers, threads=1, progress=None)
            results.append((name, size, rows, grid(sets)))
            for r in rows:
                r["model"] = name
            every.extend(rows)
    if args.rows:
        write_rows(every, args.rows)
    print(table(results))
    if args.pictures:
        pictures(args.pictures, args.picture_size or max(sizes))


if __name__ == "__main__":
    main()
