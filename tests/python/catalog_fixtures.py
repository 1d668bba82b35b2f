"""Fixture catalogs of tests/data/catalogs, the standard catalog, and scratch copies of them."""

import os
import shutil
import tempfile

import _ziwei_native as native
from support import SOURCE_DIR, TEST_DATA_DIR

CATALOGS_DIR = os.path.join(TEST_DATA_DIR, "catalogs")
MINIMAL_PROFILE = os.path.join(CATALOGS_DIR, "minimal", "profile.toml")
BODY_PALACE_STAR_PROFILE = os.path.join(CATALOGS_DIR, "body_palace_star", "profile.toml")
JIE_DAY_STAR_PROFILE = os.path.join(CATALOGS_DIR, "jie_day_star", "profile.toml")
STANDARD_PROFILE = os.path.join(SOURCE_DIR, "data", "standard", "profile.toml")

# Every chart of the minimal catalog counts these stars; the flow star is last.
MINIMAL_STAR_COUNT = 15

UNKNOWN_STAR_PLACEMENTS = (
    'format_version = 1\n'
    'placements = [{ star = "nobody", inputs = ["birth.gender"], shape = [2], positions = [0, 1] }]\n'
)


def context_of(profile, selection=None):
    """A context of a freshly loaded catalog, which it outlives."""
    catalog = native.NativeZiweiDataCatalog(profile)
    return native.NativeZiweiContext(catalog._core_context_capsule(), selection or {})


class ScratchCatalog:
    """A copy of a fixture catalog in a temporary folder, for tests that change its files."""

    def __init__(self, fixture="minimal"):
        self._folder = tempfile.TemporaryDirectory()
        self.folder = os.path.join(self._folder.name, fixture)
        shutil.copytree(os.path.join(CATALOGS_DIR, fixture), self.folder)
        self.profile = self.path("profile.toml")

    def path(self, name):
        return os.path.join(self.folder, name)

    def read(self, name):
        with open(self.path(name), encoding="utf-8") as stream:
            return stream.read()

    def write(self, name, text):
        with open(self.path(name), "w", encoding="utf-8") as stream:
            stream.write(text)

    def append(self, name, text):
        self.write(name, self.read(name) + text)

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self._folder.cleanup()
