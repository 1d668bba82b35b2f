"""The documents a caller learns the modules from: every program of the README and of the guide
prints what the document shows after it, run from a scratch folder, and the guide names every
public member of both modules."""

import inspect
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import _ziwei_native
import morvek
import morvek.errors
from support import PYTHON_DIR, SOURCE_DIR, plain_environment

DOCUMENTS = ["README.md", os.path.join("docs", "python-api.md")]
FENCE = re.compile(r"^```(\w*)\n(.*?)^```$", re.MULTILINE | re.DOTALL)


def read_document(name):
    with open(os.path.join(SOURCE_DIR, name), encoding="utf-8") as stream:
        return stream.read()


def programs_and_outputs(text):
    """Each python block with the first text block after it, before the next python block."""
    pairs = []
    for language, body in FENCE.findall(text):
        if language == "python":
            pairs.append([body, None])
        elif language == "text" and pairs and pairs[-1][1] is None:
            pairs[-1][1] = body
    return pairs


def guide_configure_command(source, tree):
    """The guide's command that configures a tree elsewhere, for this repository and `tree`."""
    line = re.search(r"^    (cmake -G .*)$", read_document(DOCUMENTS[1]), re.MULTILINE).group(1)
    places = {"path/to/repository": source, "/elsewhere": tree}
    return [places.get(word, word) for word in line.split()]


def public_members():
    """The functions and classes of both modules, with the members of each class."""
    names = set()
    for module in (_ziwei_native, morvek, morvek.errors):
        for name, value in vars(module).items():
            if name.startswith("__") or not callable(value):
                continue
            names.add(name)
            if inspect.isclass(value):
                names.update(member for member in vars(value) if not member.startswith("__"))
    return names


class DocumentsTest(unittest.TestCase):

    def test_every_program_prints_what_its_document_shows(self):
        self.assert_programs_print_what_is_shown(PYTHON_DIR)

    def test_and_does_from_a_tree_outside_the_repository(self):
        """A tree configured elsewhere by the guide's command holds the modules of this one,
        copied so that nothing is compiled again: what the programs find beside them is what
        configuring made there."""
        with tempfile.TemporaryDirectory() as tree:
            command = guide_configure_command(SOURCE_DIR, tree)
            configured = subprocess.run(command + ["-DZIWEI_BUILD_TESTS=OFF",
                                                   f"-DPython_EXECUTABLE={sys.executable}"],
                                        env=plain_environment(), capture_output=True, text=True,
                                        timeout=300)
            self.assertEqual(configured.returncode, 0, configured.stderr)
            shutil.copytree(PYTHON_DIR, os.path.join(tree, "python"), dirs_exist_ok=True)
            self.assert_programs_print_what_is_shown(os.path.join(tree, "python"))

    def assert_programs_print_what_is_shown(self, python_dir):
        environment = dict(os.environ, PYTHONPATH=python_dir)
        for document in DOCUMENTS:
            pairs = programs_and_outputs(read_document(document))
            self.assertTrue(pairs, document)
            for number, (program, shown) in enumerate(pairs, 1):
                with self.subTest(document=document, program=number), \
                        tempfile.TemporaryDirectory() as folder:
                    self.assertIsNotNone(shown, "the program is not followed by what it prints")
                    path = os.path.join(folder, "program.py")
                    with open(path, "w", encoding="utf-8") as stream:
                        stream.write(program)
                    result = subprocess.run([sys.executable, path], cwd=folder, env=environment,
                                            capture_output=True, text=True, timeout=300)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stdout, shown)

    def test_the_guide_names_every_public_member(self):
        guide = read_document(DOCUMENTS[1])
        self.assertIn("(docs/python-api.md)", read_document(DOCUMENTS[0]))
        named = set(re.findall(r"\w+", " ".join(re.findall(r"`([^`\n]+)`", guide))))
        self.assertEqual(sorted(public_members() - named), [])


if __name__ == "__main__":
    unittest.main()
