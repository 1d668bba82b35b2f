"""Shared helpers of the Python suites."""

import os
import subprocess
import sys

PYTHON_DIR = os.environ["ZIWEI_PYTHON_DIR"]
TEST_DATA_DIR = os.environ["ZIWEI_TEST_DATA_DIR"]
SOURCE_DIR = os.environ["ZIWEI_SOURCE_DIR"]


def run_python(code, path_entries=(), cwd=None):
    """Run code in a fresh interpreter with path_entries ahead of the module folder."""
    environment = dict(os.environ)
    environment["PYTHONPATH"] = os.pathsep.join([*path_entries, PYTHON_DIR])
    return subprocess.run([sys.executable, "-c", code], env=environment, cwd=cwd,
                          capture_output=True, text=True, timeout=120)
