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


# What each call says of an argument whose length it does not take.
LENGTH_REFUSALS = {"birth options": "six birth options required",
                   "search options": "six birth options required",
                   "search targets": "invalid reverse request",
                   "limit record": "invalid limit oracle record",
                   "pillars": "four pillars required"}


class Rewriting:
    """An int-like item whose conversion changes the list holding it: rewrite(item) runs each
    time it is read, and more than 1000 reads fail the test (no call reads that many)."""

    def __init__(self, value, holder, rewrite):
        self.value, self.holder, self.rewrite, self.reads = value, holder, rewrite, 0

    def __index__(self):
        self.reads += 1
        if self.reads > 1000:
            raise AssertionError("read on past what any call takes")
        self.rewrite(self)
        return self.value


def rewriting_list(items, position, rewrite):
    """A plain list of items whose item at position, when read, calls rewrite(item)."""
    holder = list(items)
    holder[position] = Rewriting(holder[position], holder, rewrite)
    return holder


def iterating_otherwise(kind, items):
    """A list or tuple subclass holding items whose own __iter__ and __len__ tell of others."""
    class OtherItems(kind):
        def __iter__(self):
            return iter([99] * len(items))

        def __len__(self):
            return len(items)
    return OtherItems(items)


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

        for argument, (_, call) in self.entry_points().items():
            with self.subTest(argument):
                with self.assertRaisesRegex(ValueError, f"^{LENGTH_REFUSALS[argument]}$"):
                    call(Endless())

    def test_a_list_changed_while_it_is_read_is_read_as_it_stands(self):
        # An item read first clears the list: a reader that kept the first length would read
        # the freed items. An item read each time appends another: only the cap ends the read.
        def clear(item):
            item.holder.clear()

        def append(item):
            item.holder.append(item)

        for argument, (items, call) in self.entry_points().items():
            for position, rewrite in [(0, clear), (1, clear), (len(items) - 1, append)]:
                with self.subTest(argument, position=position, rewrite=rewrite.__name__):
                    with self.assertRaisesRegex(ValueError, f"^{LENGTH_REFUSALS[argument]}$"):
                        call(rewriting_list(items, position, rewrite))

    def test_a_list_or_tuple_is_read_by_its_items_not_its_own_iteration(self):
        for argument, (items, call) in self.entry_points().items():
            expected = call(list(items))
            for kind in (list, tuple):
                with self.subTest(argument, kind=kind.__name__):
                    self.assertEqual(call(iterating_otherwise(kind, items)), expected)

    def test_an_endless_iterable_of_pillars_is_refused_by_its_length(self):
        _, call = self.entry_points()["pillars"]
        reads = itertools.count(1)

        def item(value):
            if next(reads) > 1000:
                raise AssertionError("read on past what any call takes")
            return value

        with self.assertRaisesRegex(ValueError, "^four pillars required$"):
            call(map(item, itertools.repeat(0)))
