"""NativeZiweiContext.reverse_calendar: births in a time range by the branches of target stars."""

import datetime
import unittest

import _ziwei_native as native
import morvek
import morvek.errors
from catalog_fixtures import BODY_PALACE_STAR_PROFILE, JIE_DAY_STAR_PROFILE, STANDARD_PROFILE, context_of
from test_natal_chart import DEFAULT_OPTIONS, NO_CLOCK, TRUE_SOLAR_TIME, ZIWEI, ZONE_TIME, ChartTestCase

CalendarDateTime = morvek.CalendarDateTime

TARGET_KEYS = ["lucun", "hongluan", "zuofu", "youbi", "wenchang", "wenqu", "santai", "bazuo", "ziwei"]
SPLIT_RAT_HOUR = [1, 2, 0, 1, 1, 1]
# A day without a jie: its candidates are midnight and the twelve odd hours.
DAY = (2024, 3, 20)
DAY_CANDIDATE_HOURS = [0] + list(range(1, 24, 2))
# Of the clocks that need one, in radians east.
LONGITUDE = 2.0


def targets(**branches):
    return [branches.get(key, -1) for key in TARGET_KEYS]


def days(instant):
    return instant.day + instant.fraction


def seconds_apart(a, b):
    return ((a.day - b.day) + (a.fraction - b.fraction)) * 86400.0


class ReverseTestCase(ChartTestCase):

    def search(self, start_local, end_local, target_list, options=DEFAULT_OPTIONS, context=None,
               clock_mode=NO_CLOCK, local_start=None):
        start, local = self.beijing(*start_local)
        end, _ = self.beijing(*end_local)
        matches, word = (context or self.context).reverse_calendar(
            self.calendar, start, end, local_start or local, clock_mode, 0.0, 0, options, target_list)
        self.assertIsInstance(word, int)
        self.assertGreaterEqual(word, 0)
        return matches

    def ziwei_at(self, local_time, options=DEFAULT_OPTIONS):
        return self.chart_at(local_time, options).star_position(ZIWEI)

    def instant_of(self, chart_time, clock_mode):
        if clock_mode in (NO_CLOCK, ZONE_TIME):
            return self.calendar.to_instant(chart_time)
        return native.clock_time(self.calendar, True, chart_time, clock_mode, LONGITUDE)[0]

    def chart_time_of(self, instant, clock_mode):
        if clock_mode in (NO_CLOCK, ZONE_TIME):
            return self.calendar.to_local(instant)
        return native.clock_time(self.calendar, False, instant, clock_mode, LONGITUDE)[0]


class ReverseSearchTest(ReverseTestCase):

    def test_start_equal_to_end(self):
        birth = (*DAY, 10, 20)
        start, local = self.beijing(*birth)
        matches = self.search(birth, birth, targets(ziwei=self.ziwei_at(birth)))
        self.assertEqual(len(matches), 1)
        instant, match_local, lunar, hour_branch, segment = matches[0]
        self.assertEqual(instant, start)
        self.assertEqual(match_local, local)
        self.assertEqual(lunar, {key: self.calendar.solar_to_lunar(*DAY)[key] for key in
                                 ["year", "month", "day", "is_leap", "month_name", "month_days"]})
        self.assertEqual(list(lunar), ["year", "month", "day", "is_leap", "month_name", "month_days"])
        self.assertEqual((hour_branch, segment), (5, 0))
        self.assertEqual(self.search(birth, birth, targets(ziwei=(self.ziwei_at(birth) + 1) % 12)), [])

    def test_every_matching_hour_of_a_day(self):
        target = self.ziwei_at((*DAY, 12, 0))
        matches = self.search((*DAY, 0, 0), (*DAY, 23, 59), targets(ziwei=target))
        expected = [hour for hour in DAY_CANDIDATE_HOURS if self.ziwei_at((*DAY, hour, 0)) == target]
        self.assertIn(11, expected)  # the hour of 12:00
        self.assertLess(len(expected), len(DAY_CANDIDATE_HOURS))  # the target sorts the hours
        self.assertEqual([match[1] for match in matches], [CalendarDateTime(*DAY, hour, 0) for hour in expected])
        for instant, local, lunar, hour_branch, segment in matches:
            with self.subTest(hour=local.hour):
                self.assertAlmostEqual(days(instant), days(self.calendar.to_instant(local)), delta=1e-9)
                self.assertEqual(hour_branch, (local.hour + 1) // 2 % 12)
                self.assertEqual(segment, 1 if local.hour in (0, 23) else 0)
                civil = datetime.date(*DAY) + datetime.timedelta(days=1 if local.hour == 23 else 0)
                self.assertEqual(lunar["day"], self.calendar.solar_to_lunar(civil.year, civil.month, civil.day)["day"])

    def test_a_split_rat_hour(self):
        # The late rat hour stays on its civil day: early and late rat hours are told apart.
        for hour, segment in [(0, 2), (23, 3), (12, 0)]:
            with self.subTest(hour=hour):
                birth = (*DAY, hour, 10)
                matches = self.search(birth, birth, targets(ziwei=self.ziwei_at(birth, SPLIT_RAT_HOUR)),
                                      SPLIT_RAT_HOUR)
                self.assertEqual([(match[2]["day"], match[4]) for match in matches],
                                 [(self.calendar.solar_to_lunar(*DAY)["day"], segment)])

    def test_the_targets_in_their_order(self):
        standard = context_of(STANDARD_PROFILE)
        start, local = self.beijing(*DAY, 0, 0)
        chart, _ = standard.create_chart_calendar(self.calendar, start, local, NO_CLOCK, 0.0, 0, DEFAULT_OPTIONS)
        # Lucun follows the year stem: it stands still for the whole day.
        lucun = chart.star_position(standard.find_star("lucun"))
        whole_day = self.search((*DAY, 0, 0), (*DAY, 23, 59), targets(lucun=lucun), context=standard)
        self.assertEqual([match[1].hour for match in whole_day], DAY_CANDIDATE_HOURS)
        self.assertEqual(self.search((*DAY, 0, 0), (*DAY, 23, 59), targets(lucun=(lucun + 6) % 12),
                                     context=standard), [])
        # A catalog without the star matches nothing.
        self.assertEqual(self.search((*DAY, 0, 0), (*DAY, 23, 59), targets(lucun=lucun)), [])

    def test_an_end_on_an_hour_boundary_or_a_jie_is_the_last_candidate(self):
        # Palace stems by the solar year, so that the chart changes at the lichun
        # of 2024, 16:27 on 4 February (UTC+8), and its candidate counts.
        options = [0, 2, 0, 0, 1, 1]
        lichun = self.calendar.next_jie(self.calendar.to_instant(CalendarDateTime(2024, 2, 1)))
        for clock_mode in (NO_CLOCK, ZONE_TIME, TRUE_SOLAR_TIME):
            for start_local, end in [(CalendarDateTime(2024, 3, 7, 1, 0), CalendarDateTime(2024, 3, 7, 3, 0)),
                                     (CalendarDateTime(2024, 2, 4, 13, 0), lichun)]:
                with self.subTest(clock_mode=clock_mode, end=end):
                    end_instant = end if end is lichun else self.instant_of(end, clock_mode)
                    end_local = self.chart_time_of(end_instant, clock_mode)
                    chart, _ = self.context.create_chart_calendar(self.calendar, end_instant, end_local, clock_mode,
                                                                  LONGITUDE, 0, options)
                    matches, _ = self.context.reverse_calendar(
                        self.calendar, self.instant_of(start_local, clock_mode), end_instant, start_local,
                        clock_mode, LONGITUDE, 0, options, targets(ziwei=chart.star_position(ZIWEI)))
                    self.assertTrue(matches)
                    last_instant, last_local = matches[-1][:2]
                    self.assertLess(abs(seconds_apart(last_instant, end_instant)), 1e-9)
                    self.assertEqual((last_local.day, last_local.hour, last_local.minute),
                                     (end_local.day, end_local.hour, end_local.minute))

    def test_the_clock_mode_sets_the_local_times(self):
        birth = (*DAY, 10, 20)
        _, local = self.beijing(*birth)
        given = CalendarDateTime(*DAY, 14, 20)
        target = self.ziwei_at((*DAY, 14, 20))
        matches = self.search(birth, birth, targets(ziwei=target), local_start=given)
        self.assertEqual([match[1] for match in matches], [given])
        # With a clock the given local time is ignored and recomputed from the instant.
        target = self.ziwei_at(birth)
        matches = self.search(birth, birth, targets(ziwei=target), clock_mode=ZONE_TIME, local_start=given)
        self.assertEqual([match[1] for match in matches], [local])

    def test_month_days_of_the_date_the_rat_hour_belongs_to(self):
        last_day, this_month, next_month = self.month_end_before_a_longer_or_shorter_month()
        evening = (last_day.year, last_day.month, last_day.day, 23, 0)
        cases = [(DEFAULT_OPTIONS, next_month, 1), (SPLIT_RAT_HOUR, this_month, this_month)]
        for options, month_days, lunar_day in cases:
            with self.subTest(options=options):
                matches = self.search(evening, evening, targets(ziwei=self.ziwei_at(evening, options)), options)
                self.assertEqual(len(matches), 1)
                self.assertEqual((matches[0][2]["month_days"], matches[0][2]["day"]), (month_days, lunar_day))

    def month_end_before_a_longer_or_shorter_month(self):
        date = datetime.date(2024, 1, 1)
        while True:
            lunar = self.calendar.solar_to_lunar(date.year, date.month, date.day)
            following = date + datetime.timedelta(days=1)
            after = self.calendar.solar_to_lunar(following.year, following.month, following.day)
            if lunar["day"] == lunar["month_days"] and after["month_days"] != lunar["month_days"]:
                return date, lunar["month_days"], after["month_days"]
            date = following


def bits(instant):
    return instant.day, instant.fraction.hex()


class ReverseShortcutsTest(ReverseTestCase):
    """The search skips the charts that a target star's own table rules out and carries calendar
    facts from one candidate to the next; its matches stay those of a chart at every candidate."""

    def candidates(self, first, last, clock_mode):
        """Instant and chart time of each candidate from chart time `first` to `last` with the
        rat hour whole: `first`, every odd hour after it and the one jie in between."""
        hour = datetime.datetime(first.year, first.month, first.day, first.hour)
        hour += datetime.timedelta(hours=1 + first.hour % 2)
        chart_times = [first]
        while hour <= datetime.datetime(last.year, last.month, last.day, last.hour, last.minute):
            chart_times.append(CalendarDateTime(hour.year, hour.month, hour.day, hour.hour, 0))
            hour += datetime.timedelta(hours=2)
        found = [(self.instant_of(chart_time, clock_mode), chart_time) for chart_time in chart_times]
        jie = self.calendar.next_jie(found[0][0])
        if days(jie) <= days(self.instant_of(last, clock_mode)):
            found.append((jie, self.chart_time_of(jie, clock_mode)))
        return sorted(found, key=lambda candidate: days(candidate[0]))

    def assert_search_finds_the_charts(self, profile, star_key, first, last, clock_mode=NO_CLOCK):
        """For each branch of the star, the candidates whose charts put it there."""
        context = context_of(profile)
        star = context.find_star(star_key)
        candidates = self.candidates(first, last, clock_mode)
        branches = [context.create_chart_calendar(self.calendar, instant, chart_time, clock_mode, LONGITUDE, 0,
                                                  DEFAULT_OPTIONS)[0].star_position(star)
                    for instant, chart_time in candidates]
        self.assertGreater(len(set(branches)), 2, "the star must move within the range")
        for branch in range(12):
            with self.subTest(clock_mode=clock_mode, branch=branch):
                matches, _ = context.reverse_calendar(
                    self.calendar, candidates[0][0], self.instant_of(last, clock_mode), first, clock_mode,
                    LONGITUDE, 0, DEFAULT_OPTIONS, targets(**{star_key: branch}))
                self.assertEqual([(bits(instant), chart_time) for instant, chart_time, *_ in matches],
                                 [(bits(instant), chart_time) for (instant, chart_time), placed
                                  in zip(candidates, branches) if placed == branch])

    def test_a_target_placed_by_the_body_palace(self):
        # The body palace turns with the hour, the life palace against it: a
        # pre-filter reading the wrong one loses most matches.
        self.assert_search_finds_the_charts(BODY_PALACE_STAR_PROFILE, "zuofu", CalendarDateTime(*DAY, 0, 0),
                                            CalendarDateTime(*DAY, 23, 59))

    def test_a_target_counted_from_the_previous_jie_across_a_jie(self):
        # The lixia of 2023, 02:18 on 6 May (UTC+8), starts the count again:
        # the jie candidate moves the star, and the days after count from it.
        for clock_mode in (NO_CLOCK, TRUE_SOLAR_TIME):
            self.assert_search_finds_the_charts(JIE_DAY_STAR_PROFILE, "wenchang", CalendarDateTime(2023, 5, 5, 1, 0),
                                                CalendarDateTime(2023, 5, 7, 23, 0), clock_mode)


class ReverseInstantsTest(ReverseTestCase):
    """Matches join charts and ChineseCalendar conversions by equality."""

    # Wenchang in yin: a match every day of the year.
    YEAR = (CalendarDateTime(1956, 3, 2), CalendarDateTime(1957, 3, 2))
    WENCHANG_IN_YIN = targets(wenchang=3)
    OPTIONS = [0, 0, 1, 0, 1, 0]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.standard = context_of(STANDARD_PROFILE)

    def year_matches(self, calendar, clock_mode, start=None, local_start=None):
        first, last = self.YEAR
        start = start or calendar.to_instant(first)
        matches, _ = self.standard.reverse_calendar(
            calendar, start, calendar.to_instant(last), local_start or first, clock_mode, 0.0, 0,
            self.OPTIONS, self.WENCHANG_IN_YIN)
        self.assertGreaterEqual(len(matches), 365)
        return matches

    def assert_calendar_instants(self, calendar, matches):
        for instant, local, *_ in matches:
            on_the_hour = CalendarDateTime(local.year, local.month, local.day, local.hour, 0)
            # A candidate off the hour is the jie inside it.
            expected = (calendar.to_instant(local) if local == on_the_hour
                        else calendar.next_jie(calendar.to_instant(on_the_hour)))
            self.assertEqual(bits(instant), bits(expected), local)
            self.assertEqual(calendar.to_local(instant), local)

    def test_a_zone_local_start_gives_the_calendar_instants(self):
        for offset in [-300, 0, 480, 345, -720, 840, 1, -59]:
            calendar = morvek.ChineseCalendar(offset)
            for clock_mode in (NO_CLOCK, ZONE_TIME):
                with self.subTest(offset=offset, clock_mode=clock_mode):
                    self.assert_calendar_instants(calendar, self.year_matches(calendar, clock_mode))

    def test_a_start_between_nanoseconds_with_its_zone_time(self):
        calendar = morvek.ChineseCalendar(-300)
        first_match = calendar.to_instant(CalendarDateTime(1956, 3, 2, 13, 0))
        for nanoseconds in [0.3, -0.3]:
            with self.subTest(nanoseconds=nanoseconds):
                start = morvek.SplitJulianDate(first_match.day,
                                               first_match.fraction + nanoseconds * 1e-9 / 86400.0)
                self.assertNotEqual(bits(start), bits(first_match))
                matches = self.year_matches(calendar, NO_CLOCK, start, calendar.to_local(start))
                self.assertEqual(bits(matches[0][0]), bits(start))
                self.assert_calendar_instants(calendar, matches[1:])

    def test_a_local_start_of_its_own_keeps_its_offset(self):
        # Local times 5 hours, 1 minute and a quarter second ahead of the zone's.
        calendar = morvek.ChineseCalendar(-300)
        start = calendar.to_instant(CalendarDateTime(1956, 3, 1, 18, 58, 59.75))
        for instant, local, *_ in self.year_matches(calendar, NO_CLOCK, start, self.YEAR[0]):
            with self.subTest(local=local):
                self.assertAlmostEqual(seconds_apart(calendar.to_instant(local), instant), 18060.25, delta=1e-9)


class ReverseArgumentsTest(ReverseTestCase):

    def call(self, calendar=None, clock_mode=NO_CLOCK, gender=0, options=DEFAULT_OPTIONS, target_list=None,
             end_local=(*DAY, 12, 0)):
        start, local = self.beijing(*DAY, 0, 0)
        end, _ = self.beijing(*end_local)
        return self.context.reverse_calendar(calendar, start, end, local, clock_mode, 0.0, gender, options,
                                             targets(ziwei=4) if target_list is None else target_list)

    def test_checks_before_the_calendar_in_order(self):
        cases = [({"target_list": [4] * 8}, "invalid reverse request"),
                 ({"target_list": [4] * 10}, "invalid reverse request"),
                 ({"gender": 2, "clock_mode": 3}, "invalid reverse request"),
                 ({"gender": -1}, "invalid reverse request"),
                 ({"clock_mode": 3, "options": [0, 2, 0, 1, 1]}, "invalid Ziwei clock mode"),
                 ({"clock_mode": -2}, "invalid Ziwei clock mode"),
                 ({"options": [0, 2, 0, 1, 1]}, "six birth options required"),
                 ({"options": [0, 3, 0, 1, 1, 1]}, "invalid Ziwei birth option")]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                with self.assertRaises(ValueError) as caught:
                    self.call(**arguments)
                self.assertEqual(str(caught.exception), message)
        with self.assertRaises(AttributeError):
            self.call()

    def test_argument_types(self):
        for arguments in [{"target_list": [4.0] + [-1] * 8}, {"target_list": "-1-1-1-1-"},
                          {"options": [0, 2, 0, 1, 1, 1.0]}, {"gender": 0.0}]:
            with self.subTest(arguments=arguments):
                with self.assertRaises(TypeError):
                    self.call(self.calendar, **arguments)

    def test_search_refusals_raise_under_the_label(self):
        for arguments in [{"target_list": [-1] * 9}, {"target_list": targets(ziwei=12)},
                          {"target_list": targets(ziwei=-2)}, {"end_local": (2024, 3, 19, 23, 0)}]:
            with self.subTest(arguments=arguments):
                with self.assertRaises(morvek.errors.MorvekCoreError) as caught:
                    self.call(self.calendar, **arguments)
                self.assertEqual((caught.exception.operation, caught.exception.status),
                                 ("Ziwei reverse lookup", -1))


if __name__ == "__main__":
    unittest.main()
