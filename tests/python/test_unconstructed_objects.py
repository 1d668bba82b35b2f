"""Objects of the chart module's four classes and of the base package's three whose C++ value was
never constructed, made by __new__ alone or by a subclass whose __init__ skips the base one: no
member runs on them, and neither module takes them as arguments."""

import copy
import gc
import textwrap
import unittest

import _ziwei_native as native
import morvek
from catalog_fixtures import MINIMAL_PROFILE, MINIMAL_STAR_COUNT
from test_casting import FROM_NUMBER, NO_BUREAU
from support import run_python
from test_natal_chart import jia_zi_facts


def birth():
    local = morvek.CalendarDateTime(1984, 2, 2, 0, 30)
    return morvek.ChineseCalendar(480).to_instant(local), local


# Properties, and methods without and with arguments.
CATALOG_MEMBERS = {
    "generation": lambda catalog: catalog.generation,
    "reload": lambda catalog: catalog.reload(),
    "_core_context_capsule": lambda catalog: catalog._core_context_capsule(),
}
CONTEXT_MEMBERS = {
    "generation": lambda context: context.generation,
    "star_count": lambda context: context.star_count,
    "find_star": lambda context: context.find_star("ziwei"),
    "star_metadata": lambda context: context.star_metadata(0),
    "casting": lambda context: context.casting(FROM_NUMBER, 225557, 0, 0, NO_BUREAU),
    "create_chart": lambda context: context.create_chart(jia_zi_facts(), *birth(), 0),
    "find_star through the class": lambda context: native.NativeZiweiContext.find_star(context, "ziwei"),
}
NOT_INITIALISED = r"^_ziwei_native\.{}\.__init__\(\) was not called$"
BASE_NOT_INITIALISED = r"^morvek\._native\.{}\.__init__\(\) was not called$"


def skipping_init(base):
    class SkipsInit(base):
        def __init__(self):
            pass

    return SkipsInit


class ChartClassTest(unittest.TestCase):

    def test_python_never_makes_a_chart_object(self):
        catalog = native.NativeZiweiDataCatalog(MINIMAL_PROFILE)
        context = native.NativeZiweiContext(catalog._core_context_capsule(), {})
        charts = [context.create_chart(jia_zi_facts(), *birth(), 0),
                  context.casting(FROM_NUMBER, 225557, 0, 0, NO_BUREAU)]
        for chart in charts:
            chart_class = type(chart)

            class Derived(chart_class):
                pass

            attempts = {
                "call": chart_class,
                "__new__": lambda: chart_class.__new__(chart_class),
                "subclass": Derived,
                "subclass __new__": lambda: Derived.__new__(Derived),
                "base class __new__": lambda: chart_class.__mro__[1].__new__(chart_class),
                "object.__new__": lambda: object.__new__(chart_class),
                "copy": lambda: copy.copy(chart),
            }
            for name, attempt in attempts.items():
                with self.subTest(chart_class.__name__, attempt=name):
                    with self.assertRaises(TypeError):
                        attempt()
            self.assertEqual(chart.summary(), type(chart).summary(chart))  # made by C++, it works


class ConstructedClassTest(unittest.TestCase):

    CASES = [(native.NativeZiweiDataCatalog, CATALOG_MEMBERS), (native.NativeZiweiContext, CONTEXT_MEMBERS)]

    def test_members_refuse_an_object_without_a_value(self):
        for bound_class, members in self.CASES:
            subclass = skipping_init(bound_class)
            bare_objects = {"__new__": bound_class.__new__(bound_class),
                            "subclass __new__": subclass.__new__(subclass)}
            for how, bare in bare_objects.items():
                for name, member in members.items():
                    with self.subTest(bound_class.__name__, how=how, member=name):
                        with self.assertRaisesRegex(TypeError, NOT_INITIALISED.format(bound_class.__name__)):
                            member(bare)

    def test_a_subclass_that_skips_init_is_refused_when_called(self):
        for bound_class, _ in self.CASES:
            with self.subTest(bound_class.__name__):
                with self.assertRaisesRegex(TypeError, r"__init__\(\) must be called when overriding __init__"):
                    skipping_init(bound_class)()

    def test_a_member_used_before_the_base_init_is_refused(self):
        class Early(native.NativeZiweiContext):
            def __init__(self, capsule):
                self.star_count_before = self.star_count
                super().__init__(capsule, {})

        catalog = native.NativeZiweiDataCatalog(MINIMAL_PROFILE)
        with self.assertRaisesRegex(TypeError, NOT_INITIALISED.format("NativeZiweiContext")):
            Early(catalog._core_context_capsule())

    def test_none_for_self_is_an_argument_mismatch(self):
        instant, local = birth()
        calls = {
            "find_star": lambda: native.NativeZiweiContext.find_star(None, "ziwei"),
            "casting": lambda: native.NativeZiweiContext.casting(None, FROM_NUMBER, 225557, 0, 0, NO_BUREAU),
            "create_chart_calendar": lambda: native.NativeZiweiContext.create_chart_calendar(
                None, morvek.ChineseCalendar(480), instant, local, -1, 0.0, 0, [0, 2, 0, 1, 1, 1]),
            "create_chart": lambda: native.NativeZiweiContext.create_chart(None, jia_zi_facts(), instant, local, 0),
        }
        for name, call in calls.items():
            with self.subTest(name):
                with self.assertRaisesRegex(TypeError, "incompatible function arguments"):
                    call()

    def test_init_run_late_gives_a_working_object(self):
        catalog = native.NativeZiweiDataCatalog.__new__(native.NativeZiweiDataCatalog)
        catalog.__init__(MINIMAL_PROFILE)
        context = native.NativeZiweiContext.__new__(native.NativeZiweiContext)
        context.__init__(catalog._core_context_capsule(), {})
        self.assertEqual((context.generation, context.star_count), (catalog.generation, MINIMAL_STAR_COUNT))


class CommonBaseTest(unittest.TestCase):
    """The binding library's common base of every bound class, reached through any class's __mro__,
    lays out objects of bound classes only: anything else is refused, not an end of the process."""

    def test_no_object_of_the_common_base_alone(self):
        common_base = morvek.SplitJulianDate.__mro__[1]
        self.assertIs(native.NativeZiweiContext.__mro__[1], common_base)

        class Derived(common_base):
            pass

        metaclass_made = type(common_base)("MetaclassMade", (common_base,), {})
        attempts = {"pybind11_object": [common_base, lambda: common_base.__new__(common_base)],
                    "Derived": [Derived, lambda: common_base.__new__(Derived)],
                    "MetaclassMade": [metaclass_made]}
        for name, calls in attempts.items():
            for position, attempt in enumerate(calls):
                with self.subTest(name, attempt=position):
                    with self.assertRaisesRegex(TypeError, f"^cannot create '{name}' instances$"):
                        attempt()

    def test_no_new_of_python_takes_the_guards_place(self):
        # In a child: had the base taken the attribute, the object made next would end the process.
        result = run_python(textwrap.dedent("""
            import _ziwei_native
            import morvek
            base = morvek.SplitJulianDate.__mro__[1]
            for attempt in (lambda: setattr(base, "__new__", lambda cls, *args, **kwargs: None),
                            lambda: delattr(base, "__init__"),
                            lambda: object.__new__(morvek.SplitJulianDate),
                            lambda: object.__new__(_ziwei_native.NativeZiweiChart)):
                try:
                    attempt()
                except TypeError as error:
                    print(error)
            """))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.splitlines(), [
            "cannot set '__new__' attribute of immutable type 'pybind11_object'",
            "cannot set '__init__' attribute of immutable type 'pybind11_object'",
            "object.__new__(morvek._native.SplitJulianDate) is not safe, use"
            " morvek._native.SplitJulianDate.__new__()",
            "object.__new__(_ziwei_native.NativeZiweiChart) is not safe, use"
            " _ziwei_native.NativeZiweiChart.__new__()"])

    def test_bound_classes_still_make_their_objects_through_it(self):
        common_base = morvek.SplitJulianDate.__mro__[1]
        bare = common_base.__new__(morvek.SplitJulianDate)
        with self.assertRaisesRegex(TypeError, BASE_NOT_INITIALISED.format("SplitJulianDate")):
            repr(bare)
        bare.__init__(2451545, 0.25)
        self.assertEqual(bare, morvek.SplitJulianDate(2451545, 0.25))

        class Subclass(morvek.CalendarDateTime):  # no object of it laid out yet
            pass

        self.assertEqual(Subclass(2000, 1, 1), morvek.CalendarDateTime(2000, 1, 1))


class Reentering:
    """An argument whose conversion, or a selection whose `get`, first runs `init` on the object under
    construction: the inner __init__ completes before the outer one sets its value."""

    def __init__(self, value, init):
        self.value, self.init, self.fired = value, init, False

    def fire(self):
        if not self.fired:
            self.fired = True
            self.init(self.target)

    def __index__(self):
        self.fire()
        return self.value


class ReenteringSelection(dict):
    def __init__(self, init):
        super().__init__()
        self.reentering = Reentering(None, init)

    def get(self, key, default=None):
        self.reentering.fire()
        return super().get(key, default)


class ReenteredInitTest(unittest.TestCase):
    """An __init__ that Python code run meanwhile completes on the same object first is refused, and the
    object keeps the value of the one that completed, instead of ending the process when it is freed."""

    def test_the_outer_init_is_refused(self):
        catalog = native.NativeZiweiDataCatalog(MINIMAL_PROFILE)
        capsule = catalog._core_context_capsule()
        cases = {
            morvek.SplitJulianDate: (lambda init: (Reentering(7, init), 0.5),
                                     lambda value: morvek.SplitJulianDate.__init__(value, 1, 0.25),
                                     repr, "SplitJulianDate(day=1, fraction=0.25)"),
            morvek.CalendarDateTime: (lambda init: (Reentering(1999, init), 1, 1),
                                      lambda value: morvek.CalendarDateTime.__init__(value, 2000, 2, 3),
                                      lambda value: value.year, 2000),
            morvek.ChineseCalendar: (lambda init: (Reentering(60, init),),
                                     lambda value: morvek.ChineseCalendar.__init__(value, -300),
                                     lambda value: value.utc_offset_minutes, -300),
            native.NativeZiweiContext: (lambda init: (capsule, ReenteringSelection(init)),
                                        lambda value: native.NativeZiweiContext.__init__(value, capsule, {}),
                                        lambda value: value.star_count, MINIMAL_STAR_COUNT),
        }
        for bound_class, (arguments_of, inner_init, read, expected) in cases.items():
            with self.subTest(bound_class.__name__):
                value = bound_class.__new__(bound_class)
                arguments = arguments_of(inner_init)
                reentering = arguments[0] if isinstance(arguments[0], Reentering) else arguments[1].reentering
                reentering.target = value
                with self.assertRaises(TypeError) as caught:
                    bound_class.__init__(value, *arguments)
                self.assertEqual(str(caught.exception), f"{bound_class.__module__}.{bound_class.__name__}.__init__() "
                                                        "ran again on the object before it returned")
                self.assertTrue(reentering.fired)
                self.assertEqual(read(value), expected)
                del value, reentering, arguments
                gc.collect()


class BaseClassTest(unittest.TestCase):
    """The base package's classes refuse such objects as the chart module's classes do."""

    CLASSES = [morvek.SplitJulianDate, morvek.CalendarDateTime, morvek.ChineseCalendar]

    def bare_objects(self, base_class):
        subclass = skipping_init(base_class)
        return {"__new__": base_class.__new__(base_class), "subclass __new__": subclass.__new__(subclass)}

    def test_members_refuse_an_object_without_a_value(self):
        members = {
            morvek.SplitJulianDate: {"repr": repr, "day": lambda bare: bare.day,
                                     "== value": lambda bare: bare == morvek.SplitJulianDate(),
                                     "value ==": lambda bare: morvek.SplitJulianDate() == bare},
            morvek.CalendarDateTime: {"repr": repr, "second": lambda bare: bare.second,
                                      "set minute": lambda bare: setattr(bare, "minute", 3)},
            morvek.ChineseCalendar: {"utc_offset_minutes": lambda bare: bare.utc_offset_minutes,
                                     "_core_context_capsule": lambda bare: bare._core_context_capsule(),
                                     "to_local": lambda bare: bare.to_local(birth()[0])},
        }
        for base_class, calls in members.items():
            for how, bare in self.bare_objects(base_class).items():
                for name, call in calls.items():
                    with self.subTest(base_class.__name__, how=how, member=name):
                        with self.assertRaisesRegex(TypeError, BASE_NOT_INITIALISED.format(base_class.__name__)):
                            call(bare)

    def test_neither_module_takes_one_as_an_argument(self):
        calendar = morvek.ChineseCalendar(480)
        instant, local = birth()
        catalog = native.NativeZiweiDataCatalog(MINIMAL_PROFILE)
        context = native.NativeZiweiContext(catalog._core_context_capsule(), {})
        for base_class in self.CLASSES:
            for how, bare in self.bare_objects(base_class).items():
                calls = {
                    morvek.SplitJulianDate: {
                        "to_local": lambda: calendar.to_local(bare),
                        "clock_time": lambda: native.clock_time(calendar, False, bare, 0, 0.0),
                        "create_chart_calendar": lambda: context.create_chart_calendar(
                            calendar, bare, local, -1, 0.0, 0, [0, 2, 0, 1, 1, 1])},
                    morvek.CalendarDateTime: {
                        "to_instant": lambda: calendar.to_instant(bare),
                        "clock_time": lambda: native.clock_time(calendar, True, bare, 0, 0.0),
                        "create_chart": lambda: context.create_chart(jia_zi_facts(), instant, bare, 0)},
                    morvek.ChineseCalendar: {
                        "clock_time": lambda: native.clock_time(bare, False, instant, 0, 0.0),
                        "create_chart_calendar": lambda: context.create_chart_calendar(
                            bare, instant, local, -1, 0.0, 0, [0, 2, 0, 1, 1, 1])},
                }[base_class]
                for name, call in calls.items():
                    with self.subTest(base_class.__name__, how=how, call=name):
                        with self.assertRaisesRegex(TypeError, BASE_NOT_INITIALISED.format(base_class.__name__)):
                            call()


if __name__ == "__main__":
    unittest.main()
