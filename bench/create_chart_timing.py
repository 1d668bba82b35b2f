"""Time NativeZiweiContext.create_chart_calendar per call on the standard catalog.

    "$(pyenv prefix 3.10)"/bin/python3.10 bench/create_chart_timing.py [PYTHON_DIR]

PYTHON_DIR is the build's module folder (default: build/python). Births are an
hour apart over three years; a first pass fills the calendar's year tables, so
the figures are for warm look-ups, as a caller casting many charts sees them.
"""

import os
import sys
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE_DIR, "build", "python"))

import _ziwei_native  # noqa: E402
import morvek  # noqa: E402

BIRTHS = 3 * 365 * 24
ROUNDS = 5
OPTIONS = [0, 2, 0, 1, 1, 1]


def main():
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
    for clock_mode, name in [(-1, "local time given"), (0, "zone clock"), (2, "true solar time")]:
        for instant, local in births:  # warm the year tables
            create(calendar, instant, local, clock_mode, 2.0, 0, OPTIONS)
        best = float("inf")
        for _ in range(ROUNDS):
            began = time.perf_counter()
            for instant, local in births:
                create(calendar, instant, local, clock_mode, 2.0, 0, OPTIONS)
            best = min(best, (time.perf_counter() - began) / len(births))
        print(f"create_chart_calendar, {name}: {best * 1e6:.2f} us per call "
              f"(best of {ROUNDS} rounds of {len(births)} births)")


if __name__ == "__main__":
    main()
