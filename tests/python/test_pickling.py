"""Pickle and copy: the base package's values round-trip through every protocol bit for bit, so
that results cross process pools, and a Python subclass of them pickles as a plain Python class of
the same members does; the chart module's classes refuse with TypeError."""

import concurrent.futures
import copy
import itertools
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


def slot_names(cls):
    """The slot names of a class and its bases, private ones mangled by the class that declares
    them, read from their __slots__: copyreg is not asked, so that nothing is worked out and kept
    in the class before the code under test reads it."""
    names = []
    for owner in cls.__mro__:
        declared = owner.__dict__.get("__slots__", ())
        for name in [declared] if isinstance(declared, str) else declared:
            if name in ("__dict__", "__weakref__"):
                continue
            private = name.startswith("__") and not name.endswith("__")
            names.append(f"_{owner.__name__.lstrip('_')}{name}" if private else name)
    return names


def state(value):
    """The set slots of every class of the value's type, a getter's error shown by its type, and
    the instance dict where it has one."""
    slots = {}
    for name in slot_names(type(value)):
        try:
            slots[name] = getattr(value, name)
        except AttributeError:
            pass
        except BaseException as error:  # the getters of some subclasses raise anything
            slots[name] = type(error)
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


class PlainBase:
    """A plain Python class standing for a bound one: no instance dict of its own, and arguments to
    rebuild it with, so that object.__reduce_ex__ gives the state of such an object."""
    __slots__ = ()

    def __getnewargs__(self):
        return ()


def importable(*classes):
    """Classes made afresh in a function, given names of this module that pickle finds them by;
    their __name__, which error messages and mangled slot names show, stays as written."""
    for cls in classes:
        cls.__qualname__ = f"{cls.__name__}_{next(CLASS_NUMBERS)}"
        globals()[cls.__qualname__] = cls
    return classes


CLASS_NUMBERS = itertools.count()


# Each kind of subclass, made afresh from a base and its constructor arguments, so that no class
# has its slot names worked out beforehand: the objects to pickle or copy, in that order.
def with_a_dict(base, arguments):
    class Labelled(base):
        pass
    importable(Labelled)
    value = Labelled(*arguments)
    value.label, value.zone = "noon", {"east": [8, -0.0]}
    return [value]


def with_private_inherited_slots(deeper_first):
    def make(base, arguments):
        class Slotted(base):
            __slots__ = ("label", "__hidden", "unset")

        class Deeper(Slotted):
            __slots__ = ("extra", "__private", "__dict__")
        importable(Slotted, Deeper)
        deeper, shallow = Deeper(*arguments), Slotted(*arguments)
        deeper.label, deeper._Slotted__hidden, deeper.extra, deeper._Deeper__private = "leap", [1], -0.0, "p"
        deeper.note = {"a": 1}
        shallow.label = "base"
        return [deeper, shallow] if deeper_first else [shallow, deeper]
    return make


def with_its_own_getstate(base, arguments):
    class Stateful(base):
        __slots__ = ("a", "received")

        def __getstate__(self):
            return {"made by": "__getstate__", "a": self.a}

        def __setstate__(self, received):
            self.received = received
    importable(Stateful)
    value = Stateful(*arguments)
    value.a = 1
    return [value]


def with_a_dict_property(base, arguments):
    class Masked(base):
        @property
        def __dict__(self):
            return {"not": "the instance dict"}
    importable(Masked)
    value = Masked(*arguments)
    value.real = 1
    return [value]


def with_a_slot_whose_getter_raises(error):
    def make(base, arguments):
        class Slotted(base):
            __slots__ = ("a", "b")

        class Raising(Slotted):
            @property
            def a(self):
                raise error("from the getter")
        importable(Slotted, Raising)
        value = Raising(*arguments)
        value.b = 2
        return [value]
    return make


def with_slot_names(names):
    """A subclass whose __slotnames__ is set beforehand, as `names` makes it for the class."""
    def make(base, arguments):
        class Named(base):
            __slots__ = ("a", "b")

            @property
            def grows(self):
                type(self).__slotnames__.append("b")
                return 3
        importable(Named)
        Named.__slotnames__ = names()
        value = Named(*arguments)
        value.a, value.b = 1, 2
        return [value]
    return make


SUBCLASS_KINDS = {
    "a dict": with_a_dict,
    "private and inherited slots, the deeper class first": with_private_inherited_slots(deeper_first=True),
    "private and inherited slots, the base class first": with_private_inherited_slots(deeper_first=False),
    "its own __getstate__ and __setstate__": with_its_own_getstate,
    "a __dict__ property": with_a_dict_property,
    "a slot getter raising AttributeError": with_a_slot_whose_getter_raises(AttributeError),
    "a slot getter raising ValueError": with_a_slot_whose_getter_raises(ValueError),
    "a slot getter raising MemoryError": with_a_slot_whose_getter_raises(MemoryError),
    "a slot getter raising KeyboardInterrupt": with_a_slot_whose_getter_raises(KeyboardInterrupt),
    "__slotnames__ None": with_slot_names(lambda: None),
    "__slotnames__ a tuple": with_slot_names(lambda: ("a", "b")),
    "__slotnames__ a generator": with_slot_names(lambda: (name for name in ("a", "b"))),
    "__slotnames__ with a name that is no str": with_slot_names(lambda: ["a", 5]),
    "__slotnames__ growing while it is read": with_slot_names(lambda: ["a", "grows", "b"]),
}
OPERATIONS = {**{f"pickle protocol {protocol}": (lambda value, p=protocol: pickle.loads(pickle.dumps(value, p)))
                 for protocol in range(2, pickle.HIGHEST_PROTOCOL + 1)},
              "copy": copy.copy, "deepcopy": copy.deepcopy,
              "the state __reduce_ex__ gives": lambda value: ("state", reduced_state(value))}
BOUND_CLASSES = {SplitJulianDate: (2451545, -0.0), CalendarDateTime: (1957, 3, 1, 13, 0, 0.5),
                 ChineseCalendar: (-300,)}


def reduced_state(value):
    reduced = value.__reduce_ex__(2)
    return reduced[2] if len(reduced) > 2 else None


def outcome(operation, value):
    """What an operation gives: the state of the object it makes, or the error it raises."""
    try:
        result = operation(value)
    except BaseException as error:  # KeyboardInterrupt is one of the cases
        return type(error), str(error)
    if isinstance(result, tuple):
        return result
    return type(result).__name__, state(result)


class SubclassStateTest(unittest.TestCase):

    def test_a_subclass_pickles_and_copies_as_a_plain_python_class_of_the_same_members(self):
        for (bound, arguments), (kind, make), (way, operation) in itertools.product(
                BOUND_CLASSES.items(), SUBCLASS_KINDS.items(), OPERATIONS.items()):
            with self.subTest(bound=bound.__name__, kind=kind, way=way):
                values, plain_values = make(bound, arguments), make(PlainBase, ())
                for value, plain in zip(values, plain_values):
                    self.assertEqual(outcome(operation, value), outcome(operation, plain))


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
