"""Pickle and copy: the base package's values round-trip through every protocol bit for bit, so
that results cross process pools; the chart module's classes refuse with TypeError."""

import concurrent.futures
import copy
import copyreg
import pickle
import struct
import unittest

import _ziwei_native as native
import morvek
import morvek.errors
from catalog_fixtures import MINIMAL_PROFILE, STANDARD_PROFILE, context_of
from morvek import CalendarDateTime, ChineseCalendar, SplitJulianDate
from test_casting import FROM_NUMBER, NO_BUREAU

PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)


def round_trips():
    """Every way a value leaves and comes back: each pickle protocol, copy and deepcopy."""
    ways = {f"pickle protocol {protocol}": (lambda value, p=protocol: pickle.loads(pickle.dumps(value, p)))
            for protocol in PROTOCOLS}
    ways.update({"copy": copy.copy, "deepcopy": copy.deepcopy})
    return ways


def fields(value):
    """The fields of a value type with each float as its bits, so that -0.0 differs from 0.0."""
    names = ["day", "fraction"] if isinstance(value, SplitJulianDate) else \
        ["year", "month", "day", "hour", "minute", "second"]
    return [struct.pack("<d", getattr(value, name)) if isinstance(getattr(value, name), float)
            else getattr(value, name) for name in names]


class Labelled(SplitJulianDate):
    """A subclass whose objects carry an attribute of their own."""


class Slotted(CalendarDateTime):
    """A subclass with slots and no instance dict; one name is private, so it is mangled."""
    __slots__ = ("label", "__hidden", "unset")


class SlottedDeeper(Slotted):
    """Slots at two levels, and an instance dict among them."""
    __slots__ = ("extra", "__dict__")


class LabelledCalendar(ChineseCalendar):
    """A calendar subclass with an instance dict."""


class SlottedCalendar(ChineseCalendar):
    __slots__ = ("label",)


def state(value):
    """The set slots of every class of the value's type, and the instance dict where it has one."""
    slots = {name: getattr(value, name) for name in copyreg._slotnames(type(value))
             if hasattr(value, name)}
    return slots, getattr(value, "__dict__", None)


VALUES = [
    SplitJulianDate(2451545, 0.5), SplitJulianDate(1, -0.0), SplitJulianDate(-2**63, 0.2499999999999999),
    SplitJulianDate(2**63 - 1, 5e-324), SplitJulianDate(0, -1.5),
    CalendarDateTime(1957, 3, 1, 13, 0, 0.0), CalendarDateTime(2024, 2, 29, 23, 59, 59.99999999999999),
    CalendarDateTime(-2**31, 2**31 - 1, 0, -1, 99, -0.0), CalendarDateTime(1800, 1, 1, second=1e-300),
]


class ValueTypesTest(unittest.TestCase):

    def test_values_round_trip_bit_for_bit(self):
        for value in VALUES:
            for way, round_trip in round_trips().items():
                with self.subTest(value=value, way=way):
                    back = round_trip(value)
                    self.assertIsNot(back, value)
                    self.assertIs(type(back), type(value))
                    self.assertEqual(back, value)
                    self.assertEqual(repr(back), repr(value))
                    self.assertEqual(fields(back), fields(value))

    def test_a_subclass_keeps_its_class_slots_and_attributes(self):
        def made(cls, arguments, **attributes):
            value = cls(*arguments)
            for name, attribute in attributes.items():
                setattr(value, name, attribute)
            return value

        values = [
            made(Labelled, (2451545, -0.0), label="noon"),
            made(Slotted, (1957, 3, 1, 13), label="spring", _Slotted__hidden=[1, 2]),
            made(SlottedDeeper, (2024, 2, 29), label="leap", extra=-0.0, note={"a": 1}),
            made(SlottedDeeper, (2024, 2, 29), extra=None),
            made(LabelledCalendar, (345,), label="Kathmandu", zone=SplitJulianDate(1, 0.5)),
            made(SlottedCalendar, (-300,), label="New York"),
        ]
        for value in values:
            for way, round_trip in round_trips().items():
                with self.subTest(type=type(value).__name__, state=state(value), way=way):
                    back = round_trip(value)
                    self.assertIs(type(back), type(value))
                    self.assertEqual(state(back), state(value))
                    self.assertFalse(hasattr(back, "unset"))
                    if isinstance(value, ChineseCalendar):
                        self.assertEqual(back.utc_offset_minutes, value.utc_offset_minutes)
                    else:
                        self.assertEqual(fields(back), fields(value))

    def test_a_calendar_comes_back_with_its_offset(self):
        local = CalendarDateTime(1957, 3, 1, 13, 0)
        for minutes in (-300, 0, 345, 480):
            calendar = ChineseCalendar(minutes)
            for way, round_trip in round_trips().items():
                with self.subTest(minutes=minutes, way=way):
                    back = round_trip(calendar)
                    self.assertIs(type(back), ChineseCalendar)
                    self.assertEqual(back.utc_offset_minutes, minutes)
                    self.assertEqual(fields(back.to_instant(local)), fields(calendar.to_instant(local)))

    def test_an_error_carrying_values_round_trips(self):
        error = morvek.errors.MorvekEphemerisError("Ziwei create chart", -1002, "NAME", "outside", 10)
        error.instant = SplitJulianDate(2451545, -0.0)
        error.local = CalendarDateTime(2200, 12, 31, 23, 30)
        for way, round_trip in round_trips().items():
            with self.subTest(way=way):
                back = round_trip(error)
                self.assertIs(type(back), type(error))
                self.assertEqual((fields(back.instant), fields(back.local)),
                                 (fields(error.instant), fields(error.local)))


class ChartModuleClassesTest(unittest.TestCase):

    def test_catalogs_contexts_and_charts_do_not_pickle(self):
        catalog = native.NativeZiweiDataCatalog(MINIMAL_PROFILE)
        context = native.NativeZiweiContext(catalog._core_context_capsule(), {})
        local = CalendarDateTime(1990, 5, 17, 10, 30)
        calendar = ChineseCalendar(480)
        chart, _ = context.create_chart_calendar(calendar, calendar.to_instant(local), local, -1, 0.0, 0,
                                                 [0, 2, 0, 1, 1, 1])
        objects = [catalog, context, chart, context.casting(FROM_NUMBER, 225557, 0, 0, NO_BUREAU)]
        for value in objects:
            for way, round_trip in round_trips().items():
                with self.subTest(type(value).__name__, way=way):
                    with self.assertRaisesRegex(TypeError, f"^cannot pickle '_ziwei_native.{type(value).__name__}'"):
                        round_trip(value)
        self.assertEqual(context.find_star("ziwei"), 0)  # still works

    def test_an_error_carrying_a_context_is_refused_cleanly(self):
        error = morvek.errors.MorvekCoreError("op", -1, "NAME", "message", 1)
        error.context = context_of(MINIMAL_PROFILE)
        for protocol in PROTOCOLS:
            with self.subTest(protocol=protocol):
                with self.assertRaises(TypeError):
                    pickle.dumps(error, protocol)


SEARCH = dict(offset=-300, start=(1956, 3, 2), end=(1956, 4, 2), targets=[-1, -1, -1, -1, 3, -1, -1, -1, -1],
              options=[0, 0, 1, 0, 1, 0])


def reverse_search(offset, start, end, targets, options):
    """A reverse search of the standard catalog without a clock; runs in the parent and in a worker."""
    calendar = ChineseCalendar(offset)
    local_start = CalendarDateTime(*start)
    context = context_of(STANDARD_PROFILE)
    matches, _ = context.reverse_calendar(calendar, calendar.to_instant(local_start),
                                          calendar.to_instant(CalendarDateTime(*end)), local_start, -1, 0.0, 0,
                                          options, targets)
    return matches


class ProcessPoolTest(unittest.TestCase):

    def test_a_worker_returns_the_matches_of_a_reverse_search(self):
        expected = reverse_search(**SEARCH)
        self.assertGreater(len(expected), 20)
        with concurrent.futures.ProcessPoolExecutor(max_workers=1) as pool:
            matches = pool.submit(reverse_search, **SEARCH).result(timeout=120)
        self.assertEqual(matches, expected)
        self.assertEqual([[fields(match[0]), fields(match[1]), match[2:]] for match in matches],
                         [[fields(match[0]), fields(match[1]), match[2:]] for match in expected])


if __name__ == "__main__":
    unittest.main()
