"""Time NativeZiweiContext.create_chart_calendar per call on the standard catalog.

    "$(pyenv prefix 3.10)"/bin/python3.10 bench/create_chart_timing.py [PYTHON_DIR] [--json]

PYTHON_DIR is the build's module folder (default: build/python). Births are an
hour apart over three years; a first pass fills the calendar's year tables, so
the figures are for warm look-ups, as a caller casting many charts sees them.
--json prints one JSON object instead: microseconds per call by clock name.
"""

import argparse
import json
import os
import sys
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIRTHS = 3 * 365 * 24
ROUNDS = 5
OPTIONS = [0, 2, 0, 1, 1, 1]


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("python_dir", nargs="?", default=os.path.join(SOURCE_DIR, "build", "python"))
    parser.add_argument("--json", action="store_true", help="print the figures as one JSON object")
    return parser.parse_args()


def main():
    arguments = parse_arguments()
    sys.path.insert(0, arguments.python_dir)
    import _ziwei_native
    import morvek

    catalog = _ziwei_native.NativeZiweiDataCatalog(os.path.join(SOURCE_DIR, "data", "standard", "profile.toml"))
    context = _ziwei_native.NativeZiweiContext(catalog._core_context_capsule(), {})
    calendar = morvek.ChineseCalendar(480)
    start = calendar.to_instant(morvek.CalendarDateTime(2022, 1, 1, 0, 30))
    births = []
    for hour in range(BIRTHS):
        days, fraction = divmod(start.fraction + hour / 24, 1.0)
        instant = morvek.SplitJulianDate(start.day + int(days), fraction)
        births.append((instant, calendar.to_local(instant)))
    create = context.create_chart_calendar
    figures = {}
    for clock_mode, name in [(-1, "local time given"), (0, "zone clock"), (2, "true solar time")]:
        for instant, local in births:  # warm the year tables
            create(calendar, instant, local, clock_mode, 2.0, 0, OPTIONS)
        best = float("inf")
        for _ in range(ROUNDS):
            began = time.perf_counter()
            for instant, local in births:
                create(calendar, instant, local, clock_mode, 2.0, 0, OPTIONS)
            best = min(best, (time.perf_counter() - began) / len(births))
        figures[name] = best * 1e6
        if not arguments.json:
            print(f"create_chart_calendar, {name}: {best * 1e6:.2f} us per call "
                  f"(best of {ROUNDS} rounds of {len(births)} births)")
    if arguments.json:
        print(json.dumps(figures))


if __name__ == "__main__":
    main()
