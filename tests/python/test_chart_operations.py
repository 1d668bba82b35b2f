"""modify, shift_life_palace and reset of NativeZiweiChart and NativeCastingChart."""

import unittest

from support import RecordedStatus, RecordingRaiser
from test_natal_chart import TIANJI, ZIWEI, ChartTestCase

GUANDAI = 4  # in the life palace's branch yin of the facts chart
NO_OVERRIDES = {"year_stem": None, "year_branch": None, "month": None, "day": None, "hour_branch": None,
                "update_bureau": None}
OUT_OF_RANGE = [{"year_stem": 10}, {"year_branch": 12}, {"month": 13}, {"month": 0}, {"month": -2},
                {"day": 31}, {"hour_branch": 12}, {"update_bureau": 2}]
NOT_INTEGERS = [{"month": 3.0}, {"month": "3"}, {"day": 2 ** 31}, {"update_bureau": [1]}]


def overrides(**values):
    return {**NO_OVERRIDES, **values}


def stars_by_branch(chart):
    return [chart.palace_stars(branch) for branch in range(12)]


def natal_view(chart):
    return chart.placement(), chart.anchors(), chart.summary(), stars_by_branch(chart)


def casting_view(chart):
    return chart.summary(), stars_by_branch(chart)


class OperationTestCase(ChartTestCase):

    def assert_refused_under(self, label, operation):
        with RecordingRaiser() as raiser:
            with self.assertRaises(RecordedStatus):
                operation()
        self.assertEqual(raiser.calls, [(label, -1, "MORVEK_ERROR_INVALID_ARGUMENT", "invalid argument", 1)])

    def assert_cast_refused(self, operation):
        with RecordingRaiser() as raiser:
            with self.assertRaises(RuntimeError) as caught:
                operation()
        self.assertTrue(str(caught.exception).startswith("Unable to cast Python instance of type "))
        self.assertEqual(raiser.calls, [])


class NatalModifyTest(OperationTestCase):

    def setUp(self):
        self.chart = self.facts_chart()
        self.first_built = natal_view(self.chart)

    def tearDown(self):
        self.assertEqual(natal_view(self.chart), self.first_built, "the receiver changed")

    def test_nothing_overridden(self):
        for values in [{}, {"month": None}, {"month": -1}, {"unread": 3}]:
            with self.subTest(values=values):
                derived = self.chart.modify(values)
                self.assertEqual(derived.placement()["overrides"], NO_OVERRIDES)
                self.assertEqual(natal_view(derived), self.first_built)

    def test_overrides_accumulate(self):
        month = self.chart.modify({"month": 3, "unread": 1})
        self.assertEqual(month.placement()["overrides"], overrides(month=3))
        self.assertEqual(month.placement()["input"]["month"], 3)
        # Tianji by the month index; the palaces stay those of the first-built chart.
        self.assertEqual(month.star_position(TIANJI), 3)
        self.assertEqual(month.anchors()[16:], self.chart.anchors()[16:])
        day = month.modify({"day": 5})
        self.assertEqual(day.placement()["overrides"], overrides(month=3, day=5))
        self.assertEqual(day.placement()["input"],
                         {"year_stem": 0, "year_branch": 0, "month": 3, "day": 5, "hour_branch": 0})
        self.assertEqual(day.modify({"month": None}).placement(), day.placement())
        self.assertEqual(natal_view(day.reset()), self.first_built)
        self.assertEqual(natal_view(self.chart.reset()), self.first_built)

    def test_the_bureau_choice(self):
        recomputed = self.chart.modify({"update_bureau": True})
        self.assertIs(recomputed.placement()["overrides"]["update_bureau"], True)
        kept = recomputed.modify({"update_bureau": -1, "month": 2})
        self.assertIs(kept.placement()["overrides"]["update_bureau"], True)
        self.assertIs(kept.shift_life_palace(1).placement()["overrides"]["update_bureau"], True)
        self.assertIs(kept.modify({"update_bureau": 0}).placement()["overrides"]["update_bureau"], False)
        self.assertIsNone(kept.reset().placement()["overrides"]["update_bureau"])

    def test_out_of_range_overrides_raise_under_the_label(self):
        for values in OUT_OF_RANGE:
            with self.subTest(values=values):
                self.assert_refused_under("ZiweiChart.modify", lambda: self.chart.modify(values))

    def test_values_that_are_not_integers(self):
        for values in NOT_INTEGERS:
            with self.subTest(values=values):
                self.assert_cast_refused(lambda: self.chart.modify(values))
        with self.assertRaises(TypeError):
            self.chart.modify([("month", 3)])

    def test_the_dicts_own_get(self):
        class Overrides(dict):
            def get(self, key, default=None):
                return {"month": 4}.get(key, default)

        class Failing(dict):
            def get(self, key, default=None):
                raise KeyError("no " + key)

        self.assertEqual(self.chart.modify(Overrides(month=9)).placement()["input"]["month"], 4)
        with self.assertRaises(KeyError):
            self.chart.modify(Failing())

    def test_the_receivers_options_are_kept(self):
        solar = self.facts_chart(sihua_boundary=0)
        self.assertEqual(solar.modify({"day": 2}).summary()["transforms"],
                         {"lu": ZIWEI, "quan": ZIWEI, "ke": TIANJI, "ji": TIANJI})
        # The leap-month strategy is kept for the flow calendar, unchecked.
        instant, local = self.beijing(2024, 3, 9, 18, 0)
        derived = self.facts_chart().modify({})
        derived.set_flow_calendar(self.calendar, instant, local, -1, 0.0, 1, 0, 0, 0, 4)
        self.assertEqual(derived.flow_layer_count, 5)
        unchecked = self.facts_chart(leap_month_strategy=7).modify({})
        with RecordingRaiser() as raiser:
            with self.assertRaises(RecordedStatus):
                unchecked.set_flow_calendar(self.calendar, instant, local, -1, 0.0, 1, 0, 0, 0, 4)
        self.assertEqual(raiser.calls[0][:2], ("Ziwei set flow", -1))


class NatalShiftTest(OperationTestCase):

    def setUp(self):
        self.chart = self.facts_chart()

    def test_shifts(self):
        palaces = self.chart.anchors()[19:]
        positions = [self.chart.star_position(star) for star in range(15)]
        for steps, shift in [(1, 1), (13, 1), (-1, 11), (12, 0), (-12, 0), (24, 0), (2 ** 31 - 1, 7),
                             (-2 ** 31, 4)]:
            with self.subTest(steps=steps):
                shifted = self.chart.shift_life_palace(steps)
                self.assertEqual(shifted.placement()["life_palace_shift"], shift)
                self.assertEqual(shifted.anchors()[19:], [(branch + shift) % 12 for branch in palaces])
                self.assertEqual([shifted.star_position(star) for star in range(15)], positions)
                self.assertEqual(shifted.star_palace(GUANDAI), shift)
        self.assertEqual(self.chart.anchors()[19:], palaces)
        twice = self.chart.shift_life_palace(5).shift_life_palace(9)
        self.assertEqual(twice.placement()["life_palace_shift"], 2)
        self.assertEqual(natal_view(twice.reset()), natal_view(self.chart))

    def test_a_shift_survives_a_modification(self):
        shifted_first = self.chart.shift_life_palace(2).modify({"month": 3})
        modified_first = self.chart.modify({"month": 3}).shift_life_palace(2)
        self.assertEqual(shifted_first.anchors()[19:], [(b + 2) % 12 for b in self.chart.anchors()[19:]])
        self.assertEqual(shifted_first.placement()["life_palace_shift"], 2)
        self.assertEqual(natal_view(shifted_first), natal_view(modified_first))

    def test_steps_must_be_a_32_bit_int(self):
        for steps in (2 ** 31, -2 ** 31 - 1, 1.0, "1"):
            with self.subTest(steps=steps):
                with self.assertRaises(TypeError):
                    self.chart.shift_life_palace(steps)

    def test_derived_charts_have_no_flow_layers(self):
        instant, local = self.beijing(2024, 3, 9, 18, 0)
        self.chart.set_flow_calendar(self.calendar, instant, local, -1, 0.0, 1, 0, 0, 0, 4)
        for derived in (self.chart.modify({}), self.chart.shift_life_palace(1), self.chart.reset()):
            self.assertEqual(derived.flow_layer_count, 0)
        self.assertEqual(self.chart.flow_layer_count, 5)


class CastingOperationsTest(OperationTestCase):

    def setUp(self):
        self.casting = self.context.casting(1, 225557, 1, 0, -1)
        self.first_made = casting_view(self.casting)

    def tearDown(self):
        self.assertEqual(casting_view(self.casting), self.first_made, "the receiver changed")

    def test_modify_and_reset(self):
        first_input = self.casting.summary()["input"]
        month = self.casting.modify({"month": 5, "unread": 0})
        summary = month.summary()
        self.assertEqual(summary["input"], {**first_input, "month": 5})
        self.assertEqual(summary["original_input"], first_input)
        self.assertEqual(summary["overrides"], overrides(month=5))
        self.assertEqual((summary["method"], summary["index"], summary["number"]), (1, 225557, ""))
        # Tianji by the month index 4 of a woman.
        self.assertEqual(month.star_position(TIANJI), 7)
        both = month.modify({"day": 2})
        self.assertEqual(both.summary()["overrides"], overrides(month=5, day=2))
        self.assertEqual(casting_view(both.reset()), self.first_made)
        self.assertEqual(casting_view(self.casting.modify({})), casting_view(self.casting))

    def test_a_digit_text_casting_keeps_its_text(self):
        text = self.context.casting(2, "00042", 0, 0, -1).modify({"hour_branch": 3})
        self.assertEqual((text.summary()["method"], text.summary()["number"]), (2, "42"))

    def test_the_bureau_choice(self):
        recomputed = self.casting.modify({"update_bureau": 1})
        for chart in (recomputed, recomputed.modify({"update_bureau": None})):
            self.assertIs(chart.summary()["overrides"]["update_bureau"], True)
            self.assertIs(chart.summary()["update_bureau"], True)
        kept = recomputed.modify({"update_bureau": 0})
        self.assertIs(kept.summary()["overrides"]["update_bureau"], False)
        self.assertIs(kept.summary()["update_bureau"], False)
        self.assertIsNone(recomputed.reset().summary()["overrides"]["update_bureau"])

    def test_the_original_bureau_is_that_of_the_first_made_chart(self):
        # Month 5 moves the life palace into an earth-5 palace; only a recomputed bureau follows it.
        first_bureau = self.casting.summary()["bureau"]
        recomputed = self.casting.modify({"month": 5, "update_bureau": 1})
        cases = [(recomputed, 3), (recomputed.modify({"day": 2}), 3),
                 (self.casting.modify({"month": 5}), first_bureau)]
        for chart, bureau in cases:
            with self.subTest(overrides=chart.summary()["overrides"]):
                self.assertEqual((chart.summary()["bureau"], chart.summary()["original_bureau"]),
                                 (bureau, first_bureau))
        self.assertNotEqual(first_bureau, 3)

    def test_shift(self):
        summary = self.casting.summary()
        positions = [self.casting.star_position(star) for star in range(15)]
        shifted = self.casting.shift_life_palace(-10)
        self.assertEqual(shifted.summary()["life_palace_shift"], 2)
        self.assertEqual(shifted.summary()["palace_branches"], [(b + 2) % 12 for b in summary["palace_branches"]])
        self.assertEqual([shifted.star_position(star) for star in range(15)], positions)
        life_star = self.casting.palace_stars(summary["palace_branches"][0])[0]
        self.assertEqual(self.casting.star_palace(life_star), 0)
        self.assertEqual(shifted.star_palace(life_star), 2)
        for steps in (2 ** 31, 1.0):
            with self.assertRaises(TypeError):
                self.casting.shift_life_palace(steps)

    def test_refusals(self):
        for values in OUT_OF_RANGE:
            with self.subTest(values=values):
                self.assert_refused_under("CastingChart.modify", lambda: self.casting.modify(values))
        for values in NOT_INTEGERS:
            with self.subTest(values=values):
                self.assert_cast_refused(lambda: self.casting.modify(values))
        with self.assertRaises(TypeError):
            self.casting.modify(None)


if __name__ == "__main__":
    unittest.main()
