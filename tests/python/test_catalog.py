"""NativeZiweiDataCatalog: loading, reloading, generations and the catalog capsule."""

import ctypes
import os
import unittest

import _ziwei_native as native
from catalog_fixtures import MINIMAL_PROFILE, MINIMAL_STAR_COUNT, UNKNOWN_STAR_PLACEMENTS, ScratchCatalog
from support import run_python

CAPSULE_NAME = b"morvek_ziwei._native.NativeZiweiDataCatalog.v1"

_capsule_name = ctypes.pythonapi.PyCapsule_GetName
_capsule_name.restype = ctypes.c_char_p
_capsule_name.argtypes = [ctypes.py_object]
_capsule_pointer = ctypes.pythonapi.PyCapsule_GetPointer
_capsule_pointer.restype = ctypes.c_void_p
_capsule_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]


class CatalogConstructionTest(unittest.TestCase):

    def test_profile_path_by_position_or_keyword(self):
        self.assertGreater(native.NativeZiweiDataCatalog(MINIMAL_PROFILE).generation, 0)
        self.assertGreater(native.NativeZiweiDataCatalog(profile_path=MINIMAL_PROFILE).generation, 0)

    def test_wrong_arguments_are_type_errors(self):
        profile_bytes = os.fsencode(MINIMAL_PROFILE)
        for arguments, keywords in [((), {}), ((5,), {}), ((), {"path": MINIMAL_PROFILE}),
                                    ((MINIMAL_PROFILE, MINIMAL_PROFILE), {}),
                                    ((profile_bytes,), {}), ((bytearray(profile_bytes),), {}),
                                    ((), {"profile_path": profile_bytes})]:
            with self.subTest(arguments=arguments, keywords=keywords):
                with self.assertRaises(TypeError):
                    native.NativeZiweiDataCatalog(*arguments, **keywords)

    def test_load_failures_are_runtime_errors_with_the_loader_text(self):
        with ScratchCatalog() as scratch:
            missing = scratch.path("absent.toml")
            with self.assertRaises(RuntimeError) as caught:
                native.NativeZiweiDataCatalog(missing)
            self.assertEqual(str(caught.exception), f"TOML file not found '{missing}'")

            scratch.write("placements.toml", UNKNOWN_STAR_PLACEMENTS)
            with self.assertRaises(RuntimeError) as caught:
                native.NativeZiweiDataCatalog(scratch.profile)
            self.assertEqual(str(caught.exception),
                             scratch.path("placements.toml")
                             + ": placements[0].star: unknown star key 'nobody'")

    def test_a_path_with_a_nul_byte_is_refused_whole(self):
        with self.assertRaises(RuntimeError) as caught:
            native.NativeZiweiDataCatalog(MINIMAL_PROFILE + "\0.bak")
        self.assertEqual(str(caught.exception),
                         MINIMAL_PROFILE + "\\0.bak: : path must not contain a NUL byte")

    def test_control_bytes_of_a_path_are_escaped(self):
        with ScratchCatalog() as scratch:
            missing = scratch.path("absent\x01\n.toml")
            with self.assertRaises(RuntimeError) as caught:
                native.NativeZiweiDataCatalog(missing)
            shown = scratch.path("absent\\x01\\x0a.toml")
            self.assertEqual(str(caught.exception), f"TOML file not found '{shown}'")

    def test_bytes_the_toml_library_cannot_take_are_refused_before_it_parses(self):
        cases = [
            ("stars.toml", b"format_version = 1\nx = '\x80'\n", "TOML file is not valid UTF-8 at byte 24"),
            ("sihua.toml", b"format_version = 1\njunk = " + b"[" * 10000 + b"]" * 10000,
             "TOML nesting deeper than 64 levels"),
            ("profile.toml", b"format_version = 0b1" + b"0" * 63 + b"1\n", "TOML integer out of range at line 1"),
            ("placements.toml", b"format_version = 1\nb = []\nb.c = 1\n",
             "TOML key leads into an empty array at line 3"),
            # The library would hold the interpreter lock for minutes over this one line.
            ("masters.toml", b"format_version = 1\njunk = [" + b"1," * (1 << 19) + b"]\n",
             "TOML line holding too many values and keys at line 2"),
        ]
        for name, content, detail in cases:
            with self.subTest(name), ScratchCatalog() as scratch:
                with open(scratch.path(name), "wb") as stream:
                    stream.write(content)
                with self.assertRaises(RuntimeError) as caught:
                    native.NativeZiweiDataCatalog(scratch.profile)
                self.assertEqual(str(caught.exception), f"{scratch.path(name)}: : {detail}")

    def test_what_is_not_a_regular_file_is_refused_without_waiting(self):
        folder = os.path.dirname(MINIMAL_PROFILE)
        with self.assertRaises(RuntimeError) as caught:
            native.NativeZiweiDataCatalog(folder)
        self.assertEqual(str(caught.exception), f"{folder}: failed to open TOML file '{folder}'")

        # A FIFO nobody writes to would hold the interpreter for ever: tried in a child.
        code = ("import _ziwei_native as native, sys\n"
                "try:\n"
                "    native.NativeZiweiDataCatalog(sys.argv[1])\n"
                "except RuntimeError as error:\n"
                "    print(error)\n")
        for name, make in [("a FIFO", os.mkfifo),
                           ("a device", lambda path: os.symlink("/dev/null", path))]:
            with self.subTest(name), ScratchCatalog() as scratch:
                stars = scratch.path("stars.toml")
                os.remove(stars)
                make(stars)
                result = run_python(code.replace("sys.argv[1]", repr(scratch.profile)))
                self.assertEqual(result.stdout.strip(),
                                 f"{scratch.profile}: failed to open TOML file '{stars}'")

    def test_a_file_past_4_mib_is_refused_by_name_and_limit(self):
        with ScratchCatalog() as scratch:
            stars = scratch.path("stars.toml")
            scratch.append("stars.toml", "#" * (4 << 20))
            with self.assertRaises(RuntimeError) as caught:
                native.NativeZiweiDataCatalog(scratch.profile)
            self.assertEqual(str(caught.exception),
                             f"{stars}: : TOML file larger than 4 MiB (4194304 bytes)")


# Loads a catalog in a child and prints what came of it.
LOAD_AND_TELL = ("import _ziwei_native as native\n"
                 "try:\n"
                 "    catalog = native.NativeZiweiDataCatalog(PROFILE)\n"
                 "    print('loaded', native.NativeZiweiContext(catalog._core_context_capsule(), {}).star_count)\n"
                 "except RuntimeError as error:\n"
                 "    print('refused', error)\n")


def with_read_faults(plan, file_name):
    """Variables for a child whose reads of the file `file_name` follow `plan` (see
    tests/fault_injection/read_faults.cpp), preloaded after what the build preloads."""
    preload = ":".join(filter(None, [os.environ.get("LD_PRELOAD"), os.environ["ZIWEI_READ_FAULTS_LIBRARY"]]))
    return {"LD_PRELOAD": preload, "ZIWEI_FAULT_FILE": "/" + file_name, "ZIWEI_FAULT_READS": plan}


class CatalogFileReadsTest(unittest.TestCase):

    def test_a_read_that_fails_or_is_interrupted_is_taken_as_it_is(self):
        with ScratchCatalog() as scratch:
            # Comments first, so that a file cut after its first 64 KiB block holds no star.
            scratch.write("stars.toml", "# a line of padding\n" * 5000 + scratch.read("stars.toml"))
            code = LOAD_AND_TELL.replace("PROFILE", repr(scratch.profile))
            refused = f"refused {scratch.profile}: failed to read TOML file '{scratch.path('stars.toml')}'"
            for plan, told in [
                    ("EINTR", f"loaded {MINIMAL_STAR_COUNT}"),
                    ("pass,EINTR", f"loaded {MINIMAL_STAR_COUNT}"),
                    ("EINTR,EINTR,EINTR,pass,EINTR,EINTR", f"loaded {MINIMAL_STAR_COUNT}"),
                    ("short*", f"loaded {MINIMAL_STAR_COUNT}"),
                    ("EAGAIN", refused),
                    ("EAGAIN*", refused),
                    ("pass,EAGAIN", refused),
                    ("EIO", refused),
                    ("pass,EIO", refused),
                    ("EINTR,short,EIO", refused)]:
                with self.subTest(plan):
                    # A load that retries a read for ever is stopped by the time limit.
                    result = run_python(code, variables=with_read_faults(plan, "stars.toml"), timeout=30)
                    self.assertEqual((result.stdout.strip(), result.stderr), (told, ""))

    def test_refusals_and_loads_leave_no_descriptor_open(self):
        with ScratchCatalog() as scratch:
            os.mkfifo(scratch.path("fifo"))
            scratch.write("large.toml", "#" * (4 << 20) + "\n")
            scratch.write("broken.toml", "format_version = \n")
            paths = [scratch.folder, scratch.path("fifo"), "/dev/null", scratch.path("large.toml"),
                     scratch.path("broken.toml"), scratch.path("absent.toml"), scratch.profile]
            descriptors = len(os.listdir("/proc/self/fd"))
            for path in paths * 20:
                try:
                    native.NativeZiweiDataCatalog(path)
                except RuntimeError:
                    pass
            self.assertEqual(len(os.listdir("/proc/self/fd")), descriptors)

            # With standard input closed, each file the loader opens is descriptor 0.
            code = ("import os\n"
                    "import _ziwei_native as native\n"
                    "os.close(0)\n"
                    "for path in PATHS:\n"
                    "    try:\n"
                    "        native.NativeZiweiDataCatalog(path)\n"
                    "    except RuntimeError:\n"
                    "        pass\n"
                    "    print(os.path.basename(path), 'leaves 0 open' if os.path.exists('/proc/self/fd/0') else 'ok')\n")
            result = run_python(code.replace("PATHS", repr(paths)))
            self.assertEqual(result.stdout.split(), [word for path in paths for word in (os.path.basename(path), "ok")])


class ReloadTest(unittest.TestCase):

    def test_every_load_draws_a_higher_generation(self):
        first = native.NativeZiweiDataCatalog(MINIMAL_PROFILE)
        second = native.NativeZiweiDataCatalog(MINIMAL_PROFILE)
        self.assertGreater(second.generation, first.generation)
        before = first.generation
        self.assertIsNone(first.reload())
        self.assertGreater(first.generation, second.generation)
        self.assertGreater(first.generation, before)

    def test_a_failed_reload_keeps_the_loaded_snapshot(self):
        with ScratchCatalog() as scratch:
            catalog = native.NativeZiweiDataCatalog(scratch.profile)
            loaded = catalog.generation
            profile = scratch.read("profile.toml")
            placements = scratch.read("placements.toml")

            os.remove(scratch.profile)
            with self.assertRaises(RuntimeError) as caught:
                catalog.reload()
            self.assertEqual(str(caught.exception), f"TOML file not found '{scratch.profile}'")
            self.assertEqual(catalog.generation, loaded)

            scratch.write("profile.toml", profile)
            scratch.write("placements.toml", UNKNOWN_STAR_PLACEMENTS)
            with self.assertRaises(RuntimeError):
                catalog.reload()
            self.assertEqual(catalog.generation, loaded)
            # The catalog still builds contexts from what it loaded.
            context = native.NativeZiweiContext(catalog._core_context_capsule(), {})
            self.assertEqual(context.generation, loaded)

            scratch.write("placements.toml", placements)
            catalog.reload()
            # The failed attempt past parsing used a number of its own.
            self.assertGreaterEqual(catalog.generation, loaded + 2)


class CatalogCapsuleTest(unittest.TestCase):

    def test_each_call_gives_a_named_capsule_of_the_same_catalog(self):
        catalog = native.NativeZiweiDataCatalog(MINIMAL_PROFILE)
        first = catalog._core_context_capsule()
        second = catalog._core_context_capsule()
        self.assertEqual(type(first).__name__, "PyCapsule")
        self.assertIsNot(first, second)
        self.assertEqual(_capsule_name(first), CAPSULE_NAME)
        self.assertEqual(_capsule_pointer(first, CAPSULE_NAME), _capsule_pointer(second, CAPSULE_NAME))

    def test_members_take_no_arguments(self):
        catalog = native.NativeZiweiDataCatalog(MINIMAL_PROFILE)
        with self.assertRaises(TypeError):
            catalog.reload(MINIMAL_PROFILE)
        with self.assertRaises(TypeError):
            catalog._core_context_capsule(1)
        with self.assertRaises(AttributeError):
            catalog.generation = 7


if __name__ == "__main__":
    unittest.main()
