"""Mixing the values of two bound classes of either module: setting __class__ to a class of another
bound class is refused in CPython's own words and the object stays whole, by assignment, setattr,
object's own descriptor or a pickle's state; so are a class of two bound classes, bases of another
bound class and an mro() that lists one. What CPython allows between classes of one bound class stays
allowed."""

import copy
import pickle
import unittest

import _ziwei_native as native
import morvek
from morvek import CalendarDateTime, ChineseCalendar, SplitJulianDate
from test_foreign_self import MEMBERS

# A read of each class that goes through the object's C++ value.
VALUE_READS = {
    SplitJulianDate: repr,
    CalendarDateTime: repr,
    ChineseCalendar: lambda calendar: calendar.utc_offset_minutes,
    native.NativeZiweiDataCatalog: lambda catalog: catalog.generation,
    native.NativeZiweiContext: lambda context: (context.star_count, context.find_star("ziwei")),
    native.NativeZiweiChart: lambda chart: (chart.summary(), chart.anchors()),
    native.NativeCastingChart: lambda chart: chart.summary(),
}
BOUND_CLASSES = list(VALUE_READS)


def assign(value, cls):
    value.__class__ = cls


WAYS = {
    "assignment": assign,
    "setattr": lambda value, cls: setattr(value, "__class__", cls),
    "object.__setattr__": lambda value, cls: object.__setattr__(value, "__class__", cls),
    "object's descriptor": lambda value, cls: object.__dict__["__class__"].__set__(value, cls),
}


def make(cls):
    return MEMBERS[cls][0]()


def tp_name(cls):
    """The name CPython's messages give a class: a bound class's with its module."""
    return f"{cls.__module__}.{cls.__qualname__}" if cls in BOUND_CLASSES else cls.__name__


def layout_refusal(new, old, differs="object layout"):
    return f"^__class__ assignment: '{tp_name(new)}' {differs} differs from '{tp_name(old)}'$"


class ClassSwapTest(unittest.TestCase):

    def assert_refused_and_whole(self, value, cls, way, differs="object layout"):
        read = VALUE_READS[[bound for bound in BOUND_CLASSES if isinstance(value, bound)][0]]
        old_class, before = type(value), read(value)
        with self.assertRaisesRegex(TypeError, layout_refusal(cls, old_class, differs)):
            WAYS[way](value, cls)
        self.assertIs(type(value), old_class)
        self.assertIs(value.__class__, old_class)
        self.assertEqual(read(value), before)

    def test_no_object_takes_the_class_of_another_bound_class(self):
        for old in BOUND_CLASSES:
            for new in BOUND_CLASSES:
                if new is old:
                    continue
                for way in WAYS:
                    with self.subTest(old=old.__name__, new=new.__name__, way=way):
                        self.assert_refused_and_whole(make(old), new, way)

    def test_nor_a_python_class_of_another_bound_class_or_of_none(self):
        common_base = SplitJulianDate.__mro__[1]

        class Instant(SplitJulianDate):
            pass

        class Civil(CalendarDateTime):
            pass

        class Bare(common_base):
            pass

        # CPython names the deallocator first where an object of a bound class itself is moved.
        cases = [(SplitJulianDate(2451545, 0.5), Civil, "deallocator"),
                 (Instant(2451545, 0.5), Civil, "object layout"),
                 (Instant(2451545, 0.5), Bare, "object layout"),
                 (make(native.NativeZiweiContext), Bare, "deallocator"),
                 (ChineseCalendar(-300), Instant, "deallocator")]
        for value, cls, differs in cases:
            for way in WAYS:
                with self.subTest(type(value).__name__, to=cls.__name__, way=way):
                    self.assert_refused_and_whole(value, cls, way, differs)

    def test_classes_of_one_bound_class_swap_as_cpython_allows(self):
        class First(SplitJulianDate):
            pass

        class Second(SplitJulianDate):
            pass

        class Slotted(SplitJulianDate):
            __slots__ = ("a",)

        value = First(2451545, 0.5)
        value.__class__ = Second
        self.assertIs(type(value), Second)
        self.assertIs(value.__class__, Second)
        self.assertIsInstance(value, SplitJulianDate)
        self.assertEqual(value, SplitJulianDate(2451545, 0.5))
        self.assertIs(type(copy.copy(value)), Second)
        value.__class__ = First
        self.assertIs(type(value), First)
        # CPython's own refusals and messages, unchanged.
        refusals = [(Slotted, "^__class__ assignment: 'Slotted' object layout differs from 'First'$"),
                    (SplitJulianDate, "^__class__ assignment: 'morvek._native.SplitJulianDate' deallocator differs"
                                      " from 'First'$"),
                    (int, "^__class__ assignment only supported for mutable types or ModuleType subclasses$"),
                    (5, "^__class__ must be set to a class, not 'int' object$")]
        for cls, message in refusals:
            with self.subTest(to=repr(cls)):
                with self.assertRaisesRegex(TypeError, message):
                    value.__class__ = cls
                self.assertIs(type(value), First)
        with self.assertRaisesRegex(TypeError, "^can't delete __class__ attribute$"):
            del value.__class__

    def test_no_class_holds_two_bound_classes(self):
        class Instant(SplitJulianDate):
            pass

        class Catalog(native.NativeZiweiDataCatalog):
            pass

        class Listing(type(SplitJulianDate)):
            def mro(cls):
                return [cls, SplitJulianDate, CalendarDateTime] + list(SplitJulianDate.__mro__[1:])

        def derive(*bases):
            return lambda: type("Both", bases, {})

        conflict = "^multiple bases have instance lay-out conflict$"
        attempts = {
            "two value types": (derive(SplitJulianDate, CalendarDateTime), conflict),
            "a calendar and a subclass of a value type": (derive(ChineseCalendar, Instant), conflict),
            "a catalog and a context": (derive(native.NativeZiweiDataCatalog, native.NativeZiweiContext),
                                        conflict),
            "the two charts": (derive(native.NativeZiweiChart, native.NativeCastingChart), conflict),
            "bases of another bound class": (
                lambda: setattr(Instant, "__bases__", (CalendarDateTime,)),
                "^__bases__ assignment: 'morvek._native.CalendarDateTime' object layout differs from"
                " 'morvek._native.SplitJulianDate'$"),
            "the same through type's descriptor": (
                lambda: type.__dict__["__bases__"].__set__(Catalog, (native.NativeZiweiContext,)),
                "^__bases__ assignment: '_ziwei_native.NativeZiweiContext' object layout differs from"
                " '_ziwei_native.NativeZiweiDataCatalog'$"),
            "a bound class given another's bases": (
                lambda: setattr(SplitJulianDate, "__bases__", (CalendarDateTime,)),
                "^__bases__ assignment: 'morvek._native.CalendarDateTime' object layout differs from"
                " 'pybind11_object'$"),
            "an mro() that lists another bound class": (
                lambda: Listing("Listed", (SplitJulianDate,), {}),
                r"^mro\(\) returned base with unsuitable layout \('morvek._native.CalendarDateTime'\)$"),
        }
        for name, (attempt, message) in attempts.items():
            with self.subTest(name):
                with self.assertRaisesRegex(TypeError, message):
                    attempt()
        self.assertEqual(Instant.__mro__[1], SplitJulianDate)
        self.assertEqual(SplitJulianDate.__bases__, (SplitJulianDate.__mro__[1],))
        self.assertEqual(repr(Instant(2451545, 0.5)), repr(SplitJulianDate(2451545, 0.5)))

    def test_the_class_reads_as_before(self):
        for cls in BOUND_CLASSES:
            with self.subTest(cls.__name__):
                value = make(cls)
                self.assertIs(value.__class__, cls)
                self.assertIs(type(value), cls)
                self.assertIsInstance(value, cls)
        self.assertIs(SplitJulianDate.__class__, type(SplitJulianDate))


class Forged:
    """Pickles as an object of `made` whose state sets __class__ to `to` as a slot."""

    def __init__(self, to, made=SplitJulianDate):
        self.to, self.made = to, made

    def __reduce__(self):
        return self.made, (2451545, 0.5), (None, {"__class__": self.to})


class Instant(SplitJulianDate):
    pass


class Moment(SplitJulianDate):
    pass


class HostileStreamTest(unittest.TestCase):

    def test_a_state_that_sets_another_bound_class_is_refused_on_load(self):
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            for cls in (CalendarDateTime, ChineseCalendar, native.NativeZiweiContext):
                with self.subTest(protocol=protocol, to=cls.__name__):
                    stream = pickle.dumps(Forged(cls), protocol)
                    with self.assertRaisesRegex(TypeError, layout_refusal(cls, SplitJulianDate)):
                        pickle.loads(stream)

    def test_a_state_that_sets_a_class_of_the_same_bound_class_loads(self):
        back = pickle.loads(pickle.dumps(Forged(Moment, made=Instant)))
        self.assertIs(type(back), Moment)
        self.assertEqual(back, SplitJulianDate(2451545, 0.5))


if __name__ == "__main__":
    unittest.main()
