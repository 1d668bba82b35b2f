"""The build commands run the built modules with the interpreter a tree was configured with,
however the caller chose it and from wherever they are called (tools/python, tools/bench.sh)."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

from support import PYTHON_DIR, SOURCE_DIR, plain_environment

BUILD_DIR = os.path.dirname(PYTHON_DIR)
BENCH_PROGRAMS = ["standard_natal_chart_bench", "reverse_search_bench", "calendar_bench"]

# Configures a tree in $2 as the build commands do, then prints its interpreter.
CONFIGURE_AND_ASK = ('source "$1/tools/configure.sh" && '
                     'ziwei_configure "$2" -DZIWEI_BUILD_TESTS=OFF >/dev/null && ziwei_python "$2"')


def write_program(path, text):
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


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


    def test_a_failed_choice_leaves_the_tree_as_it_was(self):
        missing = "-DPython_EXECUTABLE=/nonexistent/bin/python3.10"
        chosen = f"-DPython_EXECUTABLE={sys.executable}"
        with tempfile.TemporaryDirectory() as folder:
            # What a command that names no interpreter finds on a new tree.
            found = self.configure(os.path.join(folder, "control"), "")
            if found.returncode != 0:
                self.skipTest("no interpreter is found without a choice: " + found.stderr[-300:])
            # (case, the choices made before, what the command that names none then finds)
            for case, before, expected in [("a new tree", [], found.stdout),
                                           ("a tree configured before", [chosen], sys.executable)]:
                with self.subTest(case):
                    tree = os.path.join(folder, case.replace(" ", "-"))
                    for choice in before:
                        self.assertEqual(self.configure(tree, choice).returncode, 0)
                    self.assertNotEqual(self.configure(tree, missing).returncode, 0)
                    again = self.configure(tree, "")
                    self.assertEqual(again.returncode, 0, again.stderr)
                    self.assertEqual(os.path.realpath(again.stdout.strip()),
                                     os.path.realpath(expected.strip()))

    @staticmethod
    def configure(tree, cmake_arguments):
        return subprocess.run(["bash", "-c", CONFIGURE_AND_ASK, "bash", SOURCE_DIR, tree],
                              env=plain_environment(ZIWEI_CMAKE_ARGS=cmake_arguments),
                              capture_output=True, text=True, timeout=300)


def copy_of_the_sources(destination):
    """The repository's files as a clone has them: no build trees, no history."""
    def left_out(folder, names):
        return [name for name in names if folder == SOURCE_DIR and (name == ".git" or name.startswith("build"))]
    shutil.copytree(SOURCE_DIR, destination, ignore=left_out, symlinks=True)
    return destination


def compiler_cache_counts(environment):
    """ccache's counts of hits and misses since they were last set to zero."""
    report = subprocess.run(["ccache", "--print-stats"], env=environment, capture_output=True,
                            text=True, check=True).stdout
    counts = dict(line.split("\t") for line in report.splitlines() if "\t" in line)
    hits = int(counts["direct_cache_hit"]) + int(counts["preprocessed_cache_hit"])
    return hits, int(counts["cache_miss"])


class CompilerCacheTest(unittest.TestCase):

    def test_a_clone_at_another_path_compiles_from_what_another_put_in_the_cache(self):
        if shutil.which("ccache") is None:
            self.skipTest("ccache is not installed")
        with tempfile.TemporaryDirectory() as folder:
            environment = plain_environment(CCACHE_DIR=os.path.join(folder, "cache"),
                                            ZIWEI_CMAKE_ARGS=f"-DPython_EXECUTABLE={sys.executable}")
            counts = []
            # The calendar library alone: a score of compilations that need no binding headers.
            for clone in ("first", "second"):
                root = copy_of_the_sources(os.path.join(folder, clone, "repository"))
                built = subprocess.run(
                    ["bash", "-c", 'source "$1/tools/configure.sh" && ziwei_configure "$1/build" '
                                   '-DZIWEI_BUILD_TESTS=OFF >/dev/null && ccache --zero-stats >/dev/null && '
                                   'cmake --build "$1/build" -j "$jobs" --target morvek_calendar >/dev/null',
                     "bash", root], env=environment, capture_output=True, text=True, timeout=600)
                self.assertEqual(built.returncode, 0, built.stderr)
                counts.append(compiler_cache_counts(environment))
        (first_hits, compiled), (hits, misses) = counts
        self.assertEqual(first_hits, 0)
        self.assertGreater(compiled, 10)
        self.assertEqual((hits, misses), (compiled, 0))


class ScratchRepository:
    """The build commands and bench scripts copied into a temporary folder with the data linked
    in, and a cmake on PATH that does nothing: the commands then run on trees made by hand, whose
    interpreters are wrappers that log each call."""

    def __init__(self):
        self._folder = tempfile.TemporaryDirectory()
        self.root = os.path.join(self._folder.name, "repository")
        for folder in ("tools", "bench"):
            shutil.copytree(os.path.join(SOURCE_DIR, folder), os.path.join(self.root, folder))
        os.symlink(os.path.join(SOURCE_DIR, "data"), os.path.join(self.root, "data"))
        self.elsewhere = os.path.join(self._folder.name, "elsewhere")
        self.fake_bin = os.path.join(self._folder.name, "bin")
        os.makedirs(self.elsewhere)
        os.makedirs(self.fake_bin)
        write_program(os.path.join(self.fake_bin, "cmake"), "#!/bin/sh\nexit 0\n")

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def tree(self, folder, interpreter):
        """A configured tree; `interpreter` names a logging wrapper of this Python, or is None for
        a tree that names none."""
        os.makedirs(self.path(folder))
        line = ""
        if interpreter:
            wrapper = os.path.join(self._folder.name, interpreter)
            write_program(wrapper, f'#!/bin/sh\necho "$0" >>"$0.log"\nexec "{sys.executable}" "$@"\n')
            line = f"ZIWEI_PYTHON_EXECUTABLE:INTERNAL={wrapper}\n"
        with open(self.path(folder, "CMakeCache.txt"), "w", encoding="utf-8") as stream:
            stream.write(f"CMAKE_BUILD_TYPE:STRING=Release\n{line}")

    def bench_tree(self, interpreter):
        """build-bench/ with the modules and benchmark programs of the build under test."""
        self.tree("build-bench", interpreter)
        os.symlink(PYTHON_DIR, self.path("build-bench", "python"))
        os.makedirs(self.path("build-bench", "bench"))
        for program in BENCH_PROGRAMS:
            os.symlink(os.path.join(BUILD_DIR, "bench", program), self.path("build-bench", "bench", program))

    def calls(self, interpreter):
        try:
            with open(os.path.join(self._folder.name, interpreter + ".log"), encoding="utf-8") as stream:
                return len(stream.readlines())
        except FileNotFoundError:
            return 0

    def run(self, command, **variables):
        environment = plain_environment(PATH=self.fake_bin + os.pathsep + os.environ["PATH"], **variables)
        return subprocess.run(command, cwd=self.elsewhere, env=environment, capture_output=True, text=True,
                              timeout=300)

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self._folder.cleanup()


def script(name, *arguments):
    """A command of the scratch repository, run from another folder."""
    return lambda repository: ["bash", repository.path("tools", name), *arguments]


def through_a_link(name, *arguments):
    def command(repository):
        link = os.path.join(repository.elsewhere, name)
        os.symlink(repository.path("tools", name), link)
        return [link, *arguments]
    return command


def ask_for_the_interpreter(folder):
    return lambda repository: ["bash", "-c", 'source "$1/tools/configure.sh" && ziwei_python "$1/$2"', "bash",
                               repository.root, folder]


NOT_BUILT = "tools/python: {root}/build is not built yet; run: bash {root}/tools/run_example.sh\n"
NAMES_NONE = "{root}/{folder} names no interpreter; configure it again: bash {root}/tools/run_example.sh\n"


class CommandsOnTheirOwnTreesTest(unittest.TestCase):

    def test_each_command_runs_the_interpreter_of_its_own_tree(self):
        print_ran = ["-c", "print('ran')"]
        one_run = {"BENCH_REPETITIONS": "1"}
        # (case, trees by folder and the interpreter each names, command, variables, status,
        #  what it prints (its standard error when it fails), calls expected of each interpreter)
        for case, trees, command, variables, status, text, calls in [
                ("tools/python by its path", {"build": "built"}, script("python", *print_ran), {},
                 0, "ran\n", {"built": 1}),
                ("tools/python through a symbolic link", {"build": "built"}, through_a_link("python", *print_ran),
                 {}, 0, "ran\n", {"built": 1}),
                ("tools/python before anything is built", {}, script("python", *print_ran), {}, 1, NOT_BUILT, {}),
                ("tools/python on a tree that names no interpreter", {"build": None}, script("python", *print_ran),
                 {}, 1, NAMES_NONE.replace("{folder}", "build"), {}),
                ("ziwei_python on a tree that names no interpreter", {"build": None},
                 ask_for_the_interpreter("build"), {}, 1, NAMES_NONE.replace("{folder}", "build"), {}),
                ("bench.sh with one repetition", {"build-bench": "bench"}, script("bench.sh"), one_run,
                 0, "| one run |", {"bench": 3}),
                ("bench.sh with a build/ beside its own tree", {"build-bench": "bench", "build": "built"},
                 script("bench.sh"), one_run, 0, "| one run |", {"bench": 3, "built": 0}),
                ("bench.sh on a tree that names no interpreter", {"build-bench": None, "build": "built"},
                 script("bench.sh"), one_run, 1, NAMES_NONE.replace("{folder}", "build-bench"), {"built": 0}),
                ("bench.sh with nothing to repeat", {}, script("bench.sh"), {"BENCH_REPETITIONS": "0"},
                 2, "bench.sh: BENCH_REPETITIONS must be a whole number from 1 up, not '0'\n", {}),
                ("fuzz.sh for no time", {}, script("fuzz.sh", "0"), {},
                 2, "fuzz.sh: SECONDS must be a whole number from 1 up, not '0'\n", {}),
                ("fuzz.sh for a time that is no number", {}, script("fuzz.sh", "1m"), {},
                 2, "fuzz.sh: SECONDS must be a whole number from 1 up, not '1m'\n", {}),
        ]:
            with self.subTest(case), ScratchRepository() as repository:
                if "build-bench" in trees:
                    if not os.path.exists(os.path.join(BUILD_DIR, "bench", BENCH_PROGRAMS[0])):
                        self.skipTest("this build has no benchmark programs")
                    repository.bench_tree(trees.pop("build-bench"))
                for folder, interpreter in trees.items():
                    repository.tree(folder, interpreter)
                result = repository.run(command(repository), **variables)
                self.assertEqual(result.returncode, status, result.stderr)
                if status == 0:
                    self.assertIn(text, result.stdout)
                    self.assertNotIn("missing", result.stdout)
                else:
                    self.assertEqual(result.stdout, "")
                    self.assertTrue(result.stderr.endswith(text.format(root=repository.root)), result.stderr)
                self.assertEqual({name: repository.calls(name) for name in calls}, calls)


if __name__ == "__main__":
    unittest.main()
