"""Memory held by one live NativeZiweiChart of the standard catalog.

    "$(pyenv prefix 3.10)"/bin/python3.10 bench/chart_memory.py [PYTHON_DIR] [--json]

PYTHON_DIR is the build's module folder (default: build/python). Creates
CHARTS charts of births an hour apart, keeps them all in a list and prints the
bytes each one holds: the growth of glibc's heap in use (mallinfo2: uordblks,
the malloc'd chunks, plus hblkhd, the blocks malloc maps on its own) per chart,
which is the C++ side (the chart object, its star sets and vectors, the
control blocks it shares none of), plus the Python object itself, which lives
in Python's own arenas that malloc does not see. The list is allocated before
the first reading, and the calendar's year tables and every one-time cache are
filled by a first pass, so neither is counted.
"""

import argparse
import ctypes
import gc
import json
import os
import sys

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHARTS = 20000
OPTIONS = [0, 2, 0, 1, 1, 1]


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
                 "fordblks", "keepcost")]


def heap_in_use(libc):
    gc.collect()
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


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

    libc = ctypes.CDLL("libc.so.6")
    libc.mallinfo2.restype = MallInfo2
    catalog = _ziwei_native.NativeZiweiDataCatalog(os.path.join(SOURCE_DIR, "data", "standard", "profile.toml"))
    context = _ziwei_native.NativeZiweiContext(catalog._core_context_capsule(), {})
    calendar = morvek.ChineseCalendar(480)
    start = calendar.to_instant(morvek.CalendarDateTime(2022, 1, 1, 0, 30))
    births = []
    for hour in range(CHARTS):
        days, fraction = divmod(start.fraction + hour / 24, 1.0)
        instant = morvek.SplitJulianDate(start.day + int(days), fraction)
        births.append((instant, calendar.to_local(instant)))

    def chart_of(birth):
        return context.create_chart_calendar(calendar, birth[0], birth[1], -1, 0.0, 0, OPTIONS)[0]

    for birth in births:  # fills the year tables and the one-time caches
        chart_of(birth)
    charts = [None] * CHARTS
    before = heap_in_use(libc)
    for k, birth in enumerate(births):
        charts[k] = chart_of(birth)
    heap_bytes = (heap_in_use(libc) - before) / CHARTS
    object_bytes = sys.getsizeof(charts[0])
    figures = {"charts": CHARTS, "heap_bytes_per_chart": heap_bytes,
               "python_object_bytes": object_bytes, "bytes_per_chart": heap_bytes + object_bytes}
    if arguments.json:
        print(json.dumps(figures))
    else:
        print(f"{CHARTS} live charts: {heap_bytes:.0f} B of C heap + {object_bytes} B Python object "
              f"= {heap_bytes + object_bytes:.0f} B per chart")


if __name__ == "__main__":
    main()
