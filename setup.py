# The extension of the package tessarix, built by the project's CMake build for setuptools.
"""setuptools gets the metadata from pyproject.toml and the package's Python files from
python/tessarix/; the extension tessarix._tessarix is the CMake target tessarix_python,
built here with the interpreter that runs the build and copied into the wheel. Only that
target and the library under it are built, without the tests and the JavaScript package."""

import os
import subprocess
import sys

import pybind11
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def processors():
    """The processors this process may run on: the jobs of the build, unless it is told."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not on Linux
        return os.cpu_count() or 1


class CMakeExtension(Extension):
    """An extension that a CMake target makes, with no sources for setuptools to compile."""

    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuildExt(build_ext):
    """Configures the project in the build's temporary folder and builds the target."""

    def build_extension(self, ext):
        build_dir = os.path.join(os.path.abspath(self.build_temp), "cmake")
        jobs = self.parallel or os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or processors()
        subprocess.run(
            [
                "cmake", "-S", ROOT, "-B", build_dir,
                "-DCMAKE_BUILD_TYPE=Release",
                "-DTESSARIX_TESTS=OFF",
                "-DTESSARIX_JS=OFF",
                "-DPython3_EXECUTABLE=" + sys.executable,
                "-Dpybind11_DIR=" + pybind11.get_cmake_dir(),
            ],
            check=True,
        )
        subprocess.run(
            ["cmake", "--build", build_dir, "--target", ext.target, "--parallel", str(jobs)],
            check=True,
        )
        name = os.path.basename(self.get_ext_filename(ext.name))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        self.copy_file(os.path.join(build_dir, "python", "tessarix", name), target)


setup(
    ext_modules=[CMakeExtension("tessarix._tessarix", "tessarix_python")],
    cmdclass={"build_ext": CMakeBuildExt},
    # build/ is the CMake build of `make`; setuptools works beside it.
    options={"build": {"build_base": "build-wheel"}},
)
