"""NativeZiweiContext.casting and the reads of NativeCastingChart."""

import gc
import unittest

import _ziwei_native as native
import morvek.errors
from catalog_fixtures import MINIMAL_PROFILE, MINIMAL_STAR_COUNT, STANDARD_PROFILE, context_of
from test_natal_chart import INPUT_KEYS, OVERRIDE_KEYS, TRANSFORM_KEYS

FROM_INPUTS, FROM_NUMBER, FROM_TEXT, RANDOM = 0, 1, 2, 3
NO_BUREAU = -1
FIRE_6 = 4
LUNAR_ZHENG_KONG = 23  # the rule input code
SUMMARY_KEYS = ["input", "original_input", "overrides", "index", "number", "method", "gender", "chart_mode",
                "bureau", "original_bureau", "body_palace", "ziwei", "tianfu", "life_master", "body_master",
                "year_transform_stem", "transforms", "update_bureau", "life_palace_shift", "palace_branches",
                "palace_stems"]
INPUT_225557 = {"year_stem": 2, "year_branch": 4, "month": 3, "day": 17, "hour_branch": 5}
# Ziwei and tianji by branch in the minimal catalog.
MINIMAL_BRIGHTNESS = {0: [4, 3, 0, 1, 5, 1, 0, 0, 1, 4, 2, 1], 1: [0, 6, 2, 1, 3, 4, 0, 6, 2, 1, 3, 4]}


def inputs_of_number(number):
    pillar = number // 4320
    return {"year_stem": pillar % 10, "year_branch": pillar % 12, "month": number // 360 % 12 + 1,
            "day": number // 12 % 30 + 1, "hour_branch": number % 12}


def ziwei_branch(bureau_number, day):
    """Ziwei by the bureau and the lunar day: the traditional count from the yin palace."""
    quotient = -(-day // bureau_number)
    remainder = quotient * bureau_number - day
    step = remainder if remainder % 2 == 0 else -remainder
    return (2 + quotient - 1 + step) % 12


class CastingTestCase(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.context = context_of(STANDARD_PROFILE)

    def cast(self, method, value, gender=1, chart_mode=0, bureau=NO_BUREAU):
        return self.context.casting(method, value, gender, chart_mode, bureau)

    def stars_by_branch(self, chart):
        return [chart.palace_stars(branch) for branch in range(12)]


class CastingMethodsTest(CastingTestCase):

    def test_a_casting_number(self):
        summary = self.cast(FROM_NUMBER, 225557).summary()
        self.assertEqual(list(summary), SUMMARY_KEYS)
        self.assertEqual(summary["input"], INPUT_225557)
        self.assertEqual(summary["original_input"], INPUT_225557)
        self.assertEqual((summary["index"], summary["number"], summary["method"]), (225557, "", 1))
        self.assertEqual((summary["gender"], summary["chart_mode"]), (1, 0))
        self.assertEqual(summary["overrides"], dict.fromkeys(
            ["year_stem", "year_branch", "month", "day", "hour_branch", "update_bureau"]))
        self.assertIs(summary["update_bureau"], False)
        for key, keys in [("input", INPUT_KEYS), ("original_input", INPUT_KEYS), ("overrides", OVERRIDE_KEYS),
                          ("transforms", TRANSFORM_KEYS)]:
            self.assertEqual(list(summary[key]), keys, key)
        self.assertEqual(summary["life_palace_shift"], 0)
        self.assertEqual(summary["bureau"], summary["original_bureau"])
        self.assertEqual(summary["ziwei"], ziwei_branch(summary["bureau"] + 2, 17))
        self.assertEqual(len(set(summary["palace_branches"])), 12)
        for number in (0, 259199):
            self.assertEqual(self.cast(FROM_NUMBER, number).summary()["input"], inputs_of_number(number))

    def test_explicit_inputs_give_the_same_chart(self):
        by_number = self.cast(FROM_NUMBER, 225557)
        by_inputs = self.cast(FROM_INPUTS, dict(INPUT_225557, unread=0))
        expected = dict(by_number.summary(), method=0, index=None)
        self.assertEqual(by_inputs.summary(), expected)
        self.assertEqual(self.stars_by_branch(by_inputs), self.stars_by_branch(by_number))

        class Inputs:
            """A mapping read by item access alone."""

            def __getitem__(self, key):
                return INPUT_225557[key]

        self.assertEqual(self.cast(FROM_INPUTS, Inputs()).summary(), expected)
        with self.assertRaises(KeyError):
            self.cast(FROM_INPUTS, {key: value for key, value in INPUT_225557.items() if key != "hour_branch"})

    def test_a_forced_bureau(self):
        forced = self.cast(FROM_INPUTS, INPUT_225557, bureau=FIRE_6).summary()
        self.assertEqual((forced["bureau"], forced["original_bureau"]), (FIRE_6, FIRE_6))
        self.assertEqual(forced["ziwei"], ziwei_branch(6, 17))
        self.assertNotEqual(forced["ziwei"], self.cast(FROM_NUMBER, 225557).summary()["ziwei"])

    def test_digit_texts(self):
        cases = [("123", 169967), ("0", 101426), ("000", 101426), ("262647", 209549), ("00042", 32269),
                 ("42", 32269), (b"42", 32269), (bytearray(b"42"), 32269)]
        for text, number in cases:
            with self.subTest(text=text):
                summary = self.cast(FROM_TEXT, text).summary()
                self.assertEqual((summary["method"], summary["index"]), (2, number))
                self.assertEqual(summary["input"], inputs_of_number(number))
        self.assertEqual(self.cast(FROM_TEXT, "00042").summary()["number"], "42")
        self.assertEqual(self.cast(FROM_TEXT, "000").summary()["number"], "0")
        self.assertEqual(self.stars_by_branch(self.cast(FROM_TEXT, "00042")),
                         self.stars_by_branch(self.cast(FROM_TEXT, "42")))

    def test_a_random_draw(self):
        for _ in range(5):
            summary = self.cast(RANDOM, None).summary()
            self.assertEqual((summary["method"], summary["number"]), (3, ""))
            self.assertIn(summary["index"], range(259200))
            self.assertEqual(summary["input"], inputs_of_number(summary["index"]))

    def test_engine_refusals_raise_under_the_label(self):
        for method, value in [(FROM_NUMBER, 259200), (FROM_TEXT, "4a2"), (FROM_TEXT, ""), (FROM_TEXT, "-42"),
                              (FROM_TEXT, " 42"), (FROM_TEXT, "\u0664\u0662"),
                              (FROM_INPUTS, dict(INPUT_225557, month=13)),
                              (FROM_INPUTS, dict(INPUT_225557, year_stem=-1))]:
            with self.subTest(method=method, value=value):
                with self.assertRaises(morvek.errors.MorvekCoreError) as caught:
                    self.cast(method, value)
                self.assertEqual((caught.exception.operation, caught.exception.status),
                                 ("ZiweiContext.casting", -1))

    def test_values_that_do_not_convert(self):
        for method, value in [(FROM_NUMBER, -1), (FROM_NUMBER, 3.0), (FROM_NUMBER, "5"), (FROM_NUMBER, 2 ** 32),
                              (FROM_TEXT, 42), (FROM_TEXT, None), (FROM_INPUTS, dict(INPUT_225557, day=1.0)),
                              (FROM_INPUTS, dict(INPUT_225557, day="1"))]:
            with self.subTest(method=method, value=value):
                with self.assertRaises(RuntimeError) as caught:
                    self.cast(method, value)
                self.assertTrue(str(caught.exception).startswith("Unable to cast Python instance of type "))

    def test_argument_checks(self):
        cases = [(FROM_NUMBER, 2, 0, NO_BUREAU, "invalid casting options"),
                 (RANDOM, 2, 0, NO_BUREAU, "invalid casting options"),
                 (FROM_INPUTS, -1, 0, NO_BUREAU, "invalid casting options"),
                 (FROM_INPUTS, 0, 3, NO_BUREAU, "invalid casting options"),
                 (FROM_INPUTS, 0, 0, 5, "invalid casting options"),
                 (FROM_INPUTS, 0, 0, -2, "invalid casting options"),
                 (FROM_NUMBER, 0, 0, FIRE_6, "invalid casting options"),
                 (7, 0, 0, 2, "invalid casting options"),  # options come before the method
                 (4, 0, 0, NO_BUREAU, "invalid casting method"),
                 (-1, 0, 0, NO_BUREAU, "invalid casting method")]
        for method, gender, chart_mode, bureau, message in cases:
            with self.subTest(method=method, gender=gender, chart_mode=chart_mode, bureau=bureau):
                with self.assertRaises(ValueError) as caught:
                    self.context.casting(method, 225557, gender, chart_mode, bureau)
                self.assertEqual(str(caught.exception), message)
        with self.assertRaises(TypeError):
            self.context.casting(FROM_NUMBER, 225557, 0, 0, bureau=NO_BUREAU)
        with self.assertRaises(TypeError):
            self.context.casting(FROM_NUMBER, 225557, 0.0, 0, NO_BUREAU)


class CastingReadsTest(CastingTestCase):

    def test_positions_palaces_and_stars_agree(self):
        chart = self.cast(FROM_NUMBER, 225557)
        summary = chart.summary()
        by_branch = self.stars_by_branch(chart)
        for branch, stars in enumerate(by_branch):
            self.assertEqual(stars, sorted(stars))
            for star in stars:
                self.assertEqual(chart.star_position(star), branch)
                self.assertEqual(chart.star_palace(star), summary["palace_branches"].index(branch))
        placed = sum(by_branch, [])
        self.assertEqual(len(placed), len(set(placed)))
        self.assertEqual(chart.star_position(self.context.find_star("ziwei")), summary["ziwei"])
        self.assertEqual(chart.star_position(self.context.find_star("tianfu")), summary["tianfu"])
        unplaced = self.context.find_star("liu_lucun")
        for star in (unplaced, self.context.star_count, 65535):
            self.assertEqual((chart.star_position(star), chart.star_palace(star), chart.brightness(star)),
                             (-1, -1, -1))

    def test_an_omitted_placement(self):
        # Stem and branch of different parity: the year has no void pair.
        chart = self.cast(FROM_INPUTS, dict(INPUT_225557, year_branch=5))
        xunkong = self.context.find_star("xunkong")
        self.assertEqual(chart.omitted_placements(), [{"star_id": xunkong, "missing_inputs": [LUNAR_ZHENG_KONG]}])
        self.assertEqual(list(chart.omitted_placements()[0]), ["star_id", "missing_inputs"])
        self.assertEqual((chart.star_position(xunkong), chart.star_palace(xunkong), chart.brightness(xunkong)),
                         (-1, -1, -1))
        self.assertNotIn(xunkong, sum(self.stars_by_branch(chart), []))
        self.assertEqual(self.cast(FROM_NUMBER, 225557).omitted_placements(), [])

    def test_transform_masks(self):
        chart = self.cast(FROM_NUMBER, 225557)
        transforms = chart.summary()["transforms"]
        for bit, star in enumerate(transforms.values()):
            self.assertTrue(chart.transform_mask(star) >> bit & 1)
        self.assertEqual(chart.transform_mask(self.context.star_count), 0)
        self.assertEqual(chart.transform_mask(65535), 0)
        with self.assertRaises(TypeError):
            chart.transform_mask(65536)

    def test_argument_ranges(self):
        chart = self.cast(FROM_NUMBER, 225557)
        for branch in (12, -1, 2 ** 31 - 1):
            with self.subTest(branch=branch):
                with self.assertRaises(ValueError) as caught:
                    chart.palace_stars(branch)
                self.assertEqual(str(caught.exception), "branch must be 0..11")
        for read in (chart.star_position, chart.star_palace, chart.brightness):
            with self.assertRaises(TypeError):
                read(65536)
            with self.assertRaises(TypeError):
                read(-1)

    def test_brightness_from_the_charts_own_tables(self):
        context = context_of(MINIMAL_PROFILE)
        charts = [context.casting(FROM_NUMBER, number, 0, 0, NO_BUREAU) for number in (0, 225557, 259199)]
        del context  # each chart keeps the context it was cast from
        gc.collect()
        for chart in charts:
            for star, levels in MINIMAL_BRIGHTNESS.items():
                with self.subTest(input=chart.summary()["input"], star=star):
                    self.assertEqual(chart.brightness(star), levels[chart.star_position(star)])
            self.assertEqual(chart.transform_mask(MINIMAL_STAR_COUNT), 0)

    def test_no_python_constructor(self):
        with self.assertRaises(TypeError):
            native.NativeCastingChart()


if __name__ == "__main__":
    unittest.main()
