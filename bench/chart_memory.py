"""Memory held by one live NativeZiweiChart of the standard catalog.

    "$(pyenv prefix 3.10)"/bin/python3.10 bench/chart_memory.py [PYTHON_DIR] [--json]

PYTHON_DIR is the build's module folder (default: build/python). Creates
CHARTS charts of births an hour apart (no clock) and keeps them all in a list.
The bytes per chart are two parts:
- the growth of glibc's heap in use (mallinfo2: uordblks, the chunks in use
  with malloc's own chunk headers and rounding, plus hblkhd, the blocks malloc
  maps on its own), divided by CHARTS: the C++ chart object with its vectors
  and star sets, and pybind11's entry for the instance;
- sys.getsizeof of one chart: the Python object, which lives in Python's own
  arenas that malloc does not see.
The list is allocated before the first reading, and a first pass over the same
births fills the calendar's year tables and every one-time cache, so neither
is counted. Needs glibc 2.33 or later (mallinfo2).
"""

import ctypes
import gc
import json
import sys

from standard_births import OPTIONS, parse_arguments, standard_context_and_births

CHARTS = 20000


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
                 "fordblks", "keepcost")]


def heap_in_use(libc):
    gc.collect()
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


def main():
    arguments = parse_arguments(__doc__.splitlines()[0])
    libc = ctypes.CDLL("libc.so.6")
    libc.mallinfo2.restype = MallInfo2
    context, calendar, births = standard_context_and_births(CHARTS)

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
