"""The base package stand-in: value types, the calendar object and morvek.errors."""

import concurrent.futures
import copy
import ctypes
import gc
import pickle
import sys
import textwrap
import unittest

import morvek
import morvek._native
import morvek.errors
from morvek import CalendarDateTime, ChineseCalendar, SplitJulianDate

from support import run_python

CONTEXT_CAPSULE_NAME = b"morvek._native.ChineseCalendarContext.v1"
CALENDAR_API_CAPSULE_NAME = b"morvek._native._CALENDAR_API.v1"

_capsule_get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
_capsule_get_pointer.restype = ctypes.c_void_p
_capsule_get_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]


def capsule_pointer(capsule, name):
    """The capsule's pointer under name; ValueError for another name."""
    return _capsule_get_pointer(capsule, name)


class ValueTypesTest(unittest.TestCase):

    def test_split_julian_date(self):
        self.assertEqual((SplitJulianDate().day, SplitJulianDate().fraction), (0, 0.0))
        instant = SplitJulianDate(2451545, fraction=0.25)
        self.assertEqual(instant, SplitJulianDate(2451545, 0.25))
        self.assertNotEqual(instant, SplitJulianDate(2451545, 0.5))
        self.assertNotEqual(instant, (2451545, 0.25))
        self.assertEqual(repr(instant), "SplitJulianDate(day=2451545, fraction=0.25)")
        with self.assertRaises(TypeError):
            SplitJulianDate(1.5)

    def test_calendar_date_time(self):
        local = CalendarDateTime(2024, 2, 29)
        self.assertEqual((local.hour, local.minute, local.second), (0, 0, 0.0))
        local.second = 30.5
        self.assertEqual(local, CalendarDateTime(2024, 2, 29, 0, 0, 30.5))
        self.assertEqual(repr(local),
                         "CalendarDateTime(year=2024, month=2, day=29, hour=0, minute=0, "
                         "second=30.5)")


class ChineseCalendarObjectTest(unittest.TestCase):

    def test_zone_conversions(self):
        beijing = ChineseCalendar()
        self.assertEqual(beijing.utc_offset_minutes, 480)
        instant = beijing.to_instant(CalendarDateTime(2000, 1, 1, 20, 0, 0.0))
        self.assertEqual(instant, SplitJulianDate(2451545, 0.0))
        self.assertEqual(beijing.to_local(instant), CalendarDateTime(2000, 1, 1, 20, 0, 0.0))
        west = ChineseCalendar(utc_offset_minutes=-300)
        self.assertEqual(west.to_local(instant), CalendarDateTime(2000, 1, 1, 7, 0, 0.0))

    def test_to_instant_normalises_the_local_time(self):
        calendar = ChineseCalendar(0)
        self.assertEqual(calendar.to_instant(CalendarDateTime(2000, 1, 1, 11, 60, 0.0)),
                         SplitJulianDate(2451545, 0.0))

    def test_zone_offsets_beyond_a_day_are_refused(self):
        for minutes in (-1440, 1440, 2**40):
            with self.assertRaises(ValueError):
                ChineseCalendar(minutes)
        self.assertEqual(ChineseCalendar(-1439).utc_offset_minutes, -1439)

    def test_context_capsule_points_at_the_context_and_keeps_its_calendar(self):
        calendar = ChineseCalendar(-300)
        references = sys.getrefcount(calendar)
        capsule = calendar._core_context_capsule()
        self.assertEqual(sys.getrefcount(calendar), references + 1)
        address = capsule_pointer(capsule, CONTEXT_CAPSULE_NAME)
        # Extensions read the zone offset straight from the record.
        self.assertEqual(ctypes.c_int32.from_address(address + 8216).value, -300)
        again = calendar._core_context_capsule()
        self.assertIsNot(again, capsule)
        self.assertEqual(capsule_pointer(again, CONTEXT_CAPSULE_NAME), address)
        del capsule, again
        self.assertEqual(sys.getrefcount(calendar), references)

    def test_the_calendar_outlives_its_name_while_a_capsule_holds_it(self):
        calendar = ChineseCalendar(-300)
        capsule = calendar._core_context_capsule()
        address = capsule_pointer(capsule, CONTEXT_CAPSULE_NAME)
        del calendar
        gc.collect()
        others = [ChineseCalendar(120) for _ in range(8)]  # would reuse freed memory
        self.assertEqual(ctypes.c_int32.from_address(address + 8216).value, -300)
        del others

    def test_calendar_table_capsule_header(self):
        address = capsule_pointer(morvek._native._CALENDAR_API, CALENDAR_API_CAPSULE_NAME)
        self.assertEqual(ctypes.c_uint32.from_address(address).value, 1)
        self.assertEqual(ctypes.c_uint64.from_address(address + 8).value, 248)
        with self.assertRaises(ValueError):
            capsule_pointer(morvek._native._CALENDAR_API, CONTEXT_CAPSULE_NAME)

    def test_conversion_failures_raise_the_base_exception(self):
        with self.assertRaises(morvek.errors.MorvekCoreError) as caught:
            ChineseCalendar().to_local(SplitJulianDate(0, float("nan")))
        self.assertEqual(str(caught.exception), "ChineseCalendar.to_local: invalid argument")


class ErrorsModuleTest(unittest.TestCase):

    def test_raise_for_status_chooses_the_class_by_category(self):
        cases = [(1, morvek.errors.MorvekCoreError), (10, morvek.errors.MorvekEphemerisError),
                 (20, morvek.errors.MorvekFileError), (30, morvek.errors.MorvekTimeError),
                 (50, morvek.errors.MorvekEventError), (60, morvek.errors.MorvekRuntimeError),
                 (40, morvek.errors.MorvekError), (999, morvek.errors.MorvekError)]
        for category, expected in cases:
            with self.subTest(category=category):
                with self.assertRaises(expected) as caught:
                    morvek.errors._raise_for_status("op", -5, "NAME", "went wrong", category)
                self.assertIs(type(caught.exception), expected)
                self.assertEqual(str(caught.exception), "op: went wrong")
                self.assertEqual(caught.exception.category, category)

    def assert_same_error(self, actual, expected):
        self.assertIs(type(actual), type(expected))
        self.assertEqual(str(actual), str(expected))
        for attribute in ("operation", "status", "name", "message", "category"):
            self.assertEqual(getattr(actual, attribute), getattr(expected, attribute), attribute)

    def test_every_error_class_survives_pickle_and_copy(self):
        classes = [morvek.errors.MorvekError, *morvek.errors._CATEGORY_ERRORS.values()]
        for error_type in classes:
            error = error_type("Ziwei chart time", -1002, "NAME", "went wrong", 10)
            round_trips = {"pickle": lambda e: pickle.loads(pickle.dumps(e)),
                           "copy": copy.copy, "deepcopy": copy.deepcopy}
            for way, round_trip in round_trips.items():
                with self.subTest(error_type=error_type.__name__, way=way):
                    self.assert_same_error(round_trip(error), error)

    def test_an_attribute_added_after_the_raise_survives_pickle_and_copy(self):
        for category in [1, 10, 20, 30, 50, 60, 40]:
            with self.assertRaises(morvek.errors.MorvekError) as caught:
                morvek.errors._raise_for_status("Ziwei reverse lookup", -1002, "NAME", "went wrong", category)
            error = caught.exception
            error.searched_years = [1956, 1957]
            round_trips = {f"pickle protocol {protocol}": lambda e, p=protocol: pickle.loads(pickle.dumps(e, p))
                           for protocol in range(pickle.HIGHEST_PROTOCOL + 1)}
            round_trips.update({"copy": copy.copy, "deepcopy": copy.deepcopy})
            for way, round_trip in round_trips.items():
                with self.subTest(category=category, way=way):
                    back = round_trip(error)
                    self.assert_same_error(back, error)
                    self.assertEqual(back.searched_years, [1956, 1957])

    def test_a_process_pool_worker_delivers_the_error(self):
        arguments = ("Ziwei create chart", -1, "MORVEK_ERROR_INVALID_ARGUMENT",
                     "invalid argument", 1)
        with concurrent.futures.ProcessPoolExecutor(max_workers=1) as pool:
            future = pool.submit(morvek.errors._raise_for_status, *arguments)
            with self.assertRaises(morvek.errors.MorvekCoreError) as caught:
                future.result(timeout=60)
            self.assertEqual(pool.submit(abs, -3).result(timeout=60), 3)  # the pool still works
        self.assert_same_error(caught.exception, morvek.errors.MorvekCoreError(*arguments))

    def test_the_package_never_imports_errors_itself(self):
        result = run_python(textwrap.dedent("""
            import sys
            import morvek
            print("morvek.errors" in sys.modules)
        """))
        self.assertEqual(result.stdout.strip(), "False", result.stderr)


if __name__ == "__main__":
    unittest.main()
