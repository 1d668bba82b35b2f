"""The module functions clock_time and step_clock over the base package's calendar."""

import math
import unittest

import _ziwei_native as native
import morvek
import morvek.errors

CalendarDateTime = morvek.CalendarDateTime
SplitJulianDate = morvek.SplitJulianDate

NO_CLOCK, ZONE_TIME, LOCAL_MEAN_TIME, TRUE_SOLAR_TIME = -1, 0, 1, 2
NOT_RAT, WHOLE_RAT, EARLY_RAT, LATE_RAT = 0, 1, 2, 3


def fields(civil):
    return (civil.year, civil.month, civil.day, civil.hour, civil.minute, round(civil.second, 6))


def days_between(a, b):
    return (a.day - b.day) + (a.fraction - b.fraction)


class CountingCalendar:
    """A calendar object that counts the context capsules asked of it."""

    def __init__(self, calendar):
        self.calendar = calendar
        self.capsules = 0

    def _core_context_capsule(self):
        self.capsules += 1
        return self.calendar._core_context_capsule()


class NoCapsuleCalendar:
    def _core_context_capsule(self):
        return None


class ClockTimeTest(unittest.TestCase):

    def setUp(self):
        self.calendar = morvek.ChineseCalendar(480)
        # 2024-03-09 10:00 UTC.
        self.instant = self.calendar.to_instant(CalendarDateTime(2024, 3, 9, 18, 0))

    def chart_time(self, mode, longitude=0.0):
        local, word = native.clock_time(self.calendar, False, self.instant, mode, longitude)
        self.assertIsInstance(word, int)
        self.assertGreaterEqual(word, 0)
        return local

    def test_chart_times_by_clock(self):
        cases = [
            ("zone time ignores the longitude", ZONE_TIME, math.nan, (2024, 3, 9, 18, 0, 0.0)),
            ("local mean time a quarter day east", LOCAL_MEAN_TIME, math.pi / 2, (2024, 3, 9, 16, 0, 0.0)),
            ("local mean time at -pi", LOCAL_MEAN_TIME, -math.pi, (2024, 3, 8, 22, 0, 0.0)),
        ]
        for name, mode, longitude, expected in cases:
            with self.subTest(name):
                local = self.chart_time(mode, longitude)
                self.assertEqual(fields(local), expected)
                back, _ = native.clock_time(self.calendar, True, local, mode, longitude)
                self.assertIsInstance(back, SplitJulianDate)
                self.assertAlmostEqual(days_between(back, self.instant), 0.0, delta=1e-9)

    def test_true_solar_time_round_trip(self):
        longitude = 2 * math.pi / 3  # 120 degrees east: local mean time is zone time here
        mean = self.chart_time(LOCAL_MEAN_TIME, longitude)
        solar = self.chart_time(TRUE_SOLAR_TIME, longitude)
        difference = (self.calendar.to_instant(solar).day - self.calendar.to_instant(mean).day) + (
            self.calendar.to_instant(solar).fraction - self.calendar.to_instant(mean).fraction)
        # In early March the sun runs about ten minutes behind the mean sun.
        self.assertLess(difference * 1440, -9)
        self.assertGreater(difference * 1440, -12)
        back, _ = native.clock_time(self.calendar, True, solar, TRUE_SOLAR_TIME, longitude)
        self.assertAlmostEqual(days_between(back, self.instant), 0.0, delta=1e-9)

    def test_chart_times_at_both_ends_of_the_range_lead_back_to_their_instants(self):
        # Half a day from Greenwich the local mean time lies on the UTC date before or after.
        utc = morvek.ChineseCalendar(0)
        for instant in [utc.to_instant(CalendarDateTime(1800, 1, 1, 0, 0)),
                        utc.to_instant(CalendarDateTime(2200, 12, 31, 23, 59, 59.9))]:
            for mode in (LOCAL_MEAN_TIME, TRUE_SOLAR_TIME):
                for longitude in (-math.pi, -1.0, 1.0, math.pi):
                    with self.subTest(instant=instant, mode=mode, longitude=longitude):
                        local, _ = native.clock_time(self.calendar, False, instant, mode, longitude)
                        back, _ = native.clock_time(self.calendar, True, local, mode, longitude)
                        self.assertAlmostEqual(days_between(back, instant), 0.0, delta=1e-9)

    def test_clock_mode_checks_come_first(self):
        local = CalendarDateTime(2024, 3, 9, 18, 0)
        for mode, message in [(NO_CLOCK, "explicit clock required"), (3, "invalid Ziwei clock mode"),
                              (-2, "invalid Ziwei clock mode")]:
            with self.subTest(mode=mode):
                with self.assertRaises(ValueError) as caught:
                    native.clock_time(NoCapsuleCalendar(), True, local, mode, 0.0)
                self.assertEqual(str(caught.exception), message)

    def test_values_of_the_wrong_type(self):
        local = CalendarDateTime(2024, 3, 9, 18, 0)
        cases = [(True, self.instant, "SplitJulianDate", "CalendarDateTime"),
                 (False, local, "CalendarDateTime", "SplitJulianDate"),
                 (True, None, "NoneType", "CalendarDateTime"), (False, None, "NoneType", "SplitJulianDate"),
                 (False, 5, "int", "SplitJulianDate")]
        for to_instant, value, given, wanted in cases:
            with self.subTest(to_instant=to_instant, value=value):
                with self.assertRaises(RuntimeError) as caught:
                    native.clock_time(self.calendar, to_instant, value, ZONE_TIME, 0.0)
                message = str(caught.exception)
                self.assertTrue(message.startswith("Unable to cast Python instance of type "), message)
                self.assertIn(given, message)
                self.assertIn(f"morvek::{wanted}", message)

    def test_engine_failures_raise_under_the_label(self):
        cases = [
            ("longitude beyond pi", self.instant, LOCAL_MEAN_TIME, 3.2, morvek.errors.MorvekCoreError, -1),
            ("NaN longitude", self.instant, TRUE_SOLAR_TIME, math.nan, morvek.errors.MorvekCoreError, -1),
            ("beyond the calendar's range", SplitJulianDate(2341972, 0.0), TRUE_SOLAR_TIME, 1.0,
             morvek.errors.MorvekEphemerisError, -1002),
        ]
        for name, instant, mode, longitude, error, status in cases:
            with self.subTest(name):
                with self.assertRaises(error) as caught:
                    native.clock_time(self.calendar, False, instant, mode, longitude)
                self.assertEqual(caught.exception.operation, "Ziwei chart time")
                self.assertEqual(caught.exception.status, status)

    def test_a_calendar_without_a_context_capsule(self):
        with self.assertRaises(TypeError) as caught:
            native.clock_time(NoCapsuleCalendar(), False, self.instant, ZONE_TIME, 0.0)
        self.assertEqual(str(caught.exception), "Object of type 'NoneType' is not an instance of 'capsule'")
        with self.assertRaises(AttributeError):
            native.clock_time(object(), False, self.instant, ZONE_TIME, 0.0)

    def test_arguments_are_positional(self):
        with self.assertRaises(TypeError):
            native.clock_time(self.calendar, False, value=self.instant, clock_mode=0, longitude=0.0)


class StepClockTest(unittest.TestCase):

    def setUp(self):
        self.calendar = morvek.ChineseCalendar(480)

    def walk(self, mode, start, rat_hour_mode, direction, steps):
        instant = self.calendar.to_instant(start)
        local = start
        seen = []
        for _ in range(steps):
            instant, local, segment, word = native.step_clock(
                self.calendar, instant, local, mode, 2 * math.pi / 3, True, rat_hour_mode, direction)
            self.assertGreaterEqual(word, 0)
            seen.append((fields(local)[:5], segment))
        return seen

    def test_hour_steps_under_each_rat_hour_mode(self):
        cases = [
            ("mode 1 forward", 1, 1, (2024, 3, 9, 22, 15),
             [((2024, 3, 9, 23, 15), LATE_RAT), ((2024, 3, 10, 0, 15), EARLY_RAT),
              ((2024, 3, 10, 1, 15), NOT_RAT), ((2024, 3, 10, 3, 15), NOT_RAT)]),
            ("mode 1 backward", 1, -1, (2024, 3, 10, 1, 15),
             [((2024, 3, 10, 0, 15), EARLY_RAT), ((2024, 3, 9, 23, 15), LATE_RAT),
              ((2024, 3, 9, 22, 15), NOT_RAT), ((2024, 3, 9, 20, 15), NOT_RAT)]),
            ("mode 2 forward", 2, 1, (2024, 3, 9, 22, 15),
             [((2024, 3, 9, 23, 15), LATE_RAT), ((2024, 3, 10, 0, 15), EARLY_RAT)]),
            ("mode 0 from 22:15", 0, 1, (2024, 3, 9, 22, 15),
             [((2024, 3, 10, 0, 15), WHOLE_RAT), ((2024, 3, 10, 2, 15), NOT_RAT)]),
            ("mode 0 from 23:40", 0, 1, (2024, 3, 9, 23, 40), [((2024, 3, 10, 1, 40), NOT_RAT)]),
        ]
        for name, rat_hour_mode, direction, start, expected in cases:
            # The zone clock and 120 degrees of local mean time agree with UTC+8.
            for mode in (NO_CLOCK, ZONE_TIME, LOCAL_MEAN_TIME):
                with self.subTest(name, clock=mode):
                    self.assertEqual(
                        self.walk(mode, CalendarDateTime(*start), rat_hour_mode, direction, len(expected)),
                        expected)

    def test_day_steps_report_no_segment(self):
        start = CalendarDateTime(2024, 2, 28, 23, 30)
        instant = self.calendar.to_instant(start)
        for mode in (NO_CLOCK, ZONE_TIME, TRUE_SOLAR_TIME):
            for direction, day in [(1, 29), (-1, 27)]:
                with self.subTest(clock=mode, direction=direction):
                    moved, local, segment, _ = native.step_clock(
                        self.calendar, instant, start, mode, 2.0, False, 0, direction)
                    self.assertEqual(segment, NOT_RAT)
                    # True solar days differ from mean ones by the day's change
                    # of the equation of time, some seconds.
                    tolerance = 5e-4 if mode == TRUE_SOLAR_TIME else 1e-9
                    self.assertAlmostEqual(days_between(moved, instant), direction, delta=tolerance)
                    if mode == NO_CLOCK:
                        self.assertEqual(fields(local), (2024, 2, day, 23, 30, 0.0))

    def test_the_clocked_steps_ignore_the_given_local_time(self):
        instant = self.calendar.to_instant(CalendarDateTime(2024, 3, 9, 18, 0))
        _, local, _, _ = native.step_clock(self.calendar, instant, CalendarDateTime(1999, 1, 1),
                                           ZONE_TIME, 0.0, True, 0, 1)
        self.assertEqual(fields(local), (2024, 3, 9, 20, 0, 0.0))

    def test_no_clock_still_asks_for_the_context(self):
        calendar = CountingCalendar(self.calendar)
        start = CalendarDateTime(2024, 3, 9, 18, 0)
        native.step_clock(calendar, SplitJulianDate(2460379, 0.0), start, NO_CLOCK, 0.0, True, 0, 1)
        self.assertEqual(calendar.capsules, 1)

    def test_bad_steps_raise_under_the_label(self):
        instant = self.calendar.to_instant(CalendarDateTime(2024, 3, 9, 18, 0))
        local = CalendarDateTime(2024, 3, 9, 18, 0)
        for mode in (NO_CLOCK, ZONE_TIME):
            for by_hour, rat_hour_mode, direction in [(True, 0, 0), (False, 0, 2), (True, -1, 1), (True, 3, -1)]:
                with self.subTest(clock=mode, by_hour=by_hour, rat_hour_mode=rat_hour_mode, direction=direction):
                    with self.assertRaises(morvek.errors.MorvekCoreError) as caught:
                        native.step_clock(self.calendar, instant, local, mode, 0.0, by_hour,
                                          rat_hour_mode, direction)
                    self.assertEqual(caught.exception.operation, "Ziwei clock navigation")
                    self.assertEqual(caught.exception.status, -1)

    def test_argument_checks(self):
        instant = SplitJulianDate(2460379, 0.0)
        local = CalendarDateTime(2024, 3, 9, 18, 0)
        with self.assertRaises(ValueError) as caught:
            native.step_clock(NoCapsuleCalendar(), instant, local, 3, 0.0, True, 0, 1)
        self.assertEqual(str(caught.exception), "invalid Ziwei clock mode")
        with self.assertRaises(TypeError):
            native.step_clock(self.calendar, local, local, 0, 0.0, True, 0, 1)
        with self.assertRaises(TypeError):
            native.step_clock(self.calendar, instant, local, 0, 0.0, True, 0, direction=1)


if __name__ == "__main__":
    unittest.main()
