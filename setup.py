"""The build of the Python package for pip (see pyproject.toml): CMake builds the extension
tarnel._core in build-pip/ exactly as the repository's build makes it; setuptools adds the
package's Python files (python/tarnel) and the metadata.

TARNEL_BUILD_DIR names a CMake build folder of this repository already configured for this
Python (./test's own build, for example): its target tarnel_python is brought up to date there
and installed, in place of a new build in build-pip/."""
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig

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
        given = os.environ.get("TARNEL_BUILD_DIR")
        build = os.path.abspath(given) if given else os.path.join(ROOT, "build-pip")
        if given:
            if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
                sys.exit("TARNEL_BUILD_DIR=%s is not a configured CMake build folder." % given)
        else:
            self.configure(build)
        jobs = [] if "CMAKE_BUILD_PARALLEL_LEVEL" in os.environ else ["-j", str(os.cpu_count())]
        subprocess.check_call(["cmake", "--build", build, "--target", "tarnel_python", *jobs])
        # The extension for this interpreter only: another Python's would not import.
        suffix = sysconfig.get_config_var("EXT_SUFFIX")
        built = os.path.join(build, "python", "tarnel", "_core" + suffix)
        if not os.path.exists(built):
            found = glob.glob(os.path.join(build, "python", "tarnel", "_core*"))
            sys.exit("%s holds no tarnel._core for this Python (%s), only %s: configure it "
                     "with -DPython3_EXECUTABLE=%s." % (build, suffix, found or "none",
                                                        sys.executable))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)

    @staticmethod
    def configure(build):
        configure = ["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                     "-DTARNEL_BUILD_UI=OFF", "-DTARNEL_BUILD_BENCH=OFF",
                     "-DPython3_EXECUTABLE=" + sys.executable]
        # More CMake options from the environment, for example -DTARNEL_WERROR=ON.
        configure += shlex.split(os.environ.get("TARNEL_CMAKE_ARGS", ""))
        if shutil.which("ccache"):
            configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        subprocess.check_call(configure)


setup(
    version=version(),
    packages=["tarnel"],
    package_dir={"tarnel": "python/tarnel"},
    package_data={"tarnel": ["py.typed", "__init__.pyi"]},
    ext_modules=[Extension("tarnel._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
