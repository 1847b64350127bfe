"""Grow diffusion-limited-aggregation clusters in Python, the same ones the dla program grows.

    import dla
    cluster = dla.grow("coral.dla", overrides={"do": 2000, "randomize": 5})
    cluster.positions        # (N, 3) float32: the floats the run used, seeds first
    cluster.stats["fractal_dimension"]["mass_radius"]
    cluster.write_scene()    # the scene file the command line would have written

Grows started from several threads run side by side, each giving what it gives alone; the
interpreter's lock is released while one grows, and Ctrl-C stops it within a fraction of a second.
"""

import json
import os
import signal
import sys
import threading
import warnings

from . import _dla

__all__ = ["grow", "Cluster", "DlaError", "GrowBusy", "interrupt", "default_threads", "overrides_list"]
__version__ = _dla.version



class GrowBusy(RuntimeError):
    """Kept for scripts that catch it: no grow raises it, since grows in one process run side by
    side."""


class DlaError(Exception):
    """A variable file or override no run can use. str() is the command line's message, and status
    the exit status the command line gives for it."""

    def __init__(self, message, status):
        super().__init__(message)
        self.status = status


class Cluster:
    """One grown cluster. The arrays hold one row per particle, seeds first in the variable file's
    order, then gliders in join order, as the points file does: positions (N, 3) float32, kind
    (uint8: 0 seed, 1 glider), neighbours (int32: the particles the glider touched), first_neighbour
    (int64: the row of the oldest one, -1 for a seed) and distance (float32, from the origin)."""

    def __init__(self, result):
        self.positions = result["positions"]
        self.kind = result["kind"]
        self.neighbours = result["neighbours"]
        self.first_neighbour = result["first_neighbour"]
        self.distance = result["distance"]
        self.scene = result["scene"].decode("latin-1")
        self.scene_bytes = result["scene"]
        self.scene_name = result["scene_name"]
        self.stats = json.loads(result["stats_json"])
        self.threads = result["threads"]
        self.model = self.stats["model"]
        self.warnings = list(result["warnings"])

    def __len__(self):
        return len(self.kind)

    def write_scene(self, path=None):
        """Writes the scene's bytes to path (default: the outfile the variable file names) and
        returns the path."""
        path = self.scene_name if path is None else os.fspath(path)
        with open(path, "wb") as f:
            f.write(self.scene_bytes)
        return path

    def points_text(self, ply=False):
        """The points file's bytes, CSV (or ASCII PLY), as the command line's --points writes them."""
        return _dla.points_text(self.positions, self.kind, self.neighbours, self.first_neighbour, bool(ply))

    def write_points(self, path):
        """Writes the points file as the command line's --points does, in the form the name ends in
        (.csv, .ply, .obj or .vtk; "-" writes CSV to standard output), and returns the path. Any
        other name raises ValueError, before anything is written."""
        path = os.fspath(path)
        data = _dla.points_file(self.positions, self.kind, self.neighbours, self.first_neighbour, path)
        if path == "-":
            sys.stdout.flush()
            sys.stdout.buffer.write(data)
            sys.stdout.buffer.flush()
            return path
        with open(path, "wb") as f:
            f.write(data)
        return path

    def __repr__(self):
        return f"<dla.Cluster of {len(self)} particles, scene {self.scene_name!r}>"


def overrides_list(overrides):
    """The overrides in the command line's --set spelling: a dict {keyword: value} gives
    "keyword=value" (a tuple or list value gives its items with spaces, as "seed": (5, 0, 0)), and a
    list or tuple of strings is taken as written."""
    if overrides is None:
        return []
    if isinstance(overrides, dict):
        out = []
        for key, value in overrides.items():
            if isinstance(value, (list, tuple)):
                if value and isinstance(value[0], (list, tuple)):  # several seeds or rules
                    out.extend(f"{key} " + " ".join(str(v) for v in item) for item in value)
                    continue
                value = " ".join(str(v) for v in value)
            out.append(f"{key}={value}")
        return out
    if isinstance(overrides, str):
        return [overrides]
    return [str(o) for o in overrides]


def default_threads():
    """The thread count a grow takes when none is given: as the command line's."""
    return _dla.default_threads()


def interrupt():
    """Stops every grow running in this process: each raises KeyboardInterrupt in its thread."""
    _dla.interrupt()


def grow(varfile=None, *, text=None, overrides=None, threads=None, model=None):
    """Grows one cluster and returns a Cluster.

    varfile: a variable file's path; or text: its text (str or bytes), named in messages as
    varfile when that is given too. overrides: keywords applied after the file as the command
    line's --set applies them (see overrides_list). threads: the threads the construction runs on
    (default: the CPUs the process may use, as the command line's); the cluster is the same on any.
    model: "exact" (the default: every step) or "jumps" (first-passage jumps far from the cluster,
    as the command line's --model jumps: the same clusters in distribution, on one thread).

    Raises DlaError (with .status) for a file or override no run can use, and KeyboardInterrupt
    when stopped by Ctrl-C or interrupt().
    """
    if text is None and varfile is None:
        raise TypeError("grow() needs a variable file's path or text=")
    name = os.fspath(varfile) if varfile is not None else "<text>"
    if isinstance(text, str):
        text = text.encode("utf-8")
    if model not in (None, "exact", "jumps"):
        raise ValueError(f"model must be 'exact' or 'jumps', not {model!r}")
    result = _dla.grow(name, text, overrides_list(overrides), None if threads is None else int(threads),
                       model or "exact")
    if result["status"] != 0:
        raise DlaError(result["messages"].rstrip("\n"), result["status"])
    for line in result["messages"].splitlines():
        warnings.warn(line, RuntimeWarning, stacklevel=2)
    return Cluster(result)


def _chain_sigint():
    """Ctrl-C stops a grow running in any thread, not only one in the main thread: the handler
    stops it and then does what the handler before it did."""
    if threading.current_thread() is not threading.main_thread():
        return
    before = signal.getsignal(signal.SIGINT)
    if before is not signal.default_int_handler:
        return

    def handler(signum, frame):
        _dla.interrupt()
        before(signum, frame)

    signal.signal(signal.SIGINT, handler)


_chain_sigint()
