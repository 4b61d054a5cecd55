"""The build of the Python package for pip (see pyproject.toml): CMake builds the extension
tarnel._core in build-pip/ exactly as the repository's build makes it; setuptools adds the
package's Python files (python/tarnel) and the metadata."""
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def version():
    """The CMake project's version."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(Tarnel VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    """Builds the target tarnel_python and copies the extension where setuptools wants it."""

    def build_extension(self, ext):
        build = os.path.join(ROOT, "build-pip")
        configure = ["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                     "-DTARNEL_BUILD_UI=OFF", "-DTARNEL_BUILD_BENCH=OFF",
                     "-DPython3_EXECUTABLE=" + sys.executable]
        # More CMake options from the environment, for example -DTARNEL_WERROR=ON.
        configure += shlex.split(os.environ.get("TARNEL_CMAKE_ARGS", ""))
        if shutil.which("ccache"):
            configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        subprocess.check_call(configure)
        jobs = [] if "CMAKE_BUILD_PARALLEL_LEVEL" in os.environ else ["-j", str(os.cpu_count())]
        subprocess.check_call(["cmake", "--build", build, "--target", "tarnel_python", *jobs])
        built = glob.glob(os.path.join(build, "python", "tarnel", "_core*.so"))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=version(),
    packages=["tarnel"],
    package_dir={"tarnel": "python/tarnel"},
    package_data={"tarnel": ["py.typed", "__init__.pyi"]},
    ext_modules=[Extension("tarnel._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
