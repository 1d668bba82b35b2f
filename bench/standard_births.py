"""What the bench/ scripts share: their command line, and the standard catalog's
context with births an hour apart in UTC+8 from 2022-01-01 00:30."""

import argparse
import os
import sys

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# rat_hour_mode, leap_month_strategy, chart_mode and the three boundaries.
OPTIONS = [0, 2, 0, 1, 1, 1]


def parse_arguments(description):
    """PYTHON_DIR (the build's module folder, made importable) and --json."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("python_dir", nargs="?", default=os.path.join(SOURCE_DIR, "build", "python"))
    parser.add_argument("--json", action="store_true", help="print the figures as one JSON object")
    arguments = parser.parse_args()
    sys.path.insert(0, arguments.python_dir)
    return arguments


def standard_context_and_births(count):
    """(context, calendar, [(instant, local time)] of `count` births)."""
    import _ziwei_native
    import morvek

    catalog = _ziwei_native.NativeZiweiDataCatalog(os.path.join(SOURCE_DIR, "data", "standard", "profile.toml"))
    context = _ziwei_native.NativeZiweiContext(catalog._core_context_capsule(), {})
    calendar = morvek.ChineseCalendar(480)
    start = calendar.to_instant(morvek.CalendarDateTime(2022, 1, 1, 0, 30))
    births = []
    for hour in range(count):
        days, fraction = divmod(start.fraction + hour / 24, 1.0)
        instant = morvek.SplitJulianDate(start.day + int(days), fraction)
        births.append((instant, calendar.to_local(instant)))
    return context, calendar, births
