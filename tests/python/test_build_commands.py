"""The build commands run the built modules with the interpreter a tree was configured with,
however the caller chose it (tools/python, tools/bench.sh)."""

import os
import subprocess
import sys
import tempfile
import unittest

from support import SOURCE_DIR

# Configures a tree in $2 as the build commands do, then prints its interpreter.
CONFIGURE_AND_ASK = ('source "$1/tools/configure.sh" && '
                     'ziwei_configure "$2" -DZIWEI_BUILD_TESTS=OFF >/dev/null && ziwei_python "$2"')


def plain_environment(**variables):
    """The environment without the sanitizer runtimes preloaded for the interpreter under test."""
    environment = {name: value for name, value in os.environ.items()
                   if name not in ("LD_PRELOAD", "ASAN_OPTIONS", "PYTHONMALLOC")}
    environment.update(variables)
    return environment


class InterpreterOfATreeTest(unittest.TestCase):

    def test_every_way_of_choosing_the_interpreter_is_the_one_the_scripts_run(self):
        # The README's untyped -DPython_EXECUTABLE=... is cached without a type.
        for chosen in [f"-DPython_EXECUTABLE={sys.executable}",
                       f"-DPython_EXECUTABLE:FILEPATH={sys.executable}",
                       f"-DPython_ROOT_DIR={sys.prefix}"]:
            with self.subTest(chosen=chosen), tempfile.TemporaryDirectory() as folder:
                result = subprocess.run(["bash", "-c", CONFIGURE_AND_ASK, "bash", SOURCE_DIR, folder],
                                        env=plain_environment(ZIWEI_CMAKE_ARGS=chosen),
                                        capture_output=True, text=True, timeout=300)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(os.path.realpath(result.stdout.strip()),
                                 os.path.realpath(sys.executable))


if __name__ == "__main__":
    unittest.main()
