"""Import of _ziwei_native beside the base package: table checks and the module object."""

import json
import os
import tempfile
import textwrap
import unittest

import morvek
from catalog_fixtures import MINIMAL_PROFILE
from support import run_python
from test_natal_chart import DEFAULT_OPTIONS, jia_zi_facts

REPORT_IMPORT = textwrap.dedent("""
    import json
    try:
        import _ziwei_native
    except ImportError as error:
        cause = type(error.__cause__).__name__ if error.__cause__ else None
        print(json.dumps({"message": str(error), "cause": cause}))
    else:
        print(json.dumps({"message": None, "cause": None}))
""")

CAPSULE_NATIVE = textwrap.dedent("""
    import ctypes
    import struct

    _table = ctypes.create_string_buffer(248)
    struct.pack_into("<IIQ", _table, 0, {version}, 0, {size})
    _name = {name!r}
    _new_capsule = ctypes.pythonapi.PyCapsule_New
    _new_capsule.restype = ctypes.py_object
    _new_capsule.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
    _CALENDAR_API = _new_capsule(ctypes.addressof(_table), _name, None)
""")

GOOD_NAME = b"morvek._native._CALENDAR_API.v1"


def capsule_native(version=1, size=248, name=GOOD_NAME):
    return CAPSULE_NATIVE.format(version=version, size=size, name=name)


class ImportFailureTest(unittest.TestCase):
    """Each case imports the module in a fresh interpreter beside a fake base package."""

    def import_beside_fake_base(self, native_source):
        with tempfile.TemporaryDirectory() as folder:
            package = os.path.join(folder, "morvek")
            os.mkdir(package)
            open(os.path.join(package, "__init__.py"), "w").close()
            if native_source is not None:
                with open(os.path.join(package, "_native.py"), "w") as native:
                    native.write(native_source)
            result = run_python(REPORT_IMPORT, [folder])
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def test_failures_become_import_errors(self):
        incompatible = "incompatible Morvek calendar bridge; upgrade the base package"
        cases = [
            ("no native module", None, "initialization failed", "ModuleNotFoundError"),
            ("no table attribute", "", "initialization failed", "AttributeError"),
            ("table not a capsule", "_CALENDAR_API = 5",
             "Object of type 'int' is not an instance of 'capsule'", None),
            ("capsule of another name", capsule_native(name=b"morvek._native._CALENDAR_API.v2"),
             "initialization failed", "ValueError"),
            ("table version 2", capsule_native(version=2), incompatible, None),
            ("table size 240", capsule_native(size=240), incompatible, None),
        ]
        for label, native_source, message, cause in cases:
            with self.subTest(label):
                report = self.import_beside_fake_base(native_source)
                self.assertEqual(report["message"], message)
                self.assertEqual(report["cause"], cause)

    def test_a_matching_fake_table_imports(self):
        report = self.import_beside_fake_base(capsule_native())
        self.assertIsNone(report["message"])


class ModuleObjectTest(unittest.TestCase):

    def test_docstring(self):
        import _ziwei_native
        self.assertEqual(_ziwei_native.__doc__,
                         "Direct pybind11 bindings for the optional Morvek Ziwei extension")

    def test_the_python_surface_in_registration_order(self):
        import _ziwei_native as native
        expected = {
            native: ["clock_time", "step_clock", "NativeZiweiDataCatalog", "NativeZiweiContext",
                     "NativeZiweiChart", "NativeCastingChart"],
            native.NativeZiweiDataCatalog: ["__init__", "_core_context_capsule", "reload", "generation"],
            native.NativeZiweiContext: ["__init__", "generation", "star_count", "find_star", "star_metadata",
                                        "casting", "create_chart_calendar", "reverse_calendar", "create_chart"],
            native.NativeZiweiChart: ["modify", "shift_life_palace", "reset", "placement", "omitted_placements",
                                      "anchors", "summary", "star_position", "star_palace", "brightness",
                                      "palace_stars", "transform_mask", "has_transform", "set_flow_calendar",
                                      "_oracle_limits", "truncate_flow", "flow_layer_count", "flow_star_position",
                                      "flow_layer_summary", "flow_palace_stars"],
            native.NativeCastingChart: ["summary", "omitted_placements", "star_position", "star_palace",
                                        "brightness", "palace_stars", "transform_mask", "modify",
                                        "shift_life_palace", "reset"],
        }
        for owner, names in expected.items():
            with self.subTest(owner=owner.__name__):
                defined = [name for name in vars(owner) if name in names or not name.startswith("__")]
                self.assertEqual(defined, names)

    def test_only_create_chart_and_the_constructors_take_keywords(self):
        import _ziwei_native as native
        catalog = native.NativeZiweiDataCatalog(MINIMAL_PROFILE)
        context = native.NativeZiweiContext(catalog._core_context_capsule(), {})
        calendar = morvek.ChineseCalendar(480)
        local = morvek.CalendarDateTime(1984, 2, 2, 0, 30)
        instant = calendar.to_instant(local)
        chart = context.create_chart(jia_zi_facts(), instant, local, 0)
        casting = context.casting(1, 225557, 0, 0, -1)
        # Birth and target year, month, its count, day, day stem, hour branch and stem.
        oracle_record = [0] * 25
        for index, value in {1: 1984, 2: 2024, 13: 1, 14: 1, 18: 1, 19: 0, 22: 1, 23: 1}.items():
            oracle_record[index] = value
        # Each member with its positional arguments; the last one is then
        # passed by the keyword.
        cases = [
            (native.clock_time, (calendar, False, instant, 0, 0.0), "longitude"),
            (native.step_clock, (calendar, instant, local, 0, 0.0, True, 0, 1), "direction"),
            (context.find_star, ("ziwei",), "key"),
            (context.star_metadata, (0,), "star"),
            (context.casting, (1, 225557, 0, 0, -1), "bureau"),
            (context.create_chart_calendar, (calendar, instant, local, -1, 0.0, 0, DEFAULT_OPTIONS),
             "birth_options"),
            (context.reverse_calendar, (calendar, instant, instant, local, -1, 0.0, 0, DEFAULT_OPTIONS,
                                        [-1] * 8 + [9]), "targets"),
            (chart.set_flow_calendar, (calendar, instant, local, -1, 0.0, 1, 0, 0, 0, 4), "level"),
            (chart._oracle_limits, (oracle_record,), "record"),
            (chart.truncate_flow, (4,), "first_removed_level"),
            (chart.flow_star_position, (0, 0), "star"),
            (chart.flow_layer_summary, (0,), "layer"),
            (chart.flow_palace_stars, (0, 0), "branch"),
            (chart.has_transform, (0, 0), "mark"),
        ]
        for receiver in (chart, casting):
            cases += [(receiver.modify, ({},), "overrides"), (receiver.shift_life_palace, (1,), "steps"),
                      (receiver.palace_stars, (0,), "branch")]
            cases += [(getattr(receiver, name), (0,), "star")
                      for name in ("star_position", "star_palace", "brightness", "transform_mask")]
        for member, arguments, keyword in cases:
            with self.subTest(member=member.__name__, receiver=type(member.__self__).__name__):
                member(*arguments)
                with self.assertRaisesRegex(TypeError, "incompatible function arguments"):
                    member(*arguments[:-1], **{keyword: arguments[-1]})

    def test_second_import_returns_the_first_module_without_rerunning_the_body(self):
        result = run_python(textwrap.dedent("""
            import sys
            import _ziwei_native as first
            first.__doc__ = "left by the first import"
            del sys.modules["_ziwei_native"]
            import _ziwei_native as second
            print(first is second, second.__doc__)
        """))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.strip(), "True left by the first import")

    def test_other_interpreters_are_refused_whichever_imports_first(self):
        # The binding library's first look-up of its registry in an interpreter other than the
        # main one would wait forever for the GIL: such an import is refused before it.
        in_other = textwrap.dedent("""
            import _xxsubinterpreters as interpreters

            def in_other(code):
                try:
                    interpreters.run_string(interpreters.create(), code)
                    print("imported")
                except interpreters.RunFailedError as error:
                    print(error)
        """)
        cases = {
            "_ziwei_native after the main interpreter":
                ("import _ziwei_native\nin_other('import _ziwei_native')",
                 ["<class 'ImportError'>: _ziwei_native can be imported in one interpreter per process only: "
                  "the main one"]),
            "_ziwei_native first in another interpreter":
                ("in_other('import _ziwei_native')\nimport _ziwei_native\nprint(_ziwei_native.__name__)",
                 ["<class 'ImportError'>: _ziwei_native can be imported in one interpreter per process only: "
                  "the main one", "_ziwei_native"]),
            "morvek._native first in another interpreter, then after the main one":
                ("in_other('import morvek._native')\nimport morvek._native\nin_other('import morvek._native')",
                 ["<class 'ImportError'>: morvek._native must be imported by the main interpreter first",
                  "imported"]),
        }
        for name, (code, printed) in cases.items():
            with self.subTest(name):
                result = run_python(in_other + code)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.splitlines(), printed)

if __name__ == "__main__":
    unittest.main()
