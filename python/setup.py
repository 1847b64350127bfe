"""pip's way to the dla package: the native part built from the program's own sources with the
program's floating-point flags (every cluster depends on each rounding), the package beside it.
CMake builds the same (DLA_PYTHON); docs/python.md tells both ways."""

import glob
import os
import re

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LAYERS = ["base", "input", "scene", "walk", "parallel", "output", "cli"]


def relative(path):
    return os.path.relpath(path, HERE)


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(dla VERSION ([0-9.]+)", f.read()).group(1)


sources = [relative(os.path.join(HERE, "dla_module.cpp"))]
for layer in LAYERS:
    sources += sorted(relative(p) for p in glob.glob(os.path.join(ROOT, "src", layer, "*.cpp")))

ParallelCompile("DLA_BUILD_JOBS", default=0).install()
setup(
    name="dla",
    version=version(),
    description="Diffusion-limited aggregation clusters in 3-D, with NumPy arrays and sweeps on Dask",
    packages=["dla"],
    scripts=["bin/dla-sweep"],
    python_requires=">=3.9",
    install_requires=["numpy"],
    extras_require={"sweep": ["distributed"], "plots": ["matplotlib"]},
    ext_modules=[Pybind11Extension(
        "dla._dla", sources,
        include_dirs=[relative(os.path.join(ROOT, "src", layer)) for layer in LAYERS],
        define_macros=[("DLA_VERSION", f'"{version()}"')],
        cxx_std=20,
        extra_compile_args=["-ffp-contract=off", "-fno-fast-math", "-fno-tree-slp-vectorize", "-O2"],
        extra_link_args=["-pthread"],
    )],
)
