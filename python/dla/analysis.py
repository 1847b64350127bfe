"""The figures a physicist publishes of a cluster, from a dla.Cluster or a points file (CSV or
ASCII PLY, as --points writes them), and plots of them with Matplotlib.

    from dla import analysis
    s = analysis.statistics("points.csv")       # the keys --stats writes from the points
    s["mass_radius"]["dimension"], s["mass_radius"]["error"]
    r, slope = analysis.local_slopes(cluster)   # d log N / d log r between the table's radii
    n, rg = analysis.rg_series(cluster)         # Rg when the cluster had n = 1, 2, 4, ... particles
    analysis.plot_local_slopes(cluster, axes)

Every figure comes from the program's own code (the native module), so it is the --stats figure
of the same cluster to the last digit: mass_radius (the dimension, its standard error, the fit's
range in scene units and in mean bond lengths, the table N(r) and its local slopes),
rg_series and rg_dimension (D from Rg against the count), gyration_tensor (eigenvalues,
asphericity, <z^2>/<x^2+y^2>), bond_length and neighbours_at_join. docs/science.md says how
each is made.
"""

import json
import os

import numpy as np

from . import _dla

__all__ = ["read_points", "statistics", "mass_radius", "local_slopes", "rg_series", "gyration_tensor",
           "plot_mass_radius", "plot_local_slopes", "plot_rg_series"]


def read_points(path):
    """A points file's columns (CSV or ASCII PLY): positions (N, 3) float32, kind (uint8: 0 seed,
    1 glider), neighbours (int32) and first_neighbour (int64), rows in the file's order."""
    path = os.fspath(path)
    with open(path, "r", encoding="ascii") as f:
        lines = f.read().splitlines()
    if lines and lines[0] == "ply":
        end = lines.index("end_header")
        names = [line.split()[-1] for line in lines[:end] if line.startswith("property ")]
        rows = [line.split() for line in lines[end + 1:] if line]
        col = {name: i for i, name in enumerate(names)}
        kind = [int(r[col["kind"]]) for r in rows]
    elif lines and lines[0].startswith("id,kind,"):
        names = lines[0].split(",")
        rows = [line.split(",") for line in lines[1:] if line]
        col = {name: i for i, name in enumerate(names)}
        kind = [0 if r[col["kind"]] == "seed" else 1 for r in rows]
    else:
        raise ValueError(f"{path!r} is not a points file dla writes as CSV or ASCII PLY; write one with --points FILE.csv")
    positions = np.array([[float(r[col["x"]]), float(r[col["y"]]), float(r[col["z"]])] for r in rows],
                         dtype=np.float32).reshape(-1, 3)
    return (positions, np.array(kind, dtype=np.uint8),
            np.array([int(r[col["neighbours"]]) for r in rows], dtype=np.int32),
            np.array([int(r[col["first_neighbour"]]) for r in rows], dtype=np.int64))


def _columns(source):
    if isinstance(source, (str, bytes, os.PathLike)):
        return read_points(source)
    return source.positions, source.kind, source.neighbours, source.first_neighbour


def statistics(source):
    """The statistics --stats writes from the points, as a dict with the same keys and figures:
    bond_length, neighbours_at_join, mass_radius (or None), rg_series, rg_dimension (or None),
    gyration_tensor. source: a dla.Cluster or a points file's path."""
    positions, kind, neighbours, first_neighbour = _columns(source)
    return json.loads(_dla.analysis_json(np.ascontiguousarray(positions, dtype=np.float32),
                                         np.ascontiguousarray(kind, dtype=np.uint8),
                                         np.ascontiguousarray(neighbours, dtype=np.int32),
                                         np.ascontiguousarray(first_neighbour, dtype=np.int64)))


def _stats(source):
    return source if isinstance(source, dict) else statistics(source)


def mass_radius(source):
    """The mass-radius fit: a dict with dimension, error, r_lowest, r_highest, bonds_lowest,
    bonds_highest and radii (the fit's), and the whole table as arrays r, n and local_slope
    (NaN where nothing is counted yet); None when the cluster is too small. source: a Cluster,
    a points file's path, or statistics() already made."""
    m = _stats(source)["mass_radius"]
    if m is None:
        return None
    out = {k: v for k, v in m.items() if k != "table"}
    out["r"] = np.array(m["table"]["r"], dtype=float)
    out["n"] = np.array(m["table"]["n"], dtype=np.int64)
    out["local_slope"] = np.array([np.nan if v is None else v for v in m["table"]["local_slope"]], dtype=float)
    return out


def local_slopes(source):
    """(r, slope): the local slopes d log N / d log r, each at the geometric middle of its two
    radii; empty arrays when the cluster is too small."""
    m = mass_radius(source)
    if m is None:
        return np.array([]), np.array([])
    return np.sqrt(m["r"][:-1] * m["r"][1:]), m["local_slope"]


def rg_series(source):
    """(n, rg): the radius of gyration of the oldest n particles, n = 1, 2, 4, ... and the whole."""
    s = _stats(source)["rg_series"]
    return np.array(s["n"], dtype=np.int64), np.array(s["rg"], dtype=float)


def gyration_tensor(source):
    """The gyration tensor's eigenvalues (largest first, an array), asphericity and z_to_xy."""
    g = dict(_stats(source)["gyration_tensor"])
    g["eigenvalues"] = np.array(g["eigenvalues"], dtype=float)
    return g


def _axes(axes):
    if axes is None:
        import matplotlib.pyplot as plt
        _, axes = plt.subplots()
    return axes


def plot_mass_radius(source, axes=None, label=None):
    """N(r) on log-log axes, the fit's range shaded and its line drawn; returns the axes."""
    axes = _axes(axes)
    m = mass_radius(source)
    if m is None:
        return axes
    points, = axes.loglog(m["r"], m["n"], "o", markersize=3, label=label)
    axes.axvspan(m["r_lowest"], m["r_highest"], alpha=0.1, color=points.get_color())
    inside = (m["r"] >= m["r_lowest"]) & (m["r"] <= m["r_highest"]) & (m["n"] > 0)
    x, y = np.log(m["r"][inside]), np.log(m["n"][inside])
    a = y.mean() - m["dimension"] * x.mean()
    axes.loglog(m["r"][inside], np.exp(a + m["dimension"] * x), "-", color=points.get_color(),
                label=f"D = {m['dimension']:.3f} +- {m['error']:.2g}")
    axes.set_xlabel("r (scene units)")
    axes.set_ylabel("N(r)")
    axes.legend()
    return axes


def plot_local_slopes(source, axes=None, label=None, bonds=True):
    """The local slopes against r, in mean bond lengths when bonds (else scene units), the fit's
    range shaded; returns the axes."""
    axes = _axes(axes)
    m = mass_radius(source)
    if m is None:
        return axes
    r, slope = np.sqrt(m["r"][:-1] * m["r"][1:]), m["local_slope"]
    unit = m["r_lowest"] / m["bonds_lowest"] if bonds else 1.0
    points, = axes.semilogx(r / unit, slope, "o-", markersize=3, label=label)
    axes.axvspan(m["r_lowest"] / unit, m["r_highest"] / unit, alpha=0.08, color=points.get_color())
    axes.set_xlabel("r (mean bond lengths)" if bonds else "r (scene units)")
    axes.set_ylabel("d log N / d log r")
    return axes


def plot_rg_series(source, axes=None, label=None):
    """Rg against the count on log-log axes, with the slope 1/D of rg_dimension; returns the axes."""
    axes = _axes(axes)
    s = _stats(source)
    n, rg = rg_series(s)
    keep = rg > 0
    points, = axes.loglog(n[keep], rg[keep], "o", markersize=3, label=label)
    d = s["rg_dimension"]
    if d is not None:
        inside = (n >= d["n_lowest"]) & keep
        x, y = np.log(n[inside]), np.log(rg[inside])
        b = 1 / d["dimension"]
        axes.loglog(n[inside], np.exp(y.mean() - b * x.mean() + b * x), "-", color=points.get_color(),
                    label=f"D = {d['dimension']:.3f} +- {d['error']:.2g}")
    axes.set_xlabel("particles N")
    axes.set_ylabel("radius of gyration")
    axes.legend()
    return axes
