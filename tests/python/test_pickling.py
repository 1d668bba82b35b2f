"""Pickle and copy: the base package's values round-trip through every protocol bit for bit, so
that results cross process pools, and a Python subclass of them pickles as a plain Python class of
the same members does; the chart module's classes refuse with TypeError."""

import ast
import concurrent.futures
import copy
import gc
import itertools
import os
import pickle
import struct
import unittest

import _ziwei_native as native
import morvek
import morvek.errors
from catalog_fixtures import MINIMAL_PROFILE, STANDARD_PROFILE, context_of
from support import debug_allocator, run_python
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
    """A plain Python class standing for a bound one: no instance dict of its own, constructor
    arguments that it takes and ignores, and arguments to rebuild it with, so that
    object.__reduce_ex__ gives the state of such an object."""
    __slots__ = ()

    def __init__(self, *arguments):
        pass

    def __getnewargs__(self):
        return ()


def importable(*classes):
    """Classes made afresh in a function, given names of this module that pickle finds them and
    their __new__ by; their __name__, which error messages and mangled slot names show, stays as
    written."""
    for cls in classes:
        cls.__qualname__ = f"{cls.__name__}_{next(CLASS_NUMBERS)}"
        globals()[cls.__qualname__] = cls
        if "__new__" in vars(cls):  # protocols 2 and 3 pickle it for keyword arguments of __new__
            cls.__new__.__qualname__ = f"{cls.__qualname__}.__new__"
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


def with_an_init_of_other_arguments(base, arguments):
    class Zone(base):
        def __init__(self, name, *bound_arguments):
            super().__init__(*bound_arguments)
            self.name = name
    importable(Zone)
    return [Zone("New York", *arguments)]


def with_a_converting_init(base, arguments):
    """An __init__ that takes one off the first constructor argument: a rebuild that ran it would
    drift by one at each copy."""
    class Converting(base):
        def __init__(self, first=1, *rest):
            super().__init__(first - 1, *rest)
    importable(Converting)
    return [Converting(*arguments)]


def with_an_attribute_of_init_deleted(base, arguments):
    class Flagged(base):
        def __init__(self, *bound_arguments):
            super().__init__(*bound_arguments)
            self.flag, self.kept = "set by __init__", 1
    importable(Flagged)
    value = Flagged(*arguments)
    del value.flag
    return [value]


def with_new_arguments(method, result):
    """A subclass whose __new__ notes what it is given, and whose `method` (__getnewargs__ or
    __getnewargs_ex__) gives `result`; the note the constructor made is deleted."""
    def make(base, arguments):
        class Noting(base):
            def __new__(cls, *args, **kwargs):
                made = super().__new__(cls)
                made.given = (args, kwargs)
                return made
        setattr(Noting, method, lambda self: result() if callable(result) else result)
        importable(Noting)
        value = Noting(*arguments)
        del value.given
        return [value]
    return make


class ReadsOtherwise(tuple):
    """A tuple whose iterator gives other items than it holds: Python takes the items of __new__
    arguments."""

    def __iter__(self):
        return iter(("iterated",))


def failing_new_arguments():
    raise ValueError("from __getnewargs__")


class Colliding:
    """A class dict key that collides with "__slotnames__" and fails to compare the first time, so
    that an error cleared there would pass unseen."""

    def __init__(self):
        self.compared = False

    def __hash__(self):
        return hash("__slotnames__")

    def __eq__(self, other):
        if self.compared:
            return False
        self.compared = True
        raise ValueError("compared with " + repr(other))


def with_a_class_dict_key_that_fails_to_compare(base, arguments):
    keyed = type("Keyed", (base,), {Colliding(): 1})
    importable(keyed)
    return [keyed(*arguments)]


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
    "an __init__ of other arguments": with_an_init_of_other_arguments,
    "a converting __init__": with_a_converting_init,
    "an attribute of __init__ deleted": with_an_attribute_of_init_deleted,
    "__getnewargs__": with_new_arguments("__getnewargs__", ("rebuilt", -0.0)),
    "__getnewargs_ex__": with_new_arguments("__getnewargs_ex__", (("rebuilt",), {"zone": 8})),
    "__getnewargs_ex__ with no keywords": with_new_arguments("__getnewargs_ex__", (("rebuilt",), {})),
    "__getnewargs_ex__ of a tuple subclass": with_new_arguments(
        "__getnewargs_ex__", (type("Arguments", (tuple,), {})(("rebuilt",)), {})),
    "__getnewargs__ of a tuple that iterates otherwise": with_new_arguments(
        "__getnewargs__", ReadsOtherwise(("rebuilt", -0.0))),
    "__getnewargs__ giving a list": with_new_arguments("__getnewargs__", ["rebuilt"]),
    "__getnewargs__ raising": with_new_arguments("__getnewargs__", failing_new_arguments),
    "__getnewargs_ex__ giving a list": with_new_arguments("__getnewargs_ex__", [(), {}]),
    "__getnewargs_ex__ giving three items": with_new_arguments("__getnewargs_ex__", ((), {}, None)),
    "__getnewargs_ex__ giving a list of arguments": with_new_arguments("__getnewargs_ex__", ([], {})),
    "__getnewargs_ex__ giving a list of keywords": with_new_arguments("__getnewargs_ex__", ((), [])),
    "a class dict key that fails to compare": with_a_class_dict_key_that_fails_to_compare,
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
    """What an operation gives: the state of the object it makes, or the error it raises; with the
    object, its value as the bound class holds it."""
    try:
        result = operation(value)
    except BaseException as error:  # KeyboardInterrupt is one of the cases
        return (type(error), str(error)), None
    if isinstance(result, tuple):
        return result, None
    return (type(result).__name__, state(result)), result


def bound_value(value):
    return value.utc_offset_minutes if isinstance(value, ChineseCalendar) else fields(value)


class SubclassStateTest(unittest.TestCase):

    def test_a_subclass_pickles_and_copies_as_a_plain_python_class_of_the_same_members(self):
        for (bound, arguments), (kind, make), (way, operation) in itertools.product(
                BOUND_CLASSES.items(), SUBCLASS_KINDS.items(), OPERATIONS.items()):
            with self.subTest(bound=bound.__name__, kind=kind, way=way):
                values, plain_values = make(bound, arguments), make(PlainBase, ())
                for value, plain in zip(values, plain_values):
                    (made, rebuilt), (plain_made, _) = outcome(operation, value), outcome(operation, plain)
                    self.assertEqual(made, plain_made)
                    if rebuilt is not None:
                        self.assertEqual(bound_value(rebuilt), bound_value(value))


class FalseState:
    def __bool__(self):
        raise ValueError("no truth")


def with_a_state_of(given):
    """A subclass whose __getstate__ gives `given` and whose __setstate__ notes what it receives."""
    def make(base, arguments):
        class Stated(base):
            def __getstate__(self):
                return given

            def __setstate__(self, received):
                self.__dict__["received"] = received
        importable(Stated)
        return [Stated(*arguments)]
    return make


EARLY_KINDS = {
    **{f"a state of {given!r}": with_a_state_of(given) for given in ({}, 0, (), False, "", None, [0])},
    "a state whose truth fails": with_a_state_of(FalseState()),
    "a dict": with_a_dict,
    "__getnewargs__": with_new_arguments("__getnewargs__", ("rebuilt", -0.0)),
}


class EarlyProtocolsTest(unittest.TestCase):
    """Protocols 0 and 1 rebuild as copyreg does: no __new__ arguments, and no state when it is
    false."""

    def test_as_a_plain_python_class_of_the_same_members(self):
        for (bound, arguments), (kind, make), protocol in itertools.product(
                BOUND_CLASSES.items(), EARLY_KINDS.items(), (0, 1)):
            with self.subTest(bound=bound.__name__, kind=kind, protocol=protocol):
                def operation(value):
                    return pickle.loads(pickle.dumps(value, protocol))
                (value,), (plain,) = make(bound, arguments), make(PlainBase, ())
                (made, rebuilt), (plain_made, _) = outcome(operation, value), outcome(operation, plain)
                self.assertEqual(made, plain_made)
                if rebuilt is not None:
                    self.assertEqual(bound_value(rebuilt), bound_value(value))

    def test_a_slotted_subclass_pickles_there_too(self):
        value = with_private_inherited_slots(deeper_first=True)(SplitJulianDate, (2451545, -0.0))[0]
        for protocol in (0, 1):
            with self.subTest(protocol=protocol):
                back = pickle.loads(pickle.dumps(value, protocol))
                self.assertEqual((state(back), fields(back)), (state(value), fields(value)))


class Bare(SplitJulianDate.__mro__[1]):
    """A class of the bound classes' common base alone."""


class ReducesTo:
    """Pickles as whatever `__reduce__` result it is given."""

    def __init__(self, *reduced):
        self.reduced = reduced

    def __reduce__(self):
        return self.reduced


class Labelled2(SplitJulianDate):
    pass


class Foreign(SplitJulianDate):
    def __new__(cls, *args):
        return object()


class RebuildTest(unittest.TestCase):

    def test_a_bound_object_itself_pickles_as_a_call_of_its_class(self):
        for value, arguments in [(SplitJulianDate(2451545, -0.0), (2451545, -0.0)),
                                 (CalendarDateTime(1957, 3, 1, 13, 0, 0.5), (1957, 3, 1, 13, 0, 0.5)),
                                 (ChineseCalendar(-300), (-300,))]:
            for protocol in PROTOCOLS:
                with self.subTest(type(value).__name__, protocol=protocol):
                    self.assertEqual(pickle.dumps(value, protocol),
                                     pickle.dumps(ReducesTo(type(value), arguments), protocol))

    def test_a_stream_that_calls_the_subclass_still_loads(self):
        # What a subclass object pickled to before it was rebuilt without its __init__.
        for protocol in PROTOCOLS:
            with self.subTest(protocol=protocol):
                stream = pickle.dumps(ReducesTo(Labelled2, (2451545, 0.5), {"label": "noon"}), protocol)
                back = pickle.loads(stream)
                self.assertEqual((type(back), fields(back), back.label),
                                 (Labelled2, fields(SplitJulianDate(2451545, 0.5)), "noon"))

    def test_a_stream_that_rebuilds_what_it_should_not_is_refused(self):
        rebuild = morvek._native._rebuild_subclass
        refusals = {
            "no class": ((5, ()), "^_rebuild_subclass\\(\\) argument 1 must be type, not int$"),
            "a class of no bound class": ((int, ()), "^cannot rebuild a 'int' object: its class must derive"
                                                     " from one bound class$"),
            "a class of the common base alone": ((Bare, (), ()), "^cannot rebuild a 'Bare' object: its class"
                                                                 " must derive from one bound class$"),
            "a chart class": ((native.NativeZiweiChart, ()), "No constructor defined!$"),
            "arguments the bound class does not take": ((Labelled2, ("day",)), "incompatible constructor"),
            "a __new__ giving another object": ((Foreign, (1, 0.5), ()), "invalid or missing `self`"),
        }
        for kind, (arguments, message) in refusals.items():
            for protocol in PROTOCOLS:
                with self.subTest(kind, protocol=protocol):
                    stream = pickle.dumps(ReducesTo(rebuild, arguments), protocol)
                    with self.assertRaisesRegex(TypeError, message):
                        pickle.loads(stream)


class Survivor(SplitJulianDate):
    """Where the routes below move an object, so that its first class, which only it held, is freed."""
    __slots__ = ("b",)


MOVING = {"object": None, "collection": "explicit"}


def move_away():
    """Moves the object, then collects, or works as ordinary code does, whose allocations start
    collections when the thresholds are low."""
    if MOVING["object"] is not None:
        MOVING["object"].__class__ = Survivor
        MOVING["object"] = None
        if MOVING["collection"] == "explicit":
            gc.collect()
        else:
            [[] for _ in range(100)]


class SlotsMoving:
    """A __slots__ whose iteration, which copyreg._slotnames makes, moves the object."""

    def __iter__(self):
        move_away()
        return iter(("b",))


class KeyMoving:
    """A class dict key that moves the object when it is compared with "__slotnames__"."""

    def __hash__(self):
        return hash("__slotnames__")

    def __eq__(self, other):
        move_away()
        return False


def getattr_moving(self, name):
    if name == "__getstate__":
        move_away()
    raise AttributeError(name)


# Each route runs Python code during a reduce that moves the object to Survivor, so that its first
# class can be freed. The class a reduce holds is the object's when it was taken: after
# __getnewargs__ has run, before the state is read.
FREEING_ROUTES = {
    "__getnewargs__": ({"__getnewargs__": lambda self: move_away() or ()}, "Survivor"),
    "__getstate__": ({"__getstate__": lambda self: move_away() or (None, {"b": 1})}, "Doomed"),
    "__getattr__": ({"__getattr__": getattr_moving}, "Doomed"),
    "a slot getter": ({"c": property(lambda self: move_away() or 3, lambda self, value: None),
                       "__slotnames__": ["c"]}, "Doomed"),
    "copyreg._slotnames": ({"__slots__": SlotsMoving()}, "Doomed"),
    "the search for __slotnames__": ({KeyMoving(): 1}, "Doomed"),
}
FREEING_WAYS = {
    "__reduce_ex__(2)": lambda value: value.__reduce_ex__(2)[1][0].__name__,
    "__reduce_ex__(0)": lambda value: value.__reduce_ex__(0)[1][0].__name__,
    "copy": lambda value: type(copy.copy(value)).__name__,
    "pickle.dumps": lambda value: pickle.dumps(value, 2) and "pickled",
}
COLLECTIONS = ("explicit", "automatic")


def outcome_of_freeing_route(route, way, collection):
    automatic = collection == "automatic"
    if automatic:
        # The objects made so far are set aside, so that the oldest generation, where the class
        # may be by the time it is freed, is collected about as often as the others.
        gc.freeze()
        gc.collect()
    value = type("Doomed", (SplitJulianDate,), {"__slots__": ("b",), **FREEING_ROUTES[route][0]})(2451545, 0.5)
    MOVING.update(object=value, collection=collection)
    thresholds = gc.get_threshold()
    if automatic:
        gc.set_threshold(1, 1, 1)  # every allocation collects
    try:
        return FREEING_WAYS[way](value)
    except pickle.PicklingError:  # the first class is not importable
        return "not pickled"
    finally:
        gc.set_threshold(*thresholds)
        gc.unfreeze()


def outcomes_of_freeing_routes():
    """What each way gives for each route; run where freed memory is overwritten at once."""
    return {case: outcome_of_freeing_route(*case)
            for case in itertools.product(FREEING_ROUTES, FREEING_WAYS, COLLECTIONS)}


class FreedClassTest(unittest.TestCase):

    def test_a_class_freed_during_a_reduce_is_never_read(self):
        result = run_python("import test_pickling; print(test_pickling.outcomes_of_freeing_routes())",
                            [os.path.dirname(os.path.abspath(__file__))], variables=debug_allocator())
        self.assertEqual(result.returncode, 0, result.stderr)
        outcomes = ast.literal_eval(result.stdout)
        for route, (_, held) in FREEING_ROUTES.items():
            # Protocols 0 and 1 take the class before any Python code runs.
            expected = {"__reduce_ex__(2)": held, "__reduce_ex__(0)": "Doomed", "copy": held,
                        "pickle.dumps": "pickled" if held == "Survivor" else "not pickled"}
            for (way, shown), collection in itertools.product(expected.items(), COLLECTIONS):
                with self.subTest(route, way=way, collection=collection):
                    self.assertEqual(outcomes[route, way, collection], shown)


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
