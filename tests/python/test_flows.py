"""NativeZiweiChart flow members: layers from the calendar and from limit records, truncation
and the layer reads."""

import gc
import math
import os
import unittest

import morvek
import morvek.errors
from catalog_fixtures import MINIMAL_PROFILE, MINIMAL_STAR_COUNT, context_of
from support import RecordedStatus, RecordingRaiser, run_python
from test_natal_chart import (DEFAULT_OPTIONS, LIU_LUCUN, MINIMAL_TRANSFORMS_BY_STEM, NO_CLOCK, ZIWEI, ZONE_TIME,
                              ChartTestCase,
                              jia_zi_facts)

CalendarDateTime = morvek.CalendarDateTime

SOLAR_MONTHS, LUNAR_MONTHS = 0, 1
HOUR_LEVEL = 4
SUMMARY_KEYS = ["effective_birth_year", "effective_target_year", "target_month",
                "target_effective_month", "target_month_sequence", "target_month_name",
                "target_palace_month_index", "target_month_building_branch", "target_day",
                "target_hour_index", "target_rat_hour_segment", "target_month_is_leap", "decade",
                "small_limit"]

# The minimal catalog's flow star liu_lucun by the stem standing in for the
# year stem.
LIU_LUCUN_BY_STEM = [2, 3, 5, 6, 5, 6, 8, 9, 11, 0]

BIRTH = (1990, 5, 17, 10, 30)
FLOW_TIME = (2024, 3, 9, 18, 0)


def layer_stars(chart, layer):
    return [chart.flow_palace_stars(layer, branch) for branch in range(12)]


def all_layers(chart):
    return [(chart.flow_layer_summary(k), layer_stars(chart, k)) for k in range(chart.flow_layer_count)]


class FlowTestCase(ChartTestCase):

    def setUp(self):
        self.chart = self.chart_at(BIRTH)

    def set_flow(self, chart, flow_time=FLOW_TIME, level=HOUR_LEVEL, flow_mode=LUNAR_MONTHS,
                 rat_hour_mode=0, childhood_mode=0, month_numbering=0):
        instant, local = self.beijing(*flow_time)
        summary, word = chart.set_flow_calendar(self.calendar, instant, local, NO_CLOCK, 0.0, flow_mode,
                                                rat_hour_mode, childhood_mode, month_numbering, level)
        self.assertIsInstance(word, int)
        self.assertGreaterEqual(word, 0)
        return summary

    def oracle_record(self, summary, flow_time):
        """The limit record that restates a solar-month flow summary at flow_time."""
        instant, local = self.beijing(*flow_time)
        _, _, (day_stem, _), (hour_stem, hour_branch) = self.calendar.four_pillars(instant, local, 0)
        record = [0] * 25
        record[1], record[2] = summary["effective_birth_year"], summary["effective_target_year"]
        record[13], record[14] = summary["target_month"], summary["target_month_sequence"]
        record[18], record[19] = summary["target_day"], day_stem
        record[22], record[23] = hour_branch, hour_stem
        return record


class SetFlowCalendarTest(FlowTestCase):

    def test_layers_from_a_flow_time(self):
        summary = self.set_flow(self.chart)
        self.assertEqual(list(summary), SUMMARY_KEYS)
        self.assertEqual(list(summary["decade"]), ["index", "start_age", "end_age", "start_year",
                                                   "end_year", "is_childhood", "life_palace"])
        self.assertEqual(list(summary["small_limit"]), ["virtual_age", "stem", "branch"])
        # 9 March 2024 is day 29 of the first lunar month of 2024; 18:00 is the you hour.
        self.assertEqual((summary["effective_birth_year"], summary["effective_target_year"]), (1990, 2024))
        self.assertEqual((summary["target_month"], summary["target_day"], summary["target_hour_index"]),
                         (1, 29, 9))
        self.assertFalse(summary["target_month_is_leap"])
        self.assertEqual(summary["small_limit"]["virtual_age"], 35)
        self.assertEqual(self.chart.flow_layer_count, 5)
        for level in range(5):
            with self.subTest(level=level):
                layer = self.chart.flow_layer_summary(level)
                self.assertEqual(list(layer), ["level", "life_palace", "coordinate_stem",
                                               "coordinate_branch", "transforms"])
                stem = layer["coordinate_stem"]
                self.assertEqual(layer["level"], level)
                self.assertEqual(layer["life_palace"], layer["coordinate_branch"])
                self.assertEqual(tuple(layer["transforms"].values()), MINIMAL_TRANSFORMS_BY_STEM[stem])
                # Only the flow star is placed, by the coordinate's stem.
                stars = layer_stars(self.chart, level)
                self.assertEqual(stars[LIU_LUCUN_BY_STEM[stem]], [LIU_LUCUN])
                self.assertEqual(sum(stars, []), [LIU_LUCUN])
                self.assertEqual(self.chart.flow_star_position(level, LIU_LUCUN), LIU_LUCUN_BY_STEM[stem])
                self.assertEqual(self.chart.flow_star_position(level, ZIWEI), -1)
                self.assertEqual(self.chart.flow_star_position(level, MINIMAL_STAR_COUNT), -1)
        decade = self.chart.flow_layer_summary(0)
        self.assertEqual(decade["life_palace"], summary["decade"]["life_palace"])
        # The year flow stands at the year's pillar: jia-chen.
        year = self.chart.flow_layer_summary(1)
        self.assertEqual((year["coordinate_stem"], year["coordinate_branch"]), (0, 4))

    def test_the_level_sets_the_layer_count(self):
        for level in range(5):
            with self.subTest(level=level):
                self.set_flow(self.chart, level=level)
                self.assertEqual(self.chart.flow_layer_count, level + 1)
        self.set_flow(self.chart)
        self.set_flow(self.chart, level=2)
        self.assertEqual(self.chart.flow_layer_count, 3)

    def test_a_failed_flow_keeps_the_layers(self):
        self.set_flow(self.chart)
        before = all_layers(self.chart)
        with self.assertRaises(morvek.errors.MorvekCoreError) as caught:
            self.set_flow(self.chart, flow_time=(1980, 1, 1, 12, 0), level=1)
        self.assertEqual((caught.exception.operation, caught.exception.status), ("Ziwei set flow", -1))
        self.assertEqual(all_layers(self.chart), before)

    def test_options_are_checked_before_the_calendar(self):
        instant, local = self.beijing(*FLOW_TIME)
        bad_options = [(2, 0, 0, 0, 4), (-1, 0, 0, 0, 4), (0, 3, 0, 0, 4), (0, 0, 2, 0, 4),
                       (0, 0, 0, 2, 4), (0, 0, 0, 0, 5), (0, 0, 0, 0, -1)]
        for options in bad_options:
            with self.subTest(options=options):
                with self.assertRaises(ValueError) as caught:
                    self.chart.set_flow_calendar(None, instant, local, NO_CLOCK, 0.0, *options)
                self.assertEqual(str(caught.exception), "invalid Ziwei flow options")
        with self.assertRaises(ValueError) as caught:
            self.chart.set_flow_calendar(None, instant, local, 3, 0.0, 0, 0, 0, 0, 4)
        self.assertEqual(str(caught.exception), "invalid Ziwei clock mode")
        with self.assertRaises(TypeError):
            self.chart.set_flow_calendar(self.calendar, instant, local, NO_CLOCK, 0.0, 0, 0, 0, 0, level=4)
        self.assertEqual(self.chart.flow_layer_count, 0)

    def test_a_clock_gives_the_local_time(self):
        instant, _ = self.beijing(*FLOW_TIME)
        by_local = self.set_flow(self.chart)
        expected = all_layers(self.chart)
        other = self.chart_at(BIRTH)
        by_clock, _ = other.set_flow_calendar(self.calendar, instant, CalendarDateTime(1999, 1, 1), ZONE_TIME,
                                              math.nan, LUNAR_MONTHS, 0, 0, 0, HOUR_LEVEL)
        self.assertEqual(by_clock, by_local)
        self.assertEqual(all_layers(other), expected)

    def test_facts_at_odds_with_the_birth_time_are_a_bad_argument(self):
        # The facts name the bing-yin solar year, which 2008 is not, nor 2007: solar flow
        # months cannot count the birth year, lunar ones count from the facts' 1984.
        instant, local = self.beijing(2008, 5, 28, 12, 0)
        chart = self.context.create_chart(jia_zi_facts(), instant, local, 0)
        for year in (2100, 2153):
            with self.subTest(year=year):
                layers = chart.flow_layer_count
                with self.assertRaises(morvek.errors.MorvekCoreError) as caught:
                    self.set_flow(chart, flow_time=(year, 6, 1, 12, 0), flow_mode=SOLAR_MONTHS)
                self.assertEqual((caught.exception.operation, caught.exception.status), ("Ziwei set flow", -1))
                self.assertEqual(chart.flow_layer_count, layers)
                summary = self.set_flow(chart, flow_time=(year, 6, 1, 12, 0), flow_mode=LUNAR_MONTHS)
                self.assertEqual((summary["effective_birth_year"], summary["effective_target_year"]), (1984, year))

    def test_the_rat_hour_mode_reaches_the_flow_hour(self):
        # At 23:30 mode 0 counts the next lunar day, modes 1 and 2 split the rat hour; mode 2
        # alone takes the hour stem from the civil day.
        evening = (2024, 3, 9, 23, 30)
        instant, local = self.beijing(*evening)
        lunar_day = {day: self.calendar.solar_to_lunar(2024, 3, day)["day"] for day in (9, 10)}
        hour_stems = set()
        for rat_hour_mode, day, segment in [(0, 10, 1), (1, 9, 3), (2, 9, 3)]:
            with self.subTest(rat_hour_mode=rat_hour_mode):
                summary = self.set_flow(self.chart, flow_time=evening, rat_hour_mode=rat_hour_mode)
                self.assertEqual((summary["target_day"], summary["target_hour_index"],
                                  summary["target_rat_hour_segment"]), (lunar_day[day], 0, segment))
                hour_stem = self.calendar.four_pillars(instant, local, rat_hour_mode)[3][0]
                self.assertEqual(self.chart.flow_layer_summary(HOUR_LEVEL)["coordinate_stem"], hour_stem)
                hour_stems.add(hour_stem)
        self.assertEqual(len(hour_stems), 2)

    def test_the_stored_leap_month_strategy_reaches_the_flow(self):
        chart = self.facts_chart(leap_month_strategy=7)
        with RecordingRaiser() as raiser:
            with self.assertRaises(RecordedStatus):
                self.set_flow(chart)
        self.assertEqual(raiser.calls, [("Ziwei set flow", -1, "MORVEK_ERROR_INVALID_ARGUMENT",
                                         "invalid argument", 1)])

    def test_create_chart_stores_leap_month_strategy_2_by_default(self):
        # Days 10 and 20 of the leap second month of 2023: strategy 0 counts
        # both in month 2, strategy 1 both in month 3, strategy 2 splits at day 15.
        leap_month_days = [(2023, 3, 31, 12, 0), (2023, 4, 10, 12, 0)]
        expected = {0: [2, 2], 1: [3, 3], 2: [2, 3], None: [2, 3]}
        for strategy, months in expected.items():
            with self.subTest(strategy=strategy):
                options = {} if strategy is None else {"leap_month_strategy": strategy}
                chart = self.facts_chart(**options)
                summaries = [self.set_flow(chart, flow_time=day, level=2) for day in leap_month_days]
                self.assertEqual([summary["target_day"] for summary in summaries], [10, 20])
                self.assertTrue(all(summary["target_month_is_leap"] for summary in summaries))
                self.assertEqual([summary["target_effective_month"] for summary in summaries], months)


class OracleLimitsTest(FlowTestCase):

    def test_a_record_restating_a_solar_flow_gives_its_layers(self):
        # 23:30 is the zi hour of the next day under rat_hour_mode 0: the
        # record's zi hour must be accepted as the whole rat hour.
        for flow_time in [FLOW_TIME, (2024, 3, 9, 23, 30), (2031, 8, 2, 0, 15)]:
            with self.subTest(flow_time=flow_time):
                summary = self.set_flow(self.chart, flow_time=flow_time, flow_mode=SOLAR_MONTHS)
                expected = all_layers(self.chart)
                oracle = self.chart._oracle_limits(self.oracle_record(summary, flow_time))
                self.assertEqual(self.chart.flow_layer_count, 5)
                self.assertEqual(all_layers(self.chart), expected)
                self.assertEqual(oracle["decade"], summary["decade"])
                self.assertEqual(oracle["small_limit"], summary["small_limit"])
                self.assertEqual(oracle["target_palace_month_index"], summary["target_palace_month_index"])

    def test_the_zi_hour_record_reads_as_the_whole_rat_hour(self):
        summary = self.set_flow(self.chart, flow_time=(2024, 3, 9, 23, 30), flow_mode=SOLAR_MONTHS)
        self.assertEqual((summary["target_hour_index"], summary["target_rat_hour_segment"]), (0, 1))
        record = self.oracle_record(summary, (2024, 3, 9, 23, 30))
        self.assertEqual(record[22], 0)
        oracle = self.chart._oracle_limits(record)
        self.assertEqual(oracle["target_hour_index"], 0)
        self.assertEqual(self.chart.flow_layer_summary(HOUR_LEVEL)["coordinate_branch"],
                         self.chart.flow_layer_summary(3)["coordinate_branch"])

    def test_the_summary_reads_the_record(self):
        summary = self.set_flow(self.chart, flow_mode=SOLAR_MONTHS)
        record = self.oracle_record(summary, FLOW_TIME)
        record[15] = 1
        record[14] = 13
        oracle = self.chart._oracle_limits(record)
        self.assertEqual(list(oracle), SUMMARY_KEYS)
        self.assertEqual(oracle["effective_birth_year"], record[1])
        self.assertEqual(oracle["effective_target_year"], record[2])
        self.assertEqual((oracle["target_month"], oracle["target_month_sequence"]), (record[13], 13))
        self.assertTrue(oracle["target_month_is_leap"])
        self.assertEqual((oracle["target_day"], oracle["target_hour_index"]), (record[18], record[22]))
        # Fields the record does not carry.
        self.assertEqual((oracle["target_month_name"], oracle["target_month_building_branch"],
                          oracle["target_rat_hour_segment"]), (0, 0, 0))

    def test_record_faults_under_their_labels(self):
        summary = self.set_flow(self.chart, flow_mode=SOLAR_MONTHS)
        good = self.oracle_record(summary, FLOW_TIME)
        cases = [("target before birth", {2: 1980}, "oracle decade"),
                 ("month 0", {13: 0}, "oracle month"), ("month count 14", {14: 14}, "oracle month"),
                 ("day 0", {18: 0}, "oracle day"), ("day stem 10", {19: 10}, "oracle day"),
                 ("hour branch 12", {22: 12}, "oracle hour"), ("hour stem 10", {23: 10}, "oracle hour"),
                 ("years beyond 32 bits apart", {1: -2 ** 31, 2: 2 ** 31 - 1}, "oracle decade")]
        # Byte fields beyond their byte, whose low eight bits alone would read as the good record.
        labels = {13: "oracle month", 14: "oracle month", 18: "oracle day", 19: "oracle day", 22: "oracle hour",
                  23: "oracle hour"}
        cases += [(f"field {index} plus 256", {index: good[index] + 256}, label) for index, label in labels.items()]
        cases.append(("day minus 256", {18: good[18] - 256}, "oracle day"))
        before = all_layers(self.chart)
        for name, changes, label in cases:
            with self.subTest(name):
                record = list(good)
                for index, value in changes.items():
                    record[index] = value
                with RecordingRaiser() as raiser:
                    with self.assertRaises(RecordedStatus):
                        self.chart._oracle_limits(record)
                self.assertEqual([call[:2] for call in raiser.calls], [(label, -1)])
                # A record refused before the layers are rebuilt leaves them alone.
                self.assertEqual(all_layers(self.chart), before)

    def test_the_record_length(self):
        self.set_flow(self.chart)
        before = all_layers(self.chart)
        for length in (24, 26, 0):
            with self.subTest(length=length):
                with self.assertRaises(ValueError) as caught:
                    self.chart._oracle_limits([0] * length)
                self.assertEqual(str(caught.exception), "invalid limit oracle record")
                self.assertEqual(all_layers(self.chart), before)
        with self.assertRaises(TypeError):
            self.chart._oracle_limits([0.0] * 25)


class TruncateAndReadTest(FlowTestCase):

    def test_truncation(self):
        cases = [(5, 0, 0), (5, 2, 2), (5, 4, 4), (2, 4, 2), (1, 1, 1), (0, 3, 0)]
        for layers, first_removed, remaining in cases:
            with self.subTest(layers=layers, first_removed=first_removed):
                if layers:
                    self.set_flow(self.chart, level=layers - 1)
                else:
                    self.chart.truncate_flow(0)
                kept = all_layers(self.chart)[:remaining]
                self.assertIsNone(self.chart.truncate_flow(first_removed))
                self.assertEqual(all_layers(self.chart), kept)
        self.set_flow(self.chart)
        before = all_layers(self.chart)
        for level in (-1, 5, 2 ** 31 - 1):
            with self.subTest(level=level):
                with self.assertRaises(ValueError) as caught:
                    self.chart.truncate_flow(level)
                self.assertEqual(str(caught.exception), "first_removed_level must be a ZiweiFlowLevel")
                self.assertEqual(all_layers(self.chart), before)

    def test_reads_of_a_missing_layer(self):
        for read in (lambda: self.chart.flow_layer_summary(0), lambda: self.chart.flow_palace_stars(0, 0),
                     lambda: self.chart.flow_star_position(0, LIU_LUCUN)):
            with self.assertRaises(IndexError) as caught:
                read()
            self.assertEqual(str(caught.exception), "flow layer is not present")
        self.set_flow(self.chart, level=0)
        for layer in (-1, 1, 7):
            with self.subTest(layer=layer):
                with self.assertRaises(IndexError):
                    self.chart.flow_layer_summary(layer)
                # The layer index is checked before the branch.
                with self.assertRaises(IndexError):
                    self.chart.flow_palace_stars(layer, 12)

    def test_argument_ranges_of_the_reads(self):
        self.set_flow(self.chart, level=0)
        with self.assertRaises(ValueError) as caught:
            self.chart.flow_palace_stars(0, 12)
        self.assertEqual(str(caught.exception), "branch must be from 0 through 11")
        for call in (lambda: self.chart.flow_palace_stars(0, 256), lambda: self.chart.flow_star_position(0, 65536),
                     lambda: self.chart.flow_star_position(0, -1), lambda: self.chart.flow_layer_summary(0.0)):
            with self.assertRaises(TypeError):
                call()
        self.assertEqual(self.chart.flow_star_position(0, 65535), -1)

    def test_the_count_is_a_read_only_property(self):
        self.assertEqual(self.chart.flow_layer_count, 0)
        with self.assertRaises(AttributeError):
            self.chart.flow_layer_count = 3


def reads_while_collections_replace_the_layers():
    """Each flow read, with the collector run at each allocation in turn and the layers replaced
    by a callback of the collection that lands there: per read, what it answered that is neither
    the layer's answer before nor after."""
    calendar = morvek.ChineseCalendar(480)

    def beijing(fields):
        local = CalendarDateTime(*fields)
        return calendar.to_instant(local), local

    chart, _ = context_of(MINIMAL_PROFILE).create_chart_calendar(calendar, *beijing(BIRTH), NO_CLOCK, 0.0, 0,
                                                                 DEFAULT_OPTIONS)

    def set_flow(fields):
        chart.set_flow_calendar(calendar, *beijing(fields), NO_CLOCK, 0.0, LUNAR_MONTHS, 0, 0, 0, HOUR_LEVEL)

    later_flow = (2031, 3, 9, 18, 0)
    set_flow(FLOW_TIME)
    star_branch = chart.flow_star_position(HOUR_LEVEL, LIU_LUCUN)
    reads = {"flow_layer_summary": lambda: chart.flow_layer_summary(HOUR_LEVEL),
             "flow_palace_stars": lambda: chart.flow_palace_stars(HOUR_LEVEL, star_branch)}
    strange = {}
    for name, read in reads.items():
        set_flow(later_flow)
        answers = [read()]
        set_flow(FLOW_TIME)
        answers.append(read())
        strange[name] = []
        for collection in range(1, 40):
            set_flow(FLOW_TIME)
            started = []

            def replace_layers(phase, _, collection=collection):
                if phase == "start":
                    started.append(phase)
                    if len(started) == collection:
                        set_flow(later_flow)

            gc.collect()
            gc.set_threshold(1)
            gc.callbacks.append(replace_layers)
            try:
                answer = read()
            finally:
                gc.callbacks.remove(replace_layers)
                gc.set_threshold(700)
            if answer not in answers:
                strange[name].append(answer)
    return strange


class ReadsDuringACollectionTest(unittest.TestCase):

    def test_a_read_answers_from_the_layer_before_or_after_a_collection_replaces_it(self):
        # A read makes Python objects, so a collection may run a callback or a finalizer that
        # replaces the layers mid-read. In a child whose freed memory the allocator overwrites,
        # a read of the old layer's storage cannot pass by luck.
        result = run_python("import test_flows; print(test_flows.reads_while_collections_replace_the_layers())",
                            [os.path.dirname(os.path.abspath(__file__))], variables={"MALLOC_PERTURB_": "165"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.strip(), str({"flow_layer_summary": [], "flow_palace_stars": []}))


if __name__ == "__main__":
    unittest.main()
