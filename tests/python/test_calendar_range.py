"""Charts and flows at both ends of the calendar's range, UTC dates 1800-01-01 to 2200-12-31, in
every clock and rat-hour mode, and the coverage gap just outside it."""

import datetime
import math
import unittest

import _ziwei_native as native
import morvek
import morvek.errors
from catalog_fixtures import context_of, MINIMAL_PROFILE
from test_natal_chart import five_tigers_month, pillars_of, year_pillar

CalendarDateTime = morvek.CalendarDateTime

NO_CLOCK, ZONE_TIME, LOCAL_MEAN_TIME, TRUE_SOLAR_TIME = -1, 0, 1, 2
SOLAR_MONTHS, LUNAR_MONTHS = 0, 1
HOUR_LEVEL = 4
COVERAGE_GAP = -1002
ZI_BRANCH = 0
UTC = morvek.ChineseCalendar(0)


def utc(*fields):
    return UTC.to_instant(CalendarDateTime(*fields))


def utc_label(instant):
    local = UTC.to_local(instant)
    return f"{local.year}-{local.month:02}-{local.day:02}T{local.hour:02}:{local.minute:02}Z"


def later_or_same(a, b):
    return (a.day, a.fraction) >= (b.day, b.fraction)


# The first and last hours of the range. 11:30 UTC is 23:30 of the day before at UTC-12 and
# 23:30 at 180 degrees east; 15:30 UTC is 23:30 at UTC+8, 21:00 UTC already 05:00 of
# 2201-01-01 there.
FIRST_HOURS = [utc(1800, 1, 1, 0, 0), utc(1800, 1, 1, 11, 30)]
LAST_HOURS = [utc(2200, 12, 31, 15, 30), utc(2200, 12, 31, 21, 0), utc(2200, 12, 31, 23, 59, 59.9)]
SOLAR_YEARS = {1800: 1799, 2200: 2200}  # by UTC year
JUST_BEFORE, JUST_AFTER = utc(1799, 12, 31, 23, 59, 59.9), utc(2201, 1, 1)
ZONES = [480, -720, -300, 840, -1439, 1439]  # minutes east of UTC, to a minute short of a day
LONGITUDES = [-math.pi, -math.pi / 2, math.pi / 2, math.pi]


def clocks():
    """(zone, clock mode, longitude): the zones matter to the first two modes only."""
    for zone in ZONES:
        for mode in (NO_CLOCK, ZONE_TIME):
            yield zone, mode, 0.0
    for mode in (LOCAL_MEAN_TIME, TRUE_SOLAR_TIME):
        for longitude in LONGITUDES:
            yield 480, mode, longitude


def counted_date(local, rat_hour_mode):
    """The civil date a chart time counts as: under mode 0 the hour 23 is the next day's."""
    date = datetime.date(local.year, local.month, local.day)
    return date + datetime.timedelta(days=1) if rat_hour_mode == 0 and local.hour == 23 else date


class CalendarRangeTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.context = context_of(MINIMAL_PROFILE)
        cls.calendars = {zone: morvek.ChineseCalendar(zone) for zone in ZONES}

    def chart_time(self, calendar, instant, mode, longitude):
        if mode == NO_CLOCK:
            return calendar.to_local(instant)
        return native.clock_time(calendar, False, instant, mode, longitude)[0]

    def create_chart(self, calendar, instant, mode, longitude, rat_hour_mode):
        chart, _ = self.context.create_chart_calendar(calendar, instant, calendar.to_local(instant),
                                                      mode, longitude, 0, [rat_hour_mode, 2, 0, 1, 1, 1])
        return chart

    def set_flow(self, chart, calendar, instant, mode, longitude, flow_mode, rat_hour_mode):
        summary, _ = chart.set_flow_calendar(calendar, instant, calendar.to_local(instant), mode,
                                             longitude, flow_mode, rat_hour_mode, 0, 0, HOUR_LEVEL)
        return summary

    def lunar_date(self, calendar, local, rat_hour_mode):
        date = counted_date(local, rat_hour_mode)
        return calendar.solar_to_lunar(date.year, date.month, date.day)

    def assert_birth(self, chart, calendar, instant, local, rat_hour_mode):
        solar = calendar.four_pillars(instant, local, rat_hour_mode)
        self.assertEqual(pillars_of(chart)[0], list(solar))
        # Both ends lie in a zi month, from daxue to xiaohan, of the solar year whose lichun
        # came last.
        self.assertEqual(solar[0], year_pillar(SOLAR_YEARS[UTC.to_local(instant).year]))
        self.assertEqual(solar[1], five_tigers_month(solar[0][0], ZI_BRANCH))
        lunar = self.lunar_date(calendar, local, rat_hour_mode)
        self.assertFalse(lunar["is_leap"])
        placed = chart.placement()["input"]
        self.assertEqual((placed["year_stem"], placed["year_branch"]), year_pillar(lunar["year"]))
        self.assertEqual((placed["month"], placed["day"]), (lunar["month"], lunar["day"]))

    def assert_flow(self, summary, calendar, instant, mode, longitude, flow_mode, rat_hour_mode):
        local = self.chart_time(calendar, instant, mode, longitude)
        if flow_mode == LUNAR_MONTHS:
            lunar = self.lunar_date(calendar, local, rat_hour_mode)
            self.assertEqual((summary["target_month"], summary["target_day"],
                              summary["target_month_is_leap"]),
                             (lunar["month"], lunar["day"], lunar["is_leap"]))
            months = [(row["month"], row["is_leap"]) for row in calendar.lunar_year_table(instant)]
            self.assertEqual(summary["target_month_sequence"],
                             months.index((lunar["month"], lunar["is_leap"])) + 1)
        else:
            # The zi month is the eleventh counted from the yin month.
            self.assertEqual(summary["target_month"], 11)
            jie_local = self.chart_time(calendar, calendar.previous_jie(instant), mode, longitude)
            days = counted_date(local, rat_hour_mode) - counted_date(jie_local, rat_hour_mode)
            self.assertEqual(summary["target_day"], days.days + 1)

    def test_births_and_flows_at_both_ends(self):
        for zone, mode, longitude in clocks():
            calendar = self.calendars[zone]
            for birth in FIRST_HOURS + LAST_HOURS:
                for rat_hour_mode in range(3):
                    with self.subTest(zone=zone, mode=mode, longitude=longitude,
                                      birth=utc_label(birth), rat_hour_mode=rat_hour_mode):
                        chart = self.create_chart(calendar, birth, mode, longitude, rat_hour_mode)
                        local = self.chart_time(calendar, birth, mode, longitude)
                        self.assert_birth(chart, calendar, birth, local, rat_hour_mode)
                        flows = [t for t in FIRST_HOURS + LAST_HOURS if later_or_same(t, birth)]
                        for flow, flow_mode in [(t, m) for t in flows for m in (SOLAR_MONTHS, LUNAR_MONTHS)]:
                            summary = self.set_flow(chart, calendar, flow, mode, longitude, flow_mode,
                                                    rat_hour_mode)
                            self.assert_flow(summary, calendar, flow, mode, longitude, flow_mode,
                                             rat_hour_mode)

    def assert_coverage_gap(self, call, operation):
        with self.assertRaises(morvek.errors.MorvekEphemerisError) as caught:
            call()
        self.assertEqual((caught.exception.operation, caught.exception.status),
                         (operation, COVERAGE_GAP))

    def test_the_first_instants_outside_raise_the_coverage_gap(self):
        for zone, mode, longitude in clocks():
            calendar = self.calendars[zone]
            for rat_hour_mode in range(3):
                with self.subTest(zone=zone, mode=mode, longitude=longitude,
                                  rat_hour_mode=rat_hour_mode):
                    for outside in (JUST_BEFORE, JUST_AFTER):
                        self.assert_coverage_gap(
                            lambda: self.create_chart(calendar, outside, mode, longitude,
                                                      rat_hour_mode),
                            "Ziwei create chart")
                    chart = self.create_chart(calendar, FIRST_HOURS[0], mode, longitude,
                                              rat_hour_mode)
                    for flow_mode in (SOLAR_MONTHS, LUNAR_MONTHS):
                        self.assert_coverage_gap(
                            lambda: self.set_flow(chart, calendar, JUST_AFTER, mode, longitude,
                                                  flow_mode, rat_hour_mode),
                            "Ziwei set flow")


if __name__ == "__main__":
    unittest.main()
