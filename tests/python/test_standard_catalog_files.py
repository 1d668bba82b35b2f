"""The standard catalog's files: what its generator writes, and what its verifier accepts."""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

from support import SOURCE_DIR

DATA_DIR = pathlib.Path(SOURCE_DIR) / "data"
STANDARD_DIR = DATA_DIR / "standard"
GENERATOR = DATA_DIR / "generate_standard_catalog.py"
VERIFIER = DATA_DIR / "verify_standard_catalog.py"
WRITTEN_BY_HAND = {"profile.toml"}


def run_python(*arguments):
    return subprocess.run([sys.executable, *map(str, arguments)], capture_output=True, text=True, timeout=300)


class StandardCatalogFilesTest(unittest.TestCase):

    def test_the_files_are_what_the_generator_writes(self):
        with tempfile.TemporaryDirectory() as folder:
            result = run_python(GENERATOR, folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            written = sorted(os.listdir(folder))
            self.assertEqual(written, sorted(set(os.listdir(STANDARD_DIR)) - WRITTEN_BY_HAND))
            for name in written:
                with self.subTest(file=name):
                    generated = (pathlib.Path(folder) / name).read_bytes()
                    self.assertTrue(generated == (STANDARD_DIR / name).read_bytes(),
                                    f"data/standard/{name} is not what the generator writes: rerun it, commit both")

    def test_the_verifier_accepts_the_catalog(self):
        result = run_python(VERIFIER)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("120 of 120 charts match", result.stdout)

    def test_the_generator_refuses_a_broken_rule_also_under_python_O(self):
        # A rule group dropped: its stars have no rule, and nothing may be written.
        code = ("import sys; sys.path.insert(0, sys.argv[1]); import generate_standard_catalog as generator; "
                "generator.NATAL_RULES.pop(); generator.main(sys.argv[2:])")
        with tempfile.TemporaryDirectory() as folder:
            result = run_python("-O", "-c", code, DATA_DIR, folder)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("RuleError: stars without exactly one rule", result.stderr)
            self.assertEqual(os.listdir(folder), [])


if __name__ == "__main__":
    unittest.main()
