"""What the Python tests share: the built program, the examples, and a scratch folder."""

import os
import subprocess
import tempfile

SOURCE = os.environ.get("DLA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("DLA_BINARY", os.path.join(SOURCE, "build", "dla"))
EXAMPLES = os.path.join(SOURCE, "examples")


def numpy_missing(error):
    """The reason to skip when NumPy (or another package from Debian) is missing. The dla module
    itself is built with these tests, so an error in loading it is raised: a fault, not a skip."""
    if error.name is not None and not error.name.startswith("dla"):
        return str(error)
    raise error


def example(name):
    with open(os.path.join(EXAMPLES, name), "rb") as f:
        return f.read()


def run_program(args, cwd):
    """The built program's exit status, stdout and stderr."""
    done = subprocess.run([BINARY] + args, cwd=cwd, capture_output=True, stdin=subprocess.DEVNULL)
    return done.returncode, done.stdout, done.stderr


def threads_running(pid="self"):
    return len(os.listdir(f"/proc/{pid}/task"))


class Scratch:
    def __enter__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="dla-py-test-")
        return self._dir.name

    def __exit__(self, *exc):
        self._dir.cleanup()
