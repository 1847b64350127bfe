"""Sweeps: a grid of overrides over one variable file, one grow per point of the grid, on a local
Dask cluster, on an existing one over many machines, or serially in this process. Each run is one
task: a worker lost part way has its runs done again elsewhere, and a run gives the same row
wherever it runs.

    dla-sweep coral.dla --set randomize=1..64 --set threshold=0.05,0.1,0.2 -o results.csv
"""

import argparse
import csv
import io
import itertools
import json
import logging
import os
import stat
import sys
import tempfile
import time

__all__ = ["grid", "grid_size", "sweep", "summary", "summary_lines", "main"]

# Columns that depend on timing or on where a run went, not on its settings.
TIMING_COLUMNS = ("seconds", "seconds_per_glider", "wall_seconds", "threads", "worker")
# Statistics that are series, not figures: they stay out of the rows (dla.analysis gives them).
SERIES_STATS = ("mass_radius.table", "rg_series")
# The figures the summary gives as a mean with its standard error over the seeds of each setting.
SUMMARY_COLUMNS = (("mass_radius.dimension", "mass-radius D"), ("rg_dimension.dimension", "D from Rg(N)"),
                   ("radius_of_gyration", "Rg"), ("gyration_tensor.asphericity", "asphericity"),
                   ("gyration_tensor.z_to_xy", "<z^2>/<x^2+y^2>"))


# The most runs one sweep takes: the grid is counted before it is built, and a larger one refused.
MAX_RUNS = 100_000
# How long a sweep waits to reach a Dask scheduler given by its address, in seconds.
SCHEDULER_TIMEOUT = 10


class SweepError(Exception):
    """A sweep that cannot start: a --set that is not understood, a grid too large, a results file
    that cannot be written or whose name chooses no format, a file that cannot be read, or a
    scheduler that cannot be reached."""


class SweepWriteError(Exception):
    """The runs went through but their results file could not be written; rows holds them, and
    the message names the file they were kept in instead."""

    def __init__(self, message, rows):
        super().__init__(message)
        self.rows = rows


def _values(spec):
    """The values one --set stands for, as a sequence (a range is never listed out): A..B
    (integers, both ends included), a list by commas, or one value. A value with a space (a seed,
    a rule) is taken whole."""
    if " " in spec or "\t" in spec:
        return [spec]
    if ".." in spec:
        low, _, high = spec.partition("..")
        try:
            a, b = int(low), int(high)
        except ValueError:
            raise SweepError(f"the range {spec!r} must be two integers, as in 1..64") from None
        if b < a:
            raise SweepError(f"the range {spec!r} runs backwards; write the lower end first")
        return range(a, b + 1)
    return spec.split(",")


def _axes(sets):
    """Each --set as (keyword, values): values None for one without "=", applied to every run."""
    axes = []
    for s in sets:
        word_end = min((i for i in (s.find(" "), s.find("\t")) if i >= 0), default=len(s))
        equals = s.find("=")
        if equals < 0 or equals > word_end:
            axes.append((s, None))
            continue
        key, spec = s[:equals], s[equals + 1:]
        if not key:
            raise SweepError(f"--set {s!r} names no keyword; write KEYWORD=VALUES")
        axes.append((key, _values(spec)))
    return axes


def grid_size(sets):
    """The runs of a grid, counted without building it."""
    size = 1
    for _, values in _axes(sets):
        size *= 1 if values is None else len(values)
    return size


def _checked_size(sets):
    size = grid_size(sets)
    if size > MAX_RUNS:
        raise SweepError(f"the grid has {size:,} runs, more than the {MAX_RUNS:,} one sweep takes; narrow its"
                         " ranges or lists, or split it into several sweeps")
    return size


def grid(sets):
    """The runs of a grid, in order: each a list of (keyword, value) pairs, from --set strings
    ("threshold=0.05,0.1", "randomize=1..16"; one without "=", as "seed 5 0 0", is in every run).
    The last --set varies fastest. A grid of more than MAX_RUNS runs is refused."""
    _checked_size(sets)
    axes = [[(key, None)] if values is None else [(key, str(v)) for v in values] for key, values in _axes(sets)]
    return [list(point) for point in itertools.product(*axes)]


def check_overrides(sets):
    """Refuses, before any run, a --set the program cannot read (a misspelt keyword, a value of the
    wrong kind), with the program's message: each value of a list, and both ends of a range."""
    from . import _dla

    for key, values in _axes(sets):
        if values is None:
            tried = [key]
        elif isinstance(values, range):
            tried = [f"{key}={values[0]}", f"{key}={values[-1]}"]
        else:
            tried = [f"{key}={v}" for v in dict.fromkeys(values)]
        for override in tried:
            why = _dla.override_refusal([override])
            if why:
                raise SweepError(why)


def output_format(output):
    """The results file's format by its name: "csv" (a .csv name, or "-" for standard output) or
    "json"; any other name is refused."""
    name = os.fspath(output)
    if name == "-" or name.lower().endswith(".csv") and len(name) > 4:
        return "csv"
    if name.lower().endswith(".json") and len(name) > 5:
        return "json"
    raise SweepError(f"the results file {name!r} must end in .csv or .json, which chooses its format"
                     " (or give - for CSV on standard output)")


class _Results:
    """The results file, opened and checked before any run and written whole after the last: a
    plain file by a new file beside it renamed over it, so that it holds the old results or the
    new ones; a stream (standard output, a pipe, a device) as it stands."""

    def __init__(self, output):
        self.name = os.fspath(output)
        self.format = output_format(self.name)
        self.created = False
        if self.name == "-":
            self.stream = sys.stdout
            fd = sys.stdout.fileno() if hasattr(sys.stdout, "fileno") else None
        else:
            self.created = not os.path.lexists(self.name)
            try:
                self.stream = open(self.name, "a", encoding="utf-8", newline="")
            except OSError as e:
                raise SweepError(f"cannot write the results file {self.name!r}: {e.strerror}; check that its folder"
                                 " exists and may be written, or name another file") from None
            fd = self.stream.fileno()
        self.plain = fd is not None and stat.S_ISREG(os.fstat(fd).st_mode)
        # A write of no bytes finds a device that takes none (/dev/full) without writing anything.
        try:
            if fd is not None:
                os.write(fd, b"")
        except OSError as e:
            self.abandon()
            raise SweepError(f"cannot write the results file {self.name!r}: {e.strerror}; name another file") from None

    def abandon(self):
        """The sweep ends without results: a file made for it goes again."""
        if self.name != "-":
            self.stream.close()
            if self.created:
                try:
                    os.unlink(self.name)
                except OSError:
                    pass

    def write(self, rows):
        text = _rows_text(rows, self.format)
        try:
            if self.name == "-":
                self.stream.write(text)
                self.stream.flush()
            elif self.plain:
                self.stream.close()
                target = os.path.realpath(self.name)
                fd, temporary = tempfile.mkstemp(dir=os.path.dirname(target), prefix="." + os.path.basename(target) + ".")
                try:
                    with os.fdopen(fd, "w", encoding="utf-8", newline="") as f:
                        f.write(text)
                    os.chmod(temporary, stat.S_IMODE(os.stat(target).st_mode))
                    os.replace(temporary, target)
                except BaseException:
                    os.unlink(temporary)
                    raise
            else:
                with self.stream:
                    self.stream.write(text)
        except OSError as e:
            failed = f"writing the results file {self.name!r} failed: {e.strerror}"
            if self.plain:
                failed += " (the file is as it was)"
            try:
                fd, kept = tempfile.mkstemp(prefix="dla-sweep-", suffix="." + self.format)
                with os.fdopen(fd, "w", encoding="utf-8", newline="") as f:
                    f.write(text)
            except OSError as again:
                raise SweepWriteError(f"{failed}, and keeping the {len(rows)} rows in the temporary folder failed"
                                      f" too ({again.strerror}); make room and run the sweep again", rows) from None
            raise SweepWriteError(f"{failed}; the {len(rows)} rows are kept in {kept!r}", rows) from None


def _flatten(prefix, value, out):
    if prefix in SERIES_STATS:
        return
    if isinstance(value, dict):
        for k, v in value.items():
            _flatten(f"{prefix}.{k}" if prefix else k, v, out)
    elif isinstance(value, list) and prefix in ("neighbours_at_join", "gyration_tensor.eigenvalues"):
        # By count touched (from 0), or largest eigenvalue first (from 1).
        start = 0 if prefix == "neighbours_at_join" else 1
        for i, v in enumerate(value, start):
            out[f"{prefix}.{i}"] = v
    elif isinstance(value, list) and len(value) == 3:
        for axis, v in zip("xyz", value):
            out[f"{prefix}.{axis}"] = v
    else:
        out[prefix] = value


def _overrides(point):
    return [key if value is None else f"{key}={value}" for key, value in point]


def run_one(index, name, text, point, threads, scenes=None, points=None):
    """One run of a sweep: its row. Runs in a Dask worker or in this process."""
    import socket

    import dla

    row = {"run": index}
    for key, value in point:
        if value is not None:
            row[key] = value
    started = time.perf_counter()
    try:
        cluster = dla.grow(name, text=text, overrides=_overrides(point), threads=threads)
    except dla.DlaError as e:
        row.update(status=e.status, error=str(e))
        return row
    row["wall_seconds"] = time.perf_counter() - started
    row["status"] = 0
    row["threads"] = cluster.threads
    row["worker"] = socket.gethostname()
    _flatten("", cluster.stats, row)
    stem = f"run-{index:04d}"
    if scenes:
        row["scene_file"] = cluster.write_scene(os.path.join(scenes, stem + ".pov"))
    if points:
        row["points_file"] = cluster.write_points(os.path.join(points, stem + ".csv"))
    return row


def summary(rows, runs, columns=SUMMARY_COLUMNS):
    """The summary figures of each setting: the rows of runs (grid points) alike but for randomize,
    each figure of columns ((column, label) pairs) as (mean, standard error over those seeds, seeds with it). A list
    of (setting, {column: (mean, error, count)}) in grid order; setting as a list of (keyword, value)."""
    groups = {}
    for row, point in zip(rows, runs):
        setting = tuple((k, v) for k, v in point if k != "randomize")
        groups.setdefault(setting, []).append(row)
    out = []
    for setting, members in groups.items():
        figures = {}
        for column, _ in columns:
            values = [r[column] for r in members if r.get("status") == 0 and isinstance(r.get(column), (int, float))]
            if not values:
                continue
            n = len(values)
            mean = sum(values) / n
            error = (sum((v - mean) ** 2 for v in values) / (n - 1) / n) ** 0.5 if n > 1 else 0.0
            figures[column] = (mean, error, n)
        out.append((list(setting), figures))
    return out


def summary_lines(rows, runs):
    """The summary as lines, one per setting run with more than one seed."""
    lines = []
    for setting, figures in summary(rows, runs):
        seeds = max((n for _, _, n in figures.values()), default=0)
        if seeds < 2:
            continue
        name = " ".join(k if v is None else f"{k}={v}" for k, v in setting) or "every run"
        parts = [f"{label} {figures[c][0]:.4g} +- {figures[c][1]:.2g}" for c, label in SUMMARY_COLUMNS if c in figures]
        lines.append(f"{name}: " + ", ".join(parts) + f" (mean +- standard error over {seeds} seeds)")
    return lines


def _share(runs, cores):
    """Workers and threads a run for runs on cores: one thread a run while there are at least as
    many runs as cores (runs side by side scale almost perfectly, threads of one run do not), the
    spare cores shared out as threads when there are fewer."""
    runs = max(1, runs)
    if runs >= cores:
        return cores, 1
    return runs, max(1, cores // runs)


def _usable_cpus():
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


class _Progress:
    """Runs done, on one line redrawn in place on a terminal, a line each tenth elsewhere."""

    def __init__(self, total, stream):
        self.total, self.done, self.stream = total, 0, stream
        self.terminal = stream is not None and stream.isatty()
        self.started = time.perf_counter()

    def step(self):
        self.done += 1
        if self.stream is None:
            return
        if self.terminal:
            width = 30
            filled = width * self.done // self.total
            self.stream.write(f"\rdla-sweep: [{'#' * filled}{'.' * (width - filled)}] {self.done}/{self.total} runs")
            self.stream.flush()
        elif self.done == self.total or self.done % max(1, self.total // 10) == 0:
            self.stream.write(f"dla-sweep: {self.done}/{self.total} runs done\n")
            self.stream.flush()

    def finish(self, rows):
        if self.stream is None:
            return
        if self.terminal:
            self.stream.write("\n")
        seconds = time.perf_counter() - self.started
        failed = sum(1 for r in rows if r.get("status") != 0)
        walls = [r["wall_seconds"] for r in rows if "wall_seconds" in r]
        mean = sum(walls) / len(walls) if walls else 0.0
        self.stream.write(f"dla-sweep: {len(rows)} runs in {seconds:.1f} s, {mean:.2f} s a run on average"
                          + (f", {failed} refused (see their error column)" if failed else "") + "\n")
        self.stream.flush()


def sweep(varfile, sets, *, output=None, client=None, scheduler=None, workers=None, threads=None,
          serial=False, scenes=None, points=None, progress=sys.stderr, on_done=None):
    """Runs the grid of sets (as grid() reads them) over the variable file and returns the rows in
    grid order; writes them to output when given (CSV or JSON by the name's ending .csv or .json;
    "-" is CSV on standard output; another name is refused).

    The sweep fails first: a grid of more than MAX_RUNS runs, a --set the program cannot read, a
    results file that cannot be written, and a scheduler not reached within SCHEDULER_TIMEOUT
    seconds raise SweepError before any run; a results file whose write fails at the end raises
    SweepWriteError, the rows kept in a file it names.

    Where: serial=True runs in this process; client, an existing dask.distributed Client;
    scheduler, the address of a running Dask scheduler; otherwise a local cluster of workers
    (default: the usable CPUs shared out by _share) is started for the sweep and stopped after.
    threads: threads a run (default: by _share locally, 1 on a scheduler's cluster). scenes and
    points: folders where each run's scene and points file go (on the worker's machine).
    on_done(done, total), when given, is called after each run: a hook for tests and callers.
    """
    # Everything that can refuse the sweep, before any run, and before Dask starts.
    size = _checked_size(sets)
    check_overrides(sets)
    name = os.fspath(varfile)
    try:
        with open(name, "rb") as f:
            text = f.read()
    except OSError as e:
        raise SweepError(f"cannot read the variable file {name!r}: {e.strerror}; check the name") from None
    results = _Results(output) if output else None
    try:
        rows = _run_all(name, text, grid(sets), size, client, scheduler, workers, threads, serial, scenes, points,
                        progress, on_done)
    except BaseException:
        if results is not None:
            results.abandon()
        raise
    if results is not None:
        results.write(rows)
    return rows


def _client_for(scheduler):
    """A client of the scheduler at the address, or a SweepError within SCHEDULER_TIMEOUT seconds."""
    from dask.distributed import Client

    quiet = logging.getLogger("distributed")
    level = quiet.level
    quiet.setLevel(logging.CRITICAL)
    try:
        return Client(scheduler, timeout=SCHEDULER_TIMEOUT)
    except (OSError, TimeoutError, ValueError) as e:
        reason = str(e).strip().splitlines()[0] if str(e).strip() else type(e).__name__
        raise SweepError(f"cannot reach the Dask scheduler {scheduler!r} within {SCHEDULER_TIMEOUT} s ({reason});"
                         " check the address, and that the scheduler runs") from None
    finally:
        quiet.setLevel(level)


def _run_all(name, text, runs, size, client, scheduler, workers, threads, serial, scenes, points, progress, on_done):
    for folder in (scenes, points):
        if folder:
            os.makedirs(folder, exist_ok=True)
    bar = _Progress(size, progress)

    def done_one():
        bar.step()
        if on_done is not None:
            on_done(bar.done, size)

    rows = [None] * size
    if serial:
        for i, point in enumerate(runs):
            rows[i] = run_one(i, name, text, point, threads, scenes, points)
            done_one()
    else:
        from dask.distributed import Client, LocalCluster, as_completed

        own_cluster = None
        own_client = False
        if client is None:
            if scheduler:
                client = _client_for(scheduler)
                own_client = True
                threads = threads or 1
            else:
                n_workers, auto_threads = _share(size, _usable_cpus())
                n_workers = workers or n_workers
                threads = threads or auto_threads
                own_cluster = LocalCluster(n_workers=n_workers, threads_per_worker=1, processes=True,
                                           dashboard_address=None, silence_logs=logging.ERROR)
                client = Client(own_cluster)
        threads = threads or 1
        try:
            # Each worker process takes one run at a time, on the threads the run is given.
            futures = [client.submit(run_one, i, name, text, point, threads, scenes, points,
                                     key=f"dla-run-{i}-{os.getpid()}-{id(runs)}", pure=False, retries=3)
                       for i, point in enumerate(runs)]
            index_of = {f.key: i for i, f in enumerate(futures)}
            for future in as_completed(futures):
                rows[index_of[future.key]] = future.result()
                done_one()
        finally:
            if own_cluster is not None:
                client.close()
                own_cluster.close()
            elif own_client:
                client.close()
    bar.finish(rows)
    if progress is not None:
        for line in summary_lines(rows, runs):
            progress.write(f"dla-sweep: {line}\n")
        progress.flush()
    return rows


def _rows_text(rows, form):
    if form == "json":
        return json.dumps(rows, indent=1) + "\n"
    columns = []
    for row in rows:
        for key in row:
            if key not in columns:
                columns.append(key)
    buffer = io.StringIO()
    writer = csv.DictWriter(buffer, fieldnames=columns, lineterminator="\n")
    writer.writeheader()
    writer.writerows(rows)
    return buffer.getvalue()


def write_rows(rows, output):
    """Writes rows to the file output, CSV or JSON by its name (.csv, .json; "-" is standard output,
    CSV), whole: see sweep()."""
    _Results(output).write(rows)


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="dla-sweep",
        description="Runs a grid of overrides over a variable file and writes one row per run.",
        epilog="--set KEYWORD=VALUES takes a range A..B of integers, a list by commas, or one value;"
               " one without = (as 'seed 5 0 0') applies to every run. The grid is every combination,"
               " the last --set varying fastest.")
    parser.add_argument("varfile")
    parser.add_argument("--set", dest="sets", action="append", default=[], metavar="KEYWORD=VALUES")
    parser.add_argument("-o", "--output", default="-", help="results file, CSV, or JSON by the name (default: CSV on stdout)")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="a running Dask scheduler, as tcp://host:8786")
    parser.add_argument("--workers", type=int, help="local workers (default: shared out over the usable CPUs)")
    parser.add_argument("-j", "--threads", type=int, help="threads a run (default: shared out over the usable CPUs)")
    parser.add_argument("--serial", action="store_true", help="run in this process, one run after another")
    parser.add_argument("--scenes", metavar="DIR", help="write each run's scene to DIR/run-NNNN.pov")
    parser.add_argument("--points", metavar="DIR", help="write each run's points to DIR/run-NNNN.csv")
    parser.add_argument("-q", "--quiet", action="store_true", help="no progress and no summary")
    args = parser.parse_args(argv)
    if args.threads is not None and not 1 <= args.threads <= 1024:
        print(f"dla-sweep: -j {args.threads}: the number of threads must be a whole number from 1 to 1024",
              file=sys.stderr)
        return 2
    try:
        rows = sweep(args.varfile, args.sets, output=args.output, scheduler=args.scheduler, workers=args.workers,
                     threads=args.threads, serial=args.serial, scenes=args.scenes, points=args.points,
                     progress=None if args.quiet else sys.stderr)
    except SweepError as e:
        print(f"dla-sweep: {e}", file=sys.stderr)
        return 2
    except SweepWriteError as e:
        print(f"dla-sweep: {e}", file=sys.stderr)
        return 6
    except KeyboardInterrupt:
        print("dla-sweep: stopped", file=sys.stderr)
        return 130
    return 0 if all(r.get("status") == 0 for r in rows) else 3


if __name__ == "__main__":
    sys.exit(main())
