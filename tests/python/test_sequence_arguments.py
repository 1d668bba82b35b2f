"""Sequences of ints given as arguments (birth options, reverse-search targets, limit records,
packed pillars) are read by the items they hold: a length that __len__ claims costs nothing."""

import itertools
import unittest

from test_flows import FlowTestCase
from test_natal_chart import DEFAULT_OPTIONS, NO_CLOCK, jia_zi_facts
from test_reverse import targets

# 2**31 made the reading reserve 8 GiB before the first item, 2**40 more than any machine has.
CLAIMED_LENGTHS = [2**31, 2**40]


def lying_list(items, claimed):
    """A list subclass holding items whose __len__ claims another length."""
    class LyingList(list):
        def __len__(self):
            return claimed
    return LyingList(items)


def lying_sequence(items, claimed):
    """A sequence that is no list, holding items (iteration ends after them), claiming a length."""
    class LyingSequence:
        def __getitem__(self, index):
            return items[index]

        def __len__(self):
            return claimed
    return LyingSequence()


class HeldItemsTest(FlowTestCase):

    def entry_points(self):
        """Per argument: the call that reads it, given the sequence."""
        birth = self.beijing(1990, 5, 17, 10, 30)
        day_start, day_end = self.beijing(2024, 3, 20, 0, 0), self.beijing(2024, 3, 21, 0, 0)
        flow = self.set_flow(self.chart_at((1990, 5, 17, 10, 30)), flow_mode=0)
        record = self.oracle_record(flow, (2024, 3, 9, 18, 0))
        ziwei = targets(ziwei=self.chart_at((2024, 3, 20, 10, 0)).star_position(0))
        return {
            "birth options": (DEFAULT_OPTIONS, lambda options: self.context.create_chart_calendar(
                self.calendar, *birth, NO_CLOCK, 0.0, 0, options)[0].summary()),
            "search options": (DEFAULT_OPTIONS, lambda options: self.context.reverse_calendar(
                self.calendar, day_start[0], day_end[0], day_start[1], NO_CLOCK, 0.0, 0, options, ziwei)[0]),
            "search targets": (ziwei, lambda target_list: self.context.reverse_calendar(
                self.calendar, day_start[0], day_end[0], day_start[1], NO_CLOCK, 0.0, 0, DEFAULT_OPTIONS,
                target_list)[0]),
            "limit record": (record, lambda limits: self.chart_at((1990, 5, 17, 10, 30))._oracle_limits(limits)),
            "pillars": (jia_zi_facts()["solar_pillars"], lambda pillars: self.context.create_chart(
                jia_zi_facts(solar_pillars=pillars), *birth, 0).anchors()),
        }

    def test_a_claimed_length_is_not_taken_on_trust(self):
        for argument, (items, call) in self.entry_points().items():
            expected = call(list(items))
            self.assertTrue(expected)
            for claimed in CLAIMED_LENGTHS:
                for make in (lying_list, lying_sequence):
                    with self.subTest(argument, claimed=claimed, sequence=make.__name__):
                        self.assertEqual(call(make(items, claimed)), expected)

    def test_an_endless_sequence_is_refused_by_its_length(self):
        class Endless:
            """A sequence that claims six items and never ends."""
            def __getitem__(self, index):
                return 0

            def __len__(self):
                return 6

        messages = {"birth options": "six birth options required", "search options": "six birth options required",
                    "search targets": "invalid reverse request", "limit record": "invalid limit oracle record",
                    "pillars": "four pillars required"}
        for argument, (_, call) in self.entry_points().items():
            with self.subTest(argument):
                with self.assertRaisesRegex(ValueError, f"^{messages[argument]}$"):
                    call(Endless())

    def test_an_endless_iterable_of_pillars_is_refused_by_its_length(self):
        _, call = self.entry_points()["pillars"]
        reads = itertools.count(1)

        def item(value):
            if next(reads) > 1000:
                raise AssertionError("read on past what any call takes")
            return value

        with self.assertRaisesRegex(ValueError, "^four pillars required$"):
            call(map(item, itertools.repeat(0)))
