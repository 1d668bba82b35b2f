"""The Python mirrors of the Chinese-calendar entries on morvek.ChineseCalendar."""

import math
import unittest

import morvek.errors
from morvek import CalendarDateTime, ChineseCalendar, SplitJulianDate

COVERAGE_GAP = -1002
INVALID_ARGUMENT = -1


class ChineseCalendarMirrorsTest(unittest.TestCase):

    def setUp(self):
        self.calendar = ChineseCalendar()

    def beijing(self, *fields):
        return self.calendar.to_instant(CalendarDateTime(*fields))

    def test_solar_to_lunar_and_back_through_a_leap_month(self):
        # 2023 repeats its second month from 22 March.
        self.assertEqual(self.calendar.solar_to_lunar(2023, 3, 22),
                         {"year": 2023, "group_year": 2023, "month": 2, "day": 1, "is_leap": True,
                          "month_days": 29, "month_name": 1})
        self.assertEqual(self.calendar.solar_to_lunar(2023, 1, 22)["month"], 1)
        self.assertEqual(self.calendar.lunar_to_solar(2023, 2, 1, is_leap=True), (2023, 3, 22))
        self.assertEqual(self.calendar.lunar_to_solar(2023, 2, 1), (2023, 2, 20))

    def test_four_pillars_under_the_rat_hour_modes(self):
        # 2000-01-01 is a wu-wu day in a ji-mao year's bing-zi month.
        cases = [((12, 0), 0, (4, 6), (4, 6)),
                 ((23, 30), 0, (5, 7), (0, 0)),
                 ((23, 30), 1, (4, 6), (0, 0)),
                 ((23, 30), 2, (4, 6), (8, 0))]
        for (hour, minute), mode, day, hour_pillar in cases:
            with self.subTest(hour=hour, mode=mode):
                local = CalendarDateTime(2000, 1, 1, hour, minute, 0.0)
                pillars = self.calendar.four_pillars(self.calendar.to_instant(local), local,
                                                     rat_hour_mode=mode)
                self.assertEqual(pillars, ((5, 3), (2, 0), day, hour_pillar))

    def test_lunar_year_table_lists_the_months_in_order(self):
        rows = self.calendar.lunar_year_table(self.beijing(2023, 6, 1, 12, 0, 0.0))
        self.assertEqual([(row["month"], row["is_leap"]) for row in rows],
                         [(1, False), (2, False), (2, True)] + [(m, False) for m in range(3, 13)])
        self.assertEqual(set(rows[0]), {"year", "group_year", "month", "is_leap", "month_name",
                                        "month_branch", "start_day"})
        self.assertEqual([row["month_branch"] for row in rows[:4]], [2, 3, 3, 4])
        self.assertEqual(rows[2]["month_name"], 1)
        lengths = [later["start_day"] - row["start_day"] for row, later in zip(rows, rows[1:])]
        self.assertTrue(all(length in (29, 30) for length in lengths), lengths)

    def test_jie_at_an_exact_jie_instant(self):
        jie = self.calendar.next_jie(self.beijing(2024, 1, 20, 0, 0, 0.0))
        self.assertEqual(self.calendar.previous_jie(jie), jie)
        following = self.calendar.next_jie(jie)
        self.assertGreater((following.day - jie.day) + (following.fraction - jie.fraction), 29.0)

    def test_solar_time_conversions_invert_each_other(self):
        mean = SplitJulianDate(2459000, 0.3)
        longitude = math.radians(116.4)
        true_time = self.calendar.mean_to_true_solar(mean, longitude)
        back = self.calendar.true_to_mean_solar(true_time, longitude)
        self.assertLess(abs((back.day - mean.day) + (back.fraction - mean.fraction)), 1e-12)

    def test_dates_outside_1800_to_2200_raise_the_coverage_gap(self):
        utc = ChineseCalendar(0)
        before = utc.to_instant(CalendarDateTime(1799, 12, 31, 23, 59, 59.9))
        after = utc.to_instant(CalendarDateTime(2201, 1, 1, 0, 0, 0.0))
        local = CalendarDateTime(1800, 1, 1, 7, 59, 59.9)
        # What charts look up around the range reaches a year further.
        year_before = utc.to_instant(CalendarDateTime(1798, 12, 31, 23, 59, 59.9))
        year_after = utc.to_instant(CalendarDateTime(2202, 1, 1, 0, 0, 0.0))
        calls = [
            # The local dates of the range run from 1799-12-30 to 2201-01-01 in the zones a
            # calendar takes, and the late rat hour counts the day after.
            ("solar_to_lunar", lambda: self.calendar.solar_to_lunar(1799, 12, 29)),
            ("solar_to_lunar", lambda: self.calendar.solar_to_lunar(2201, 1, 3)),
            ("lunar_to_solar", lambda: self.calendar.lunar_to_solar(1700, 1, 1)),
            # The month before the one holding 1799-12-30, the one after that holding 2201-01-02.
            ("lunar_to_solar", lambda: self.calendar.lunar_to_solar(1799, 11, 1)),
            ("lunar_to_solar", lambda: self.calendar.lunar_to_solar(2200, 12, 1)),
            ("four_pillars", lambda: self.calendar.four_pillars(before, local)),
            ("four_pillars", lambda: self.calendar.four_pillars(after, local)),
            ("previous_jie", lambda: self.calendar.previous_jie(before)),
            ("next_jie", lambda: self.calendar.next_jie(after)),
            ("lunar_year_table", lambda: self.calendar.lunar_year_table(year_before)),
            ("lunar_year_table", lambda: self.calendar.lunar_year_table(year_after)),
            ("mean_to_true_solar", lambda: self.calendar.mean_to_true_solar(year_before, 0.0)),
            ("true_to_mean_solar", lambda: self.calendar.true_to_mean_solar(year_after, 0.0)),
        ]
        for index, (name, call) in enumerate(calls):
            with self.subTest(index=index, name=name):
                with self.assertRaises(morvek.errors.MorvekEphemerisError) as caught:
                    call()
                error = caught.exception
                self.assertEqual(error.status, COVERAGE_GAP)
                self.assertEqual(error.name, "MORVEK_EPHEMERIS_ERROR_COVERAGE_GAP")
                self.assertEqual(str(error), "ChineseCalendar." + name + ": ephemeris route "
                                 "exists but does not cover the requested time")

    def test_members_take_their_documented_keywords(self):
        instant = self.beijing(2000, 1, 1, 12, 0, 0.0)
        local = CalendarDateTime(2000, 1, 1, 12, 0, 0.0)
        calendar = self.calendar
        calls = {
            "to_instant": lambda: calendar.to_instant(local=local),
            "to_local": lambda: calendar.to_local(instant=instant),
            "solar_to_lunar": lambda: calendar.solar_to_lunar(year=2000, month=1, day=1),
            "lunar_to_solar": lambda: calendar.lunar_to_solar(year=1999, month=11, day=25,
                                                              is_leap=False),
            "four_pillars": lambda: calendar.four_pillars(instant=instant, local=local,
                                                          rat_hour_mode=1),
            "lunar_year_table": lambda: calendar.lunar_year_table(instant=instant),
            "previous_jie": lambda: calendar.previous_jie(instant=instant),
            "next_jie": lambda: calendar.next_jie(instant=instant),
            "mean_to_true_solar": lambda: calendar.mean_to_true_solar(instant=instant,
                                                                      longitude=2.0),
            "true_to_mean_solar": lambda: calendar.true_to_mean_solar(instant=instant,
                                                                      longitude=2.0),
        }
        for name, call in calls.items():
            with self.subTest(name):
                self.assertIsNotNone(call())
        self.assertEqual(calendar.lunar_to_solar(1999, 11, 25), (2000, 1, 1))
        self.assertEqual(calendar.four_pillars(instant, local),
                         calendar.four_pillars(instant, local, rat_hour_mode=0))

    def test_bad_arguments_raise_the_core_error(self):
        instant = self.beijing(2000, 1, 1, 12, 0, 0.0)
        local = CalendarDateTime(2000, 1, 1, 12, 0, 0.0)
        calls = [lambda: self.calendar.solar_to_lunar(2023, 2, 30),
                 lambda: self.calendar.lunar_to_solar(2023, 3, 1, is_leap=True),
                 lambda: self.calendar.four_pillars(instant, local, rat_hour_mode=3),
                 lambda: self.calendar.mean_to_true_solar(instant, float("nan")),
                 # Integers too wide for the records are bad arguments like any other.
                 lambda: self.calendar.solar_to_lunar(2**32 + 2000, 1, 1),
                 lambda: self.calendar.solar_to_lunar(2000, 257, 1),
                 lambda: self.calendar.lunar_to_solar(2**32 + 2000, 1, 1),
                 lambda: self.calendar.lunar_to_solar(2000, 1, -255),
                 lambda: self.calendar.four_pillars(instant, local, rat_hour_mode=2**32)]
        for index, call in enumerate(calls):
            with self.subTest(index):
                with self.assertRaises(morvek.errors.MorvekCoreError) as caught:
                    call()
                self.assertEqual(caught.exception.status, INVALID_ARGUMENT)


if __name__ == "__main__":
    unittest.main()
