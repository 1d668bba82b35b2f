"""The base package stand-in: value types, the calendar object and morvek.errors."""

import textwrap
import unittest

import morvek
import morvek.errors
from morvek import CalendarDateTime, ChineseCalendar, SplitJulianDate

from support import run_python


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
        for minutes in (-1440, 1440):
            with self.assertRaises(ValueError):
                ChineseCalendar(minutes)

    def test_context_capsule(self):
        capsule = ChineseCalendar()._core_context_capsule()
        self.assertIn('"morvek._native.ChineseCalendarContext.v1"', repr(capsule))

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

    def test_the_package_never_imports_errors_itself(self):
        result = run_python(textwrap.dedent("""
            import sys
            import morvek
            print("morvek.errors" in sys.modules)
        """))
        self.assertEqual(result.stdout.strip(), "False", result.stderr)


if __name__ == "__main__":
    unittest.main()
