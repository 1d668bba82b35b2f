"""The standard catalog through the engine: every reference chart is reproduced from its
birth time, and every further option of the catalog can be selected."""

import json
import os
import re
import unittest

import morvek
from catalog_fixtures import STANDARD_PROFILE, context_of
from support import TEST_DATA_DIR

# The reference charts' conventions: a whole rat hour on the next day, a leap
# month split at day 15, the life palace by month and hour, the lunar year for
# the palace stems, the transforms and the body master.
BIRTH_OPTIONS = [0, 2, 0, 1, 1, 1]
LOCAL_TIME_GIVEN = -1
LUNAR_FLOW_MONTHS, DECADE_LEVEL = 1, 0
NO_STAR = 65535


def read_reference_charts():
    with open(os.path.join(TEST_DATA_DIR, "charts", "charts.jsonl"), encoding="utf-8") as stream:
        return [json.loads(line) for line in stream if line.strip()]


REFERENCE_CHARTS = read_reference_charts()
CALENDAR = morvek.ChineseCalendar(480)  # the reference charts' zone, UTC+8


def birth_of(reference):
    return f"{reference['local']} {('male', 'female')[reference['gender']]}"


def year_stem_of(reference):
    return (reference["lunar"]["year"] - 4) % 10  # 4 CE was a jia year


def counts_forward(reference):
    """Yang men and yin women: year stems of even number are yang."""
    return (year_stem_of(reference) % 2 == 0) == (reference["gender"] == 0)


def create_chart(context, reference):
    local = morvek.CalendarDateTime(*map(int, re.split("[-T:]", reference["local"])))
    chart, _ = context.create_chart_calendar(CALENDAR, CALENDAR.to_instant(local), local,
                                             LOCAL_TIME_GIVEN, 0.0, reference["gender"],
                                             BIRTH_OPTIONS)
    return chart


class ChartReader:
    """A chart's fields in the reference charts' form, star numbers as keys."""

    def __init__(self, context):
        self.context = context

    def key(self, star):
        return None if star == NO_STAR else self.context.star_metadata(star)["key"]

    def fields(self, chart):
        summary = chart.summary()
        placed = [(star, branch) for branch in range(12) for star in chart.palace_stars(branch)]
        brightness = {self.key(star): chart.brightness(star) for star, _ in placed}
        return {
            "bureau": summary["bureau"],
            "life_palace": chart.anchors()[19],
            "body_palace": summary["body_palace"],
            "palace_stems": summary["palace_stems"],
            "life_master": self.key(summary["life_master"]),
            "body_master": self.key(summary["body_master"]),
            "year_transforms": {mark: self.key(star) for mark, star in summary["transforms"].items()},
            "stars": {self.key(star): branch for star, branch in placed},
            # The reference lists only the stars that have a level.
            "brightness": {key: level for key, level in brightness.items() if level != -1},
        }


def differences(expected, observed):
    """'field: observed (expected ...)' for every field, or key of a dict field, that differs."""
    found = []
    for field, value in observed.items():
        wanted = expected[field]
        if isinstance(wanted, dict):
            found += [f"{field}.{key}: {value.get(key)} (expected {wanted.get(key)})"
                      for key in sorted(wanted.keys() | value.keys())
                      if wanted.get(key) != value.get(key)]
        elif value != wanted:
            found.append(f"{field}: {value} (expected {wanted})")
    return found


class ReferenceChartTest(unittest.TestCase):

    def test_every_reference_chart_is_reproduced(self):
        context = context_of(STANDARD_PROFILE)
        reader = ChartReader(context)
        for reference in REFERENCE_CHARTS:
            with self.subTest(birth=birth_of(reference)):
                found = differences(reference, reader.fields(create_chart(context, reference)))
                if found:
                    self.fail(f"{birth_of(reference)}: " + "; ".join(found))


class ReferenceDecadeTest(unittest.TestCase):

    def test_every_reference_decade_through_the_flow_calendar(self):
        # A flow time in the middle of each of the twelve decades, in lunar flow months: the
        # decade in force there gives its palace and its ages.
        context = context_of(STANDARD_PROFILE)
        for reference in REFERENCE_CHARTS:
            with self.subTest(birth=birth_of(reference)):
                chart = create_chart(context, reference)
                first_decade_year = reference["lunar"]["year"] + chart.summary()["bureau"] + 1
                decades = [None] * 12
                for index in range(1, 13):
                    flow_local = morvek.CalendarDateTime(first_decade_year + 10 * index - 5, 7, 1, 12, 0)
                    summary, _ = chart.set_flow_calendar(CALENDAR, CALENDAR.to_instant(flow_local), flow_local,
                                                         LOCAL_TIME_GIVEN, 0.0, LUNAR_FLOW_MONTHS, 0, 0, 0,
                                                         DECADE_LEVEL)
                    decade = summary["decade"]
                    self.assertEqual((decade["index"], decade["is_childhood"]), (index, False))
                    decades[decade["life_palace"]] = [decade["start_age"], decade["end_age"]]
                self.assertEqual(decades, reference["decades"])


class FurtherOptionTest(unittest.TestCase):
    """The option2 readings of data/README.md, each selected for the stars or stems it covers."""

    def test_fire_and_bell_stars_counted_backward_for_yin_men_and_yang_women(self):
        for selected in [["huoxing"], ["lingxing"], ["huoxing", "lingxing"]]:
            context = context_of(STANDARD_PROFILE, {"placement": {key: "option2" for key in selected}})
            reader = ChartReader(context)
            for reference in REFERENCE_CHARTS:
                hour = reference["time_index"] % 12
                stars = reader.fields(create_chart(context, reference))["stars"]
                for key in ("huoxing", "lingxing"):
                    expected = reference["stars"][key]  # counted forward from its start by the hour
                    if key in selected and not counts_forward(reference):
                        expected = (expected - 2 * hour) % 12  # backward from the same start
                    with self.subTest(selected=selected, birth=birth_of(reference), star=key):
                        self.assertEqual(stars[key], expected)

    def test_other_schools_transforms_of_wu_geng_and_ren(self):
        readings = {4: ("wu", {"ke": "taiyang"}),
                    6: ("geng", {"ke": "tiantong", "ji": "taiyin"}),
                    8: ("ren", {"ke": "tianfu"})}
        for stem, (stem_key, changed) in readings.items():
            context = context_of(STANDARD_PROFILE, {"sihua": {stem_key: "option2"}})
            reader = ChartReader(context)
            charts_of_stem = 0
            for reference in REFERENCE_CHARTS:
                chart = create_chart(context, reference)
                expected = dict(reference["year_transforms"])
                if year_stem_of(reference) == stem:
                    expected.update(changed)
                    charts_of_stem += 1
                with self.subTest(stem=stem_key, birth=birth_of(reference)):
                    self.assertEqual(reader.fields(chart)["year_transforms"], expected)
                    for mark, key in enumerate(expected.values()):
                        self.assertTrue(chart.has_transform(context.find_star(key), mark))
            self.assertGreater(charts_of_stem, 0, stem_key)

    def test_every_option_at_once_moves_only_its_own_stars(self):
        selection = {"placement": {"huoxing": "option2", "lingxing": "option2"},
                     "sihua": {"wu": "option2", "geng": "option2", "ren": "option2"}}
        context = context_of(STANDARD_PROFILE, selection)
        reader = ChartReader(context)
        moved = {"huoxing", "lingxing"}
        for reference in REFERENCE_CHARTS:
            stars = reader.fields(create_chart(context, reference))["stars"]
            with self.subTest(birth=birth_of(reference)):
                self.assertEqual({key: branch for key, branch in stars.items() if key not in moved},
                                 {key: branch for key, branch in reference["stars"].items()
                                  if key not in moved})


if __name__ == "__main__":
    unittest.main()
