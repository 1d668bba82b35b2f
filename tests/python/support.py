"""Shared helpers of the Python suites."""

import os
import subprocess
import sys

import morvek.errors

PYTHON_DIR = os.environ["ZIWEI_PYTHON_DIR"]
TEST_DATA_DIR = os.environ["ZIWEI_TEST_DATA_DIR"]
SOURCE_DIR = os.environ["ZIWEI_SOURCE_DIR"]


def run_python(code, path_entries=(), cwd=None, variables=None, timeout=120):
    """Run code in a fresh interpreter with path_entries ahead of the module folder and the
    environment variables of the dict variables set."""
    environment = dict(os.environ, **(variables or {}))
    environment["PYTHONPATH"] = os.pathsep.join([*path_entries, PYTHON_DIR])
    return subprocess.run([sys.executable, "-c", code], env=environment, cwd=cwd,
                          capture_output=True, text=True, timeout=timeout)


def plain_environment(**variables):
    """The environment without the sanitizer runtimes preloaded for the interpreter under test."""
    environment = {name: value for name, value in os.environ.items()
                   if name not in ("LD_PRELOAD", "ASAN_OPTIONS", "PYTHONMALLOC")}
    environment.update(variables)
    return environment


def debug_allocator():
    """PYTHONMALLOC for a child interpreter whose freed memory is overwritten at once, so that a
    read of a freed object or list fails in every build: the debug hooks, over malloc where the
    sanitizers watch it."""
    return {"PYTHONMALLOC": "malloc_debug" if os.environ.get("PYTHONMALLOC") == "malloc" else "debug"}


class RecordedStatus(Exception):
    """What RecordingRaiser raises in place of the base package's exception."""


class RecordingRaiser:
    """Stands in for morvek.errors._raise_for_status and records its arguments; raises
    RecordedStatus unless told to return."""

    def __init__(self, raises=True):
        self.calls = []
        self.raises = raises

    def __call__(self, *arguments):
        self.calls.append(arguments)
        if self.raises:
            raise RecordedStatus(*arguments)

    def __enter__(self):
        self.original = morvek.errors._raise_for_status
        morvek.errors._raise_for_status = self
        return self

    def __exit__(self, *exc_info):
        morvek.errors._raise_for_status = self.original
