"""pip install --no-build-isolation of a copy of the repository into a fresh virtual environment
(made with --system-site-packages, for Debian's numpy): it builds the extension with CMake
(the target tarnel_python only), installs the package with its metadata, and uninstalls it.

ctest names its own build folder in TARNEL_BUILD_DIR, whose extension setup.py then installs
(brought up to date, which it already is) instead of building the core anew in the copy, a few
minutes on two cores; without it, as a plain pip install does, the copy is built from scratch."""
import filecmp
import glob
import importlib.util
import json
import os
import re
import shutil
import subprocess
import sys

import pytest

ROOT = os.environ.get("TARNEL_SOURCE",
                      os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

CHECK = """
import importlib.metadata, json, numpy, tarnel
result = tarnel.accessible_information(tarnel.channel("depolarising", 0.2), seed=1)
print(json.dumps({"file": tarnel.__file__, "version": tarnel.__version__,
                  "metadata": importlib.metadata.version("tarnel"),
                  "bits": result.mutual_information}))
"""


def test_pip_installs_lists_and_uninstalls_the_package(folder):
    if any(importlib.util.find_spec(name) is None
           for name in ("venv", "pip", "setuptools", "wheel")):
        pytest.skip("venv, pip, setuptools or wheel is missing (scripts/install-deps)")
    source = os.path.join(folder, "source")
    shutil.copytree(ROOT, source, ignore=shutil.ignore_patterns(
        "build*", ".git", "__pycache__", "*.egg-info", "output.txt"))
    venv = os.path.join(folder, "venv")
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv], check=True)
    python = os.path.join(venv, "bin", "python")
    # Nothing of the build folder's package on the path; no compiler cache outside the folder.
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env.update(CMAKE_BUILD_PARALLEL_LEVEL="2", CCACHE_DISABLE="1", PIP_NO_INDEX="1",
               PIP_DISABLE_PIP_VERSION_CHECK="1", HOME=folder, TMPDIR=folder)

    def run(*command):
        done = subprocess.run(command, capture_output=True, text=True, env=env, cwd=folder)
        assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]
        return done.stdout

    run(python, "-m", "pip", "install", "--no-build-isolation", source)
    found = json.loads(run(python, "-c", CHECK).strip().splitlines()[-1])
    installed = glob.glob(os.path.join(os.path.dirname(found["file"]), "_core*"))
    assert len(installed) == 1, installed
    given = env.get("TARNEL_BUILD_DIR")
    built = os.path.join(given or os.path.join(source, "build-pip"), "python", "tarnel",
                         os.path.basename(installed[0]))
    assert filecmp.cmp(installed[0], built, shallow=False)
    package_files = os.path.join(source, "python", "tarnel")
    for name in os.listdir(package_files):
        assert filecmp.cmp(os.path.join(os.path.dirname(found["file"]), name),
                           os.path.join(package_files, name), shallow=False), name
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        version = re.search(r"project\(Tarnel VERSION ([0-9.]+)", f.read()).group(1)
    assert found["file"].startswith(venv)
    assert found["version"] == found["metadata"] == version
    assert found["bits"] == pytest.approx(0.5310044064, abs=1e-9)
    listed = json.loads(run(python, "-m", "pip", "list", "--format=json"))
    assert {"name": "tarnel", "version": version} in listed
    package = os.path.dirname(found["file"])
    assert os.path.exists(os.path.join(package, "py.typed"))
    assert os.path.exists(os.path.join(package, "__init__.pyi"))
    run(python, "-m", "pip", "uninstall", "-y", "tarnel")
    assert not os.path.exists(package)
