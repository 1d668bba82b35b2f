"""Time NativeZiweiContext.create_chart_calendar per call on the standard catalog.

    "$(pyenv prefix 3.10)"/bin/python3.10 bench/create_chart_timing.py [PYTHON_DIR] [--json]

PYTHON_DIR is the build's module folder (default: build/python). Births are an
hour apart over three years; a first pass fills the calendar's year tables, so
the figures are for warm look-ups, as a caller casting many charts sees them.
--json prints one JSON object instead: microseconds per call by clock name.
"""

import json
import time

from standard_births import OPTIONS, parse_arguments, standard_context_and_births

BIRTHS = 3 * 365 * 24
ROUNDS = 5


def main():
    arguments = parse_arguments(__doc__.splitlines()[0])
    context, calendar, births = standard_context_and_births(BIRTHS)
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
