"""Every member of every class of both modules, reached through its class with a self that is not
an initialised object of that class (None, an object of another class, an object whose __init__
never ran), raises TypeError and reads nothing. The table lists each member with arguments that
work for a proper self; a member added to a class without a row here fails the sweep."""

import unittest

import _ziwei_native as native
import morvek
from catalog_fixtures import MINIMAL_PROFILE
from morvek import CalendarDateTime, ChineseCalendar, SplitJulianDate
from test_natal_chart import jia_zi_facts

FROM_NUMBER = 1
NO_CLOCK = -1
OPTIONS = [0, 2, 0, 1, 1, 1]
LOCAL = CalendarDateTime(1990, 5, 17, 10, 30)
FLOW_LOCAL = CalendarDateTime(2024, 3, 9, 18, 0)
ORACLE_RECORD = [0, 1990, 2024] + [0] * 10 + [2, 2, 0, 0, 0, 9, 4] + [0] * 2 + [9, 9, 0]


def instant_of(local):
    return ChineseCalendar(480).to_instant(local)


def new_catalog():
    return native.NativeZiweiDataCatalog(MINIMAL_PROFILE)


CATALOG = new_catalog()  # a context is made only from the capsule of a live catalog


def new_context():
    return native.NativeZiweiContext(CATALOG._core_context_capsule(), {})


def new_chart():
    """A chart with all five flow layers, so that every layer read works."""
    calendar = ChineseCalendar(480)
    chart, _ = new_context().create_chart_calendar(calendar, instant_of(LOCAL), LOCAL, NO_CLOCK, 0.0, 0,
                                                   OPTIONS)
    chart.set_flow_calendar(calendar, instant_of(FLOW_LOCAL), FLOW_LOCAL, NO_CLOCK, 0.0, 1, 0, 0, 0, 4)
    return chart


def new_casting():
    return new_context().casting(FROM_NUMBER, 225557, 0, 0, -1)


# Per class: how to make a working object, and each member's arguments after self. A property
# row holds the value its setter is given, or None for a read-only property.
MEMBERS = {
    SplitJulianDate: (lambda: SplitJulianDate(2451545, 0.25), {
        "__init__": (2451545, 0.25), "__eq__": (SplitJulianDate(),), "__repr__": (), "__reduce__": (),
        "__reduce_ex__": (4,),
        "day": 7, "fraction": 0.5,
    }),
    CalendarDateTime: (lambda: CalendarDateTime(2000, 1, 1), {
        "__init__": (2000, 1, 1), "__eq__": (CalendarDateTime(2000, 1, 1),), "__repr__": (), "__reduce__": (),
        "__reduce_ex__": (4,),
        "year": 2001, "month": 2, "day": 3, "hour": 4, "minute": 5, "second": 6.5,
    }),
    ChineseCalendar: (lambda: ChineseCalendar(480), {
        "__init__": (480,), "_core_context_capsule": (), "utc_offset_minutes": None,
        "to_instant": (LOCAL,), "to_local": (instant_of(LOCAL),), "solar_to_lunar": (1990, 5, 17),
        "lunar_to_solar": (1990, 4, 23), "four_pillars": (instant_of(LOCAL), LOCAL),
        "lunar_year_table": (instant_of(LOCAL),), "previous_jie": (instant_of(LOCAL),),
        "next_jie": (instant_of(LOCAL),), "mean_to_true_solar": (instant_of(LOCAL), 2.0),
        "true_to_mean_solar": (instant_of(LOCAL), 2.0), "__reduce__": (), "__reduce_ex__": (4,),
    }),
    native.NativeZiweiDataCatalog: (new_catalog, {
        "__init__": (MINIMAL_PROFILE,), "_core_context_capsule": (), "reload": (), "generation": None,
        "__reduce__": (),
    }),
    native.NativeZiweiContext: (new_context, {
        "__init__": (CATALOG._core_context_capsule(), {}), "generation": None, "star_count": None,
        "find_star": ("ziwei",), "star_metadata": (0,), "casting": (FROM_NUMBER, 225557, 0, 0, -1),
        "create_chart_calendar": (ChineseCalendar(480), instant_of(LOCAL), LOCAL, NO_CLOCK, 0.0, 0, OPTIONS),
        "reverse_calendar": (ChineseCalendar(480), instant_of(LOCAL), instant_of(CalendarDateTime(1990, 5, 18)),
                             LOCAL, NO_CLOCK, 0.0, 0, OPTIONS, [-1] * 8 + [4]),
        "create_chart": (jia_zi_facts(), instant_of(LOCAL), LOCAL, 0),
        "__reduce__": (),
    }),
    native.NativeZiweiChart: (new_chart, {
        "__new__": (), "__init__": (), "modify": ({"day": 3},), "shift_life_palace": (1,), "reset": (), "placement": (),
        "omitted_placements": (), "anchors": (), "summary": (), "star_position": (0,), "star_palace": (0,),
        "brightness": (0,), "palace_stars": (0,), "transform_mask": (0,), "has_transform": (0, 0),
        "set_flow_calendar": (ChineseCalendar(480), instant_of(FLOW_LOCAL), FLOW_LOCAL, NO_CLOCK, 0.0, 1, 0, 0,
                              0, 4),
        "_oracle_limits": (ORACLE_RECORD,), "truncate_flow": (4,), "flow_layer_count": None,
        "flow_star_position": (4, 14), "flow_layer_summary": (4,), "flow_palace_stars": (4, 0), "__reduce__": (),
    }),
    native.NativeCastingChart: (new_casting, {
        "__new__": (), "__init__": (), "summary": (), "omitted_placements": (), "star_position": (0,), "star_palace": (0,),
        "brightness": (0,), "palace_stars": (0,), "transform_mask": (0,), "modify": ({"day": 3},),
        "shift_life_palace": (1,), "reset": (), "__reduce__": (),
    }),
}

# The members that refuse every self: a chart class makes no object from Python, and the chart
# module's objects do not pickle.
NO_PROPER_SELF = {native.NativeZiweiChart: {"__new__", "__init__", "__reduce__"},
                  native.NativeCastingChart: {"__new__", "__init__", "__reduce__"},
                  native.NativeZiweiDataCatalog: {"__reduce__"}, native.NativeZiweiContext: {"__reduce__"}}
# Operators answer NotImplemented for an operand of another type, so that Python tries the other
# side; an object of their own class that was never initialised is refused.
OPERATORS = {"__eq__"}
# Entries of a class's dict that are not members.
NOT_MEMBERS = {"__doc__", "__module__", "__hash__"}


def members_of(cls):
    return {name for name, value in vars(cls).items() if name not in NOT_MEMBERS and value is not None}


def calls_of(cls, name, arguments):
    """The calls of one member with a given self: a method's, or a property's getter and setter."""
    member = vars(cls)[name]
    if isinstance(member, property):
        calls = {"get": lambda self: member.fget(self)}
        if member.fset is not None:
            calls["set"] = lambda self: member.fset(self, arguments)
        return calls
    if name == "__new__":
        return {"call": lambda self: member(self)}
    return {"call": lambda self: member(self, *arguments)}


def bare_object(cls):
    """An object of cls whose __init__ never ran; None for the classes that refuse __new__."""
    try:
        return cls.__new__(cls)
    except TypeError:
        return None


class ForeignSelfTest(unittest.TestCase):

    def test_every_member_is_in_the_table(self):
        for cls, (_, members) in MEMBERS.items():
            with self.subTest(cls.__name__):
                self.assertEqual(members_of(cls), set(members))

    def test_members_work_for_a_proper_self(self):
        # So that the refusals below come from self alone.
        for cls, (make, members) in MEMBERS.items():
            for name, arguments in members.items():
                for how, call in calls_of(cls, name, arguments).items():
                    if name in NO_PROPER_SELF.get(cls, ()):
                        continue
                    with self.subTest(cls.__name__, member=name, call=how):
                        call(make())

    def test_members_refuse_a_self_of_no_class_of_theirs(self):
        classes = list(MEMBERS)
        for position, (cls, (_, members)) in enumerate(MEMBERS.items()):
            foreign_class = classes[(position + 1) % len(classes)]
            selves = {"None": None, "other class": MEMBERS[foreign_class][0](), "plain object": object()}
            bare = bare_object(cls)
            if bare is not None:
                selves["never initialised"] = bare
            for name, arguments in members.items():
                for how, call in calls_of(cls, name, arguments).items():
                    for kind, given in selves.items():
                        if kind == "never initialised" and name == "__init__":
                            continue  # that is what makes it an object
                        with self.subTest(cls.__name__, member=name, call=how, given=kind):
                            if name in OPERATORS and kind != "never initialised":
                                self.assertIs(call(given), NotImplemented)
                                continue
                            with self.assertRaises(TypeError):
                                call(given)


if __name__ == "__main__":
    unittest.main()
