"""NativeZiweiChart: creation from a facts dict and through the calendar, and its reads."""

import csv
import datetime
import gc
import math
import os
import threading
import unittest

import _ziwei_native as native
import morvek
import morvek.errors
from catalog_fixtures import MINIMAL_PROFILE, MINIMAL_STAR_COUNT
from support import TEST_DATA_DIR, RecordedStatus, RecordingRaiser

CalendarDateTime = morvek.CalendarDateTime
SplitJulianDate = morvek.SplitJulianDate

NO_CLOCK, ZONE_TIME, LOCAL_MEAN_TIME, TRUE_SOLAR_TIME = -1, 0, 1, 2
DEFAULT_OPTIONS = [0, 2, 0, 1, 1, 1]
ZIWEI, TIANJI, GUANDAI, LIU_LUCUN = 0, 1, 4, 14  # star numbers of the minimal catalog
# The minimal catalog's transforms (lu, quan, ke, ji: ziwei 0, tianji 1) by stem.
MINIMAL_TRANSFORMS_BY_STEM = [(0, 1, 0, 1), (1, 0, 1, 0), (0, 0, 1, 1), (1, 1, 0, 0), (0, 1, 1, 0),
                              (1, 0, 0, 1), (0, 1, 0, 1), (1, 0, 1, 0), (0, 0, 1, 1), (1, 1, 0, 0)]

FACT_KEYS = ["lunar_year", "lunar_month", "lunar_day", "lunar_is_leap", "lunar_month_name",
             "effective_lunar_year", "effective_lunar_month", "solar_day_from_previous_jie",
             "solar_pillars", "lunar_pillars"]
# The keys of the dicts that the charts share, in their order.
INPUT_KEYS = ["year_stem", "year_branch", "month", "day", "hour_branch"]
OVERRIDE_KEYS = INPUT_KEYS + ["update_bureau"]
TRANSFORM_KEYS = ["lu", "quan", "ke", "ji"]


def packed(stem, branch):
    return stem * 16 + branch


def jia_zi_facts(**changes):
    """Lunar month 1, day 1 of a jia-zi year at the zi hour; the solar year is bing-yin."""
    facts = {
        "lunar_year": 1984, "lunar_month": 1, "lunar_day": 1, "lunar_is_leap": False,
        "lunar_month_name": 0, "effective_lunar_year": 1984, "effective_lunar_month": 1,
        "solar_day_from_previous_jie": 3,
        "solar_pillars": [packed(2, 2), packed(2, 2), packed(0, 0), packed(0, 0)],
        "lunar_pillars": [packed(0, 0), packed(2, 2), packed(0, 0), packed(0, 0)],
    }
    facts.update(changes)
    return facts


class RecordingDict(dict):
    """A facts dict that records the keys read from it."""

    def __init__(self, *arguments):
        super().__init__(*arguments)
        self.read = []

    def __getitem__(self, key):
        self.read.append(key)
        return super().__getitem__(key)


def read_csv(name):
    with open(os.path.join(TEST_DATA_DIR, "calendar", name), newline="") as stream:
        return list(csv.DictReader(stream))


def five_tigers_month(year_stem, month_branch):
    """The month pillar whose branch is month_branch in a year of year_stem."""
    yin_stem = (year_stem % 5 + 1) * 2 % 10
    return ((yin_stem + (month_branch - 2) % 12) % 10, month_branch)


def year_pillar(year):
    return ((year + 6) % 10, (year + 8) % 12)


class ChartTestCase(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.catalog = native.NativeZiweiDataCatalog(MINIMAL_PROFILE)
        cls.context = native.NativeZiweiContext(cls.catalog._core_context_capsule(), {})
        cls.calendar = morvek.ChineseCalendar(480)

    def beijing(self, *local):
        local = CalendarDateTime(*local)
        return self.calendar.to_instant(local), local

    def chart_at(self, local_time, options=DEFAULT_OPTIONS, gender=0):
        instant, local = self.beijing(*local_time)
        chart, word = self.context.create_chart_calendar(self.calendar, instant, local, NO_CLOCK, 0.0,
                                                         gender, options)
        self.assertIsInstance(word, int)
        self.assertGreaterEqual(word, 0)
        return chart

    def facts_chart(self, facts=None, **options):
        instant, local = self.beijing(1984, 2, 2, 0, 30)
        return self.context.create_chart(facts or jia_zi_facts(), instant, local, options.pop("gender", 0),
                                         **options)


def pillars_of(chart):
    anchors = chart.anchors()
    solar = [(anchors[k], anchors[k + 1]) for k in range(0, 8, 2)]
    lunar = [(anchors[k], anchors[k + 1]) for k in range(8, 16, 2)]
    return solar, lunar


class CreateChartTest(ChartTestCase):

    def test_a_chart_from_facts(self):
        chart = self.facts_chart()
        # Month 1 at zi: life and body in yin; the yin palace's stem bing makes
        # fire 6, which puts ziwei on day 1 in you and tianfu in wei.
        self.assertEqual(chart.anchors()[16:20], [4, 9, 7, 2])
        self.assertEqual(chart.summary()["body_palace"], 2)
        self.assertEqual(chart.placement(), {
            "input": {"year_stem": 0, "year_branch": 0, "month": 1, "day": 1, "hour_branch": 0},
            "overrides": {"year_stem": None, "year_branch": None, "month": None, "day": None,
                          "hour_branch": None, "update_bureau": None},
            "life_palace_shift": 0})
        self.assertEqual(chart.omitted_placements(), [])

    def test_defaults_and_keywords(self):
        instant, local = self.beijing(1984, 2, 2, 0, 30)
        by_default = self.context.create_chart(jia_zi_facts(), instant, local, 1)
        spelled_out = self.context.create_chart(
            facts=jia_zi_facts(), instant_utc=instant, virtual_time=local, gender=1, rat_hour_mode=0,
            leap_month_strategy=2, chart_mode=0, wu_hu_dun_boundary=1, sihua_boundary=1,
            body_master_boundary=1)
        self.assertEqual(by_default.anchors(), spelled_out.anchors())
        self.assertEqual(by_default.summary(), spelled_out.summary())
        # rat_hour_mode has no effect on a chart whose facts are given.
        self.assertEqual(self.facts_chart(rat_hour_mode=2).anchors(), by_default.anchors())

    def test_options_steer_the_chart(self):
        self.assertEqual(self.facts_chart(chart_mode=1).anchors()[19], 2)  # the body palace
        self.assertEqual(self.facts_chart(chart_mode=2).anchors()[19], 4)
        solar_stems = self.facts_chart(wu_hu_dun_boundary=0).summary()["palace_stems"]
        self.assertEqual(solar_stems, [6, 7, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5])
        self.assertEqual(self.facts_chart(sihua_boundary=0).summary()["transforms"],
                         {"lu": ZIWEI, "quan": ZIWEI, "ke": TIANJI, "ji": TIANJI})
        self.assertEqual(self.facts_chart(body_master_boundary=0).summary()["body_master"], ZIWEI)
        self.assertEqual(self.facts_chart().summary()["body_master"], TIANJI)

    def test_the_facts_keys_in_order(self):
        facts = RecordingDict(jia_zi_facts(extra="ignored"))
        self.facts_chart(facts)
        self.assertEqual(facts.read, FACT_KEYS)
        missing = RecordingDict(jia_zi_facts())
        del missing["lunar_pillars"]
        with self.assertRaises(KeyError):
            self.facts_chart(missing)
        self.assertEqual(missing.read, FACT_KEYS)
        # The dict is read before values beyond a byte are refused.
        with self.assertRaises(KeyError):
            self.facts_chart(missing, gender=256)

    def test_facts_values_that_do_not_convert(self):
        for key, value in [("lunar_month", "x"), ("lunar_month", 256), ("lunar_year", 2 ** 31),
                           ("solar_day_from_previous_jie", -1), ("lunar_is_leap", "yes")]:
            with self.subTest(key=key, value=value):
                with self.assertRaises(RuntimeError) as caught:
                    self.facts_chart(jia_zi_facts(**{key: value}))
                self.assertTrue(str(caught.exception).startswith("Unable to cast Python instance of type "))
        self.assertEqual(self.facts_chart(jia_zi_facts(lunar_is_leap=None)).anchors(),
                         self.facts_chart().anchors())

    def test_packed_pillars(self):
        good = [packed(0, 0), packed(2, 2), packed(0, 0), packed(0, 0)]
        distinct = [0, 34, 68, 102]  # jia-zi, bing-yin, wu-chen, geng-wu
        accepted = [(good, good), (tuple(good), good), (distinct, distinct),
                    (dict.fromkeys(distinct).keys(), distinct), (dict(enumerate(good)).values(), good),
                    (map(int, distinct), distinct)]
        for pillars, expected in accepted:
            with self.subTest(pillars=pillars):
                lunar = pillars_of(self.facts_chart(jia_zi_facts(lunar_pillars=pillars)))[1]
                self.assertEqual([packed(*pillar) for pillar in lunar], expected)
        # The cast failure names the type the caller gave, also where its items
        # were read into a list first.
        not_converted = [("abcd", "str"), (b"\0\0\0\0", "bytes"), ((p for p in good), "generator"),
                         ([0, 0, 0, 256], "list"), (zip(good), "zip"), (map(str, good), "map"),
                         ({0: 0}.items(), "dict_items")]
        for pillars, type_name in not_converted:
            with self.subTest(pillars=pillars):
                with self.assertRaises(RuntimeError) as caught:
                    self.facts_chart(jia_zi_facts(solar_pillars=pillars))
                self.assertTrue(str(caught.exception).startswith(
                    f"Unable to cast Python instance of type <class '{type_name}'> to C++ type "),
                    str(caught.exception))
        refused = [([18, 0, 0, 0], "invalid pillar"), ([0, 0, 0, 0xFF], "invalid pillar"),
                   ([0, 0, 0, 0xA0], "invalid pillar"), ([0, 0, 0, 0x0C], "invalid pillar"),
                   ([0, 0, 0], "four pillars required"), (good + [0], "four pillars required")]
        for pillars, message in refused:
            with self.subTest(pillars=pillars):
                with self.assertRaises(ValueError) as caught:
                    self.facts_chart(jia_zi_facts(solar_pillars=pillars))
                self.assertEqual(str(caught.exception), message)

    def test_engine_statuses_under_their_labels(self):
        cases = [
            ("effective month 0", jia_zi_facts(effective_lunar_month=0), {}, "ZiweiContext.compute_anchors"),
            ("lunar day 31", jia_zi_facts(lunar_day=31), {}, "ZiweiContext.compute_anchors"),
            ("chart mode 3", jia_zi_facts(), {"chart_mode": 3}, "ZiweiContext.compute_anchors"),
            ("gender 2", jia_zi_facts(), {"gender": 2}, "ZiweiContext.create_chart"),
            # Values that do not fit their byte fields are refused, not wrapped.
            ("gender 256", jia_zi_facts(), {"gender": 256}, "ZiweiContext.create_chart"),
            ("gender -1", jia_zi_facts(), {"gender": -1}, "ZiweiContext.create_chart"),
            ("wu hu dun 257", jia_zi_facts(), {"wu_hu_dun_boundary": 257}, "ZiweiContext.create_chart"),
            ("leap strategy 258", jia_zi_facts(), {"leap_month_strategy": 258}, "ZiweiContext.create_chart"),
            ("chart mode -256", jia_zi_facts(), {"chart_mode": -256}, "ZiweiContext.create_chart"),
        ]
        for name, facts, options, label in cases:
            with self.subTest(name):
                with RecordingRaiser() as raiser:
                    with self.assertRaises(RecordedStatus):
                        self.facts_chart(facts, **options)
                self.assertEqual(raiser.calls, [(label, -1, "MORVEK_ERROR_INVALID_ARGUMENT",
                                                 "invalid argument", 1)])

    def test_a_leap_month_strategy_is_stored_unchecked(self):
        # Only the flow calendar reads it (and refuses it there).
        unchecked = self.facts_chart(leap_month_strategy=7)
        self.assertEqual(unchecked.anchors(), self.facts_chart().anchors())
        self.assertEqual(unchecked.summary(), self.facts_chart().summary())

    def test_argument_types(self):
        instant, local = self.beijing(1984, 2, 2, 0, 30)
        for arguments in [(list(jia_zi_facts().items()), instant, local, 0), (jia_zi_facts(), local, local, 0),
                          (jia_zi_facts(), instant, local, 0.5), (jia_zi_facts(), instant, local, 2 ** 31)]:
            with self.subTest(arguments=arguments):
                with self.assertRaises(TypeError):
                    self.context.create_chart(*arguments)

    def test_charts_from_several_threads_at_once(self):
        # create_chart runs its engine work without the interpreter lock.
        expected = self.facts_chart().anchors()
        results = []

        def build():
            for _ in range(200):
                results.append(self.facts_chart().anchors())

        threads = [threading.Thread(target=build) for _ in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(len(results), 800)
        self.assertTrue(all(anchors == expected for anchors in results))


class CreateChartCalendarTest(ChartTestCase):

    def test_argument_checks_in_order(self):
        instant, local = self.beijing(2024, 3, 9, 18, 0)
        cases = [
            ([0, 2, 0, 1, 1], 0, 0, "six birth options required"),
            ([0, 2, 0, 1, 1, 1, 1], 0, 0, "six birth options required"),
            ([0, 3, 0, 1, 1, 1], 0, 0, "invalid Ziwei birth option"),
            ([-1, 2, 0, 1, 1, 1], 0, 0, "invalid Ziwei birth option"),
            ([0, 2, 3, 1, 1, 1], 0, 0, "invalid Ziwei birth option"),
            ([0, 2, 0, 2, 1, 1], 0, 0, "invalid Ziwei birth option"),
            ([0, 2, 0, 1, 1, 2], 0, 0, "invalid Ziwei birth option"),
            ([0, 3, 0, 1, 1, 1], 3, 2, "invalid Ziwei birth option"),
            (DEFAULT_OPTIONS, 3, 2, "invalid Ziwei clock mode"),
            (DEFAULT_OPTIONS, 0, 2, "invalid gender"),
            (DEFAULT_OPTIONS, 0, -1, "invalid gender"),
        ]
        for options, clock_mode, gender, message in cases:
            with self.subTest(options=options, clock_mode=clock_mode, gender=gender):
                with self.assertRaises(ValueError) as caught:
                    self.context.create_chart_calendar(None, instant, local, clock_mode, 0.0, gender, options)
                self.assertEqual(str(caught.exception), message)
        for options in ["012111", [0, 2, 0, 1, 1, 1.0], 5]:
            with self.subTest(options=options):
                with self.assertRaises(TypeError):
                    self.context.create_chart_calendar(self.calendar, instant, local, 0, 0.0, 0, options)
        with self.assertRaises(TypeError):
            self.context.create_chart_calendar(self.calendar, instant, local, 0, 0.0, gender=0,
                                               birth_options=DEFAULT_OPTIONS)

    def test_birth_options_in_any_sequence_of_ints(self):
        # Plain lists and tuples are read in place, everything else through the
        # library's list conversion: both read the same options, and refuse alike.
        class Options(list):
            pass

        class Integer(int):
            pass

        birth = (1995, 10, 2, 11, 30)
        expected = self.chart_at(birth).summary()
        for options in [tuple(DEFAULT_OPTIONS), Options(DEFAULT_OPTIONS), [False, 2, False, True, True, True],
                        [Integer(value) for value in DEFAULT_OPTIONS]]:
            with self.subTest(options=options):
                self.assertEqual(self.chart_at(birth, options).summary(), expected)
        for edge in [2**31 - 1, -2**31]:  # ints, so the option check refuses them
            with self.subTest(edge=edge):
                with self.assertRaisesRegex(ValueError, "^invalid Ziwei birth option$"):
                    self.chart_at(birth, [0, 2, 0, 1, 1, edge])
        for options in [[0, 2, 0, 1, 1, 2**31], (-2**31 - 1, 2, 0, 1, 1, 1), iter(DEFAULT_OPTIONS)]:
            with self.subTest(options=options):
                with self.assertRaisesRegex(TypeError, "incompatible function arguments"):
                    self.chart_at(birth, options)

    def test_birth_options_beyond_a_c_long_are_refused_alike_in_place_or_not(self):
        # A plain list or tuple of six is read in place, where an int beyond a C long must
        # not pass for the -1 that its conversion answers.
        class ListOfOptions(list):
            pass

        class TupleOfOptions(tuple):
            pass

        birth = (1995, 10, 2, 11, 30)
        for value in [2**63, 2**64, -2**63 - 1, 2**31, -2**31 - 1]:
            for position in (0, 5):
                options = list(DEFAULT_OPTIONS)
                options[position] = value
                for plain, other in [(list, ListOfOptions), (tuple, TupleOfOptions)]:
                    with self.subTest(value=value, position=position, kind=plain.__name__):
                        with self.assertRaises(TypeError) as in_place:
                            self.chart_at(birth, plain(options))
                        with self.assertRaises(TypeError) as item_by_item:
                            self.chart_at(birth, other(options))
                        self.assertIn("incompatible function arguments", str(in_place.exception))
                        self.assertEqual(str(in_place.exception), str(item_by_item.exception))

    def test_the_word_reports_the_years_the_calendar_computed(self):
        calendar = morvek.ChineseCalendar(480)
        instant, local = self.beijing(1950, 6, 1, 12, 0)
        _, first = self.context.create_chart_calendar(calendar, instant, local, NO_CLOCK, 0.0, 0, DEFAULT_OPTIONS)
        _, again = self.context.create_chart_calendar(calendar, instant, local, NO_CLOCK, 0.0, 0, DEFAULT_OPTIONS)
        self.assertGreater(first, 0)
        self.assertEqual(again, 0)

    def test_agrees_with_a_chart_from_the_calendars_facts(self):
        births = [(1995, 10, 2, 11, 30), (2024, 2, 9, 23, 30), (1984, 2, 2, 0, 30), (2030, 12, 31, 21, 30)]
        for birth in births:
            with self.subTest(birth=birth):
                instant, local = self.beijing(*birth)
                chart = self.chart_at(birth, gender=1)
                solar = self.calendar.four_pillars(instant, local, 0)
                next_day = datetime.date(*birth[:3]) + datetime.timedelta(days=1 if birth[3] == 23 else 0)
                lunar = self.calendar.solar_to_lunar(next_day.year, next_day.month, next_day.day)
                month = lunar["month"] + (1 if lunar["is_leap"] and lunar["day"] > 15 else 0)
                year = lunar["year"] + (1 if month == 13 else 0)
                month = 1 if month == 13 else month
                lunar_pillars = [year_pillar(year), five_tigers_month(year_pillar(year)[0], (month + 1) % 12),
                                 solar[2], solar[3]]
                facts = {
                    "lunar_year": lunar["year"], "lunar_month": lunar["month"], "lunar_day": lunar["day"],
                    "lunar_is_leap": lunar["is_leap"], "lunar_month_name": lunar["month_name"],
                    "effective_lunar_year": year, "effective_lunar_month": month,
                    "solar_day_from_previous_jie": 1,
                    "solar_pillars": [packed(*p) for p in solar], "lunar_pillars": [packed(*p) for p in lunar_pillars],
                }
                from_facts = self.context.create_chart(facts, instant, local, 1)
                self.assertEqual(chart.anchors(), from_facts.anchors())
                self.assertEqual(chart.summary(), from_facts.summary())
                self.assertEqual([chart.palace_stars(b) for b in range(12)],
                                 [from_facts.palace_stars(b) for b in range(12)])

    def test_the_palace_stem_and_transform_boundaries_in_their_list_places(self):
        # Between the lunar new year (22 January 2023) and lichun (4 February) the lunar year is
        # gui-mao and the solar year still ren-yin: the two boundaries read different year stems.
        birth = (2023, 1, 28, 12, 0)
        lunar_stem, solar_stem = year_pillar(2023)[0], year_pillar(2022)[0]
        for palace_boundary in (0, 1):
            for transform_boundary in (0, 1):
                with self.subTest(palace_boundary=palace_boundary, transform_boundary=transform_boundary):
                    summary = self.chart_at(birth, [0, 2, 0, palace_boundary, transform_boundary, 1]).summary()
                    palace_stem = lunar_stem if palace_boundary else solar_stem
                    transform_stem = lunar_stem if transform_boundary else solar_stem
                    self.assertEqual(summary["palace_stems"][2], five_tigers_month(palace_stem, 2)[0])
                    self.assertEqual(tuple(summary["transforms"].values()), MINIMAL_TRANSFORMS_BY_STEM[transform_stem])

    def test_the_highest_option_values_take_effect(self):
        # At 23:30 the three rat-hour modes differ: mode 0 moves the lunar day and the hour
        # stem to the next day, mode 1 only the hour stem, mode 2 neither.
        evening = (2024, 3, 9, 23, 30)
        instant, local = self.beijing(*evening)
        lunar_day = {day: self.calendar.solar_to_lunar(2024, 3, day)["day"] for day in (9, 10)}
        hour_stems = set()
        for rat_hour_mode, day in [(0, 10), (1, 9), (2, 9)]:
            with self.subTest(rat_hour_mode=rat_hour_mode):
                chart = self.chart_at(evening, [rat_hour_mode, 2, 0, 1, 1, 1])
                hour_pillar = self.calendar.four_pillars(instant, local, rat_hour_mode)[3]
                self.assertEqual(pillars_of(chart)[0][3], tuple(hour_pillar))
                self.assertEqual(chart.placement()["input"]["day"], lunar_day[day])
                hour_stems.add(hour_pillar[0])
        self.assertEqual(len(hour_stems), 2)
        # Chart mode 2 puts the life palace two branches after that of mode 0.
        by_mode = [self.chart_at((2024, 3, 9, 12, 0), [0, 2, chart_mode, 1, 1, 1]).anchors()[19]
                   for chart_mode in (0, 2)]
        self.assertEqual(by_mode[1], (by_mode[0] + 2) % 12)

    def test_around_a_lichun(self):
        lichun = self.term_instant(315, 2024)
        before = self.chart_at(self.beijing_time(lichun - datetime.timedelta(minutes=10)))
        after = self.chart_at(self.beijing_time(lichun + datetime.timedelta(minutes=10)))
        # The solar year and month change at lichun; the lunar year waits for
        # the new year on 10 February.
        self.assertEqual(pillars_of(before)[0][:2], [year_pillar(2023), five_tigers_month(9, 1)])
        self.assertEqual(pillars_of(after)[0][:2], [year_pillar(2024), five_tigers_month(0, 2)])
        for chart in (before, after):
            self.assertEqual(pillars_of(chart)[1][:2], [year_pillar(2023), five_tigers_month(9, 1)])
            self.assertEqual(chart.placement()["input"]["month"], 12)

    def test_around_a_jie(self):
        jingzhe = self.term_instant(345, 2024)
        before = self.chart_at(self.beijing_time(jingzhe - datetime.timedelta(minutes=10)))
        after = self.chart_at(self.beijing_time(jingzhe + datetime.timedelta(minutes=10)))
        self.assertEqual(pillars_of(before)[0][:2], [year_pillar(2024), five_tigers_month(0, 2)])
        self.assertEqual(pillars_of(after)[0][:2], [year_pillar(2024), five_tigers_month(0, 3)])
        # The lunar month (the first) is the same on both sides.
        self.assertEqual(pillars_of(before)[1], pillars_of(after)[1])

    def test_around_a_lunar_new_year(self):
        new_year = self.month_start(2024, 1, False)
        self.assertEqual(new_year, datetime.date(2024, 2, 10))
        eve = (2024, 2, 9, 23, 30)
        # Under rat_hour_mode 0 the late evening already counts as new year's day.
        next_day = self.chart_at(eve, [0, 2, 0, 1, 1, 1])
        self.assertEqual(pillars_of(next_day)[1][0], year_pillar(2024))
        self.assertEqual(next_day.placement()["input"]["month"], 1)
        self.assertEqual(next_day.placement()["input"]["day"], 1)
        same_day = self.chart_at(eve, [1, 2, 0, 1, 1, 1])
        self.assertEqual(pillars_of(same_day)[1][0], year_pillar(2023))
        self.assertEqual(same_day.placement()["input"]["month"], 12)
        self.assertEqual(same_day.placement()["input"]["day"],
                         (datetime.date(2024, 2, 9) - self.month_start(2023, 12, False)).days + 1)

    def test_in_a_leap_month(self):
        start = self.month_start(2023, 2, True)
        cases = [(10, 0, 2), (10, 1, 3), (10, 2, 2), (20, 0, 2), (20, 1, 3), (20, 2, 3), (16, 2, 3), (15, 2, 2)]
        for day, strategy, month in cases:
            with self.subTest(day=day, strategy=strategy):
                date = start + datetime.timedelta(days=day - 1)
                chart = self.chart_at((date.year, date.month, date.day, 12, 0), [0, strategy, 0, 1, 1, 1])
                self.assertEqual(chart.placement()["input"]["month"], month)
                self.assertEqual(chart.placement()["input"]["day"], day)
                self.assertEqual(pillars_of(chart)[1][1], five_tigers_month(9, (month + 1) % 12))

    def test_clocks(self):
        instant, local = self.beijing(2024, 3, 9, 18, 0)
        plain = self.chart_at((2024, 3, 9, 18, 0))
        zone, _ = self.context.create_chart_calendar(self.calendar, instant, CalendarDateTime(1999, 1, 1),
                                                     ZONE_TIME, math.nan, 0, DEFAULT_OPTIONS)
        mean, _ = self.context.create_chart_calendar(self.calendar, instant, local, LOCAL_MEAN_TIME,
                                                     2 * math.pi / 3, 0, DEFAULT_OPTIONS)
        self.assertEqual(zone.anchors(), plain.anchors())
        self.assertEqual(mean.anchors(), plain.anchors())
        # Far to the west the chart hour is two Chinese hours earlier.
        west, _ = self.context.create_chart_calendar(self.calendar, instant, local, TRUE_SOLAR_TIME,
                                                     math.pi / 3, 0, DEFAULT_OPTIONS)
        self.assertEqual(west.anchors()[15], (plain.anchors()[15] - 2) % 12)

    def test_failures_raise_under_the_label(self):
        instant, local = self.beijing(2024, 3, 9, 18, 0)
        with self.assertRaises(morvek.errors.MorvekCoreError) as caught:
            self.context.create_chart_calendar(self.calendar, instant, local, LOCAL_MEAN_TIME, 4.0, 0,
                                               DEFAULT_OPTIONS)
        self.assertEqual((caught.exception.operation, caught.exception.status), ("Ziwei create chart", -1))
        old_instant, old_local = self.beijing(1700, 3, 9, 18, 0)
        with self.assertRaises(morvek.errors.MorvekEphemerisError) as caught:
            self.context.create_chart_calendar(self.calendar, old_instant, old_local, NO_CLOCK, 0.0, 0,
                                               DEFAULT_OPTIONS)
        self.assertEqual((caught.exception.operation, caught.exception.status), ("Ziwei create chart", -1002))
        with self.assertRaises(AttributeError):
            self.context.create_chart_calendar(None, instant, local, NO_CLOCK, 0.0, 0, DEFAULT_OPTIONS)

    @staticmethod
    def term_instant(longitude, year):
        for row in read_csv("jie.csv"):
            if int(row["sun_longitude"]) == longitude and row["utc"].startswith(str(year)):
                return datetime.datetime.strptime(row["utc"], "%Y-%m-%dT%H:%M:%SZ")
        raise LookupError(longitude)

    @staticmethod
    def beijing_time(utc):
        local = utc + datetime.timedelta(hours=8)
        return (local.year, local.month, local.day, local.hour, local.minute, float(local.second))

    def month_start(self, year, month, leap):
        for row in read_csv("lunar_months.csv"):
            if (int(row["lunar_year"]), int(row["month"]), row["leap"] == "1") == (year, month, leap):
                self.assertEqual(row["borderline"], "0")
                return datetime.date.fromisoformat(row["start"])
        raise LookupError((year, month, leap))


class ChartReadsTest(ChartTestCase):

    def setUp(self):
        self.chart = self.facts_chart()

    def test_stars_by_branch(self):
        by_branch = [self.chart.palace_stars(branch) for branch in range(12)]
        placed = sorted(star for stars in by_branch for star in stars)
        self.assertEqual(placed, list(range(LIU_LUCUN)))  # every natal star once, the flow star never
        self.assertIn(ZIWEI, by_branch[9])
        self.assertIn(TIANJI, by_branch[1])
        for branch, stars in enumerate(by_branch):
            self.assertEqual(stars, sorted(stars))
            for star in stars:
                self.assertEqual(self.chart.star_position(star), branch)
        with self.assertRaises(ValueError) as caught:
            self.chart.palace_stars(12)
        self.assertEqual(str(caught.exception), "branch must be from 0 through 11")
        for bad in (256, -1):
            with self.assertRaises(TypeError):
                self.chart.palace_stars(bad)

    def test_positions_and_palaces(self):
        palaces = self.chart.anchors()[19:31]
        self.assertEqual(palaces, [2, 1, 0, 11, 10, 9, 8, 7, 6, 5, 4, 3])
        self.assertEqual(self.chart.star_palace(GUANDAI), 0)  # in the life palace's branch yin
        self.assertEqual(self.chart.star_palace(ZIWEI), 5)
        for unplaced in (LIU_LUCUN, MINIMAL_STAR_COUNT, 65535):
            self.assertEqual(self.chart.star_position(unplaced), -1)
            self.assertEqual(self.chart.star_palace(unplaced), -1)
            self.assertEqual(self.chart.brightness(unplaced), -1)
        with self.assertRaises(TypeError):
            self.chart.star_position(star=0)

    def test_star_numbers_are_16_bit(self):
        reads = [self.chart.star_position, self.chart.star_palace, self.chart.brightness,
                 self.chart.transform_mask, lambda star: self.chart.has_transform(star, 0)]
        for read in reads:
            self.assertIsInstance(read(65535), (int, bool))
            for star in (65536, -1):
                with self.subTest(read=read, star=star):
                    with self.assertRaises(TypeError):
                        read(star)

    def test_brightness(self):
        self.assertEqual(self.chart.brightness(ZIWEI), 4)   # ziwei's level in you
        self.assertEqual(self.chart.brightness(TIANJI), 6)  # tianji's level in chou
        self.assertEqual(self.chart.brightness(GUANDAI), -1)  # a row of -1

    def test_transforms(self):
        summary = self.chart.summary()
        self.assertEqual(summary["transforms"], {"lu": ZIWEI, "quan": TIANJI, "ke": ZIWEI, "ji": TIANJI})
        # Ziwei in you is the jia year's lu and ke, the ke and ji of its own
        # palace's stem gui and of the opposite palace's stem ding. Tianji in
        # chou is the year's quan and ji, the lu and quan of its own stem ding,
        # and the lu and ke of the opposite stem xin.
        self.assertEqual(self.chart.transform_mask(ZIWEI), 0b1100_1100_0101)
        self.assertEqual(self.chart.transform_mask(TIANJI), 0b0101_0011_1010)
        self.assertEqual(self.chart.transform_mask(GUANDAI), 0)
        self.assertEqual(self.chart.transform_mask(MINIMAL_STAR_COUNT), 0)
        for mark in range(12):
            self.assertEqual(self.chart.has_transform(ZIWEI, mark), bool(0b1100_1100_0101 >> mark & 1))
        self.assertFalse(self.chart.has_transform(65535, 0))
        for mark in (12, -1, 2 ** 31 - 1):
            with self.subTest(mark=mark):
                with self.assertRaises(ValueError) as caught:
                    self.chart.has_transform(ZIWEI, mark)
                self.assertEqual(str(caught.exception), "invalid Ziwei transform mark")
        with self.assertRaises(TypeError):
            self.chart.has_transform(ZIWEI, 2 ** 31)

    def test_dict_keys_in_order(self):
        placement = self.chart.placement()
        self.assertEqual(list(placement), ["input", "overrides", "life_palace_shift"])
        self.assertEqual(list(placement["input"]), INPUT_KEYS)
        self.assertEqual(list(placement["overrides"]), OVERRIDE_KEYS)
        self.assertEqual(list(self.chart.modify({"day": 2}).placement()["overrides"]), OVERRIDE_KEYS)
        self.assertEqual(list(self.chart.summary()["transforms"]), TRANSFORM_KEYS)

    def test_summary_and_anchors(self):
        summary = self.chart.summary()
        self.assertEqual(list(summary), ["gender", "bureau", "body_palace", "life_master", "body_master",
                                         "transforms", "palace_stems"])
        self.assertEqual(summary["palace_stems"], [2, 3, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1])
        self.assertEqual(summary["palace_stems"][2], 2)  # bing-yin, the five tigers of jia
        self.assertEqual((summary["gender"], summary["bureau"], summary["body_palace"]), (0, 4, 2))
        # Masters: life by the life palace yin, body by the lunar year branch zi.
        self.assertEqual((summary["life_master"], summary["body_master"]), (ZIWEI, TIANJI))
        anchors = self.chart.anchors()
        self.assertEqual(len(anchors), 31)
        self.assertEqual(anchors[:16], [2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0])
        self.assertEqual(len(set(anchors[19:])), 12)

    def test_a_chart_outlives_its_context_and_catalog(self):
        catalog = native.NativeZiweiDataCatalog(MINIMAL_PROFILE)
        context = native.NativeZiweiContext(catalog._core_context_capsule(), {})
        instant, local = self.beijing(1984, 2, 2, 0, 30)
        chart = context.create_chart(jia_zi_facts(), instant, local, 0)
        del context, catalog
        gc.collect()
        self.assertEqual(chart.brightness(ZIWEI), 4)
        self.assertEqual(chart.summary(), self.chart.summary())

    def test_no_python_constructor(self):
        with self.assertRaises(TypeError):
            native.NativeZiweiChart()


if __name__ == "__main__":
    unittest.main()
