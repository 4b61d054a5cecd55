"""Shared fixtures of the Python module's tests: a temporary folder of the test's own, removed
after it, and the built tarnel-cli (its path in TARNEL_CLI, set by the build's test)."""
import json
import os
import shutil
import subprocess
import tempfile

import pytest

DATA = os.environ.get(
    "TARNEL_TEST_DATA", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data"))


@pytest.fixture
def folder():
    path = tempfile.mkdtemp(prefix="tarnel-python-test-")
    yield path
    shutil.rmtree(path, ignore_errors=True)


@pytest.fixture
def cli():
    path = os.environ.get("TARNEL_CLI")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("TARNEL_CLI does not name the built tarnel-cli")

    def run(*arguments):
        """tarnel-cli's exit status, standard output and standard error."""
        done = subprocess.run([path, *arguments], capture_output=True, text=True)
        return done.returncode, done.stdout, done.stderr

    run.json = lambda *arguments: json.loads(run(*arguments, "--json")[1])
    return run
