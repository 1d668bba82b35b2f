"""The speed and memory figures of one tools/bench.sh run as one Markdown table.

    python3 bench/bench_table.py RESULTS_DIR

RESULTS_DIR holds the JSON files tools/bench.sh writes: Google Benchmark's
output of each program (repetitions reported as aggregates) and the JSON lines
of the Python scripts. A figure that is missing reads "missing" and counts as
not met.
"""

import json
import os
import sys

UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0, "B": 1.0}


class Benchmark:
    """The median real time of a Google Benchmark run, and its coefficient of variation."""

    def __init__(self, program, run_name):
        self.program = program
        self.run_name = run_name

    def read(self, results_dir):
        with open(os.path.join(results_dir, self.program + ".json"), encoding="utf-8") as file:
            runs = json.load(file)["benchmarks"]
        aggregates = {run["aggregate_name"]: run for run in runs
                      if run["run_name"] == self.run_name and run.get("run_type") == "aggregate"}
        median = aggregates["median"]
        spread = aggregates["cv"]["real_time"] if "cv" in aggregates else None
        return median["real_time"] * UNITS[median["time_unit"]], spread


class ScriptFigure:
    """One number of a bench/ script's JSON line, given in `unit`."""

    def __init__(self, script, key, unit):
        self.script = script
        self.key = key
        self.unit = unit

    def read(self, results_dir):
        with open(os.path.join(results_dir, self.script + ".json"), encoding="utf-8") as file:
            return json.load(file)[self.key] * UNITS[self.unit], None


# (figure, source, target, unit of the target and of the printed figure)
FIGURES = [
    ("`build_natal_chart`, standard catalog (median)",
     Benchmark("standard_natal_chart_bench", "BM_BuildStandardNatalChart"), 0.5, "us"),
    ("`create_chart_calendar` through Python, zone clock, warm (best of 5 rounds)",
     ScriptFigure("create_chart_timing", "zone clock", "us"), 2.5, "us"),
    ("reverse search of 100 years, no clock, fresh calendar (median)",
     Benchmark("reverse_search_bench", "BM_ReverseSearchCentury/clock:-1/iterations:1"), 0.35, "s"),
    ("reverse search of 100 years, true solar time, fresh calendar (median)",
     Benchmark("reverse_search_bench", "BM_ReverseSearchCentury/clock:2/iterations:1"), 0.5, "s"),
    ("warm `lunar_year_table` (median)",
     Benchmark("calendar_bench", "BM_Warm/lunar_year_table"), 200, "ns"),
    ("warm `true_to_mean_solar` (median)",
     Benchmark("calendar_bench", "BM_Warm/true_to_mean_solar"), 200, "ns"),
    ("memory per live natal chart object",
     ScriptFigure("chart_memory", "bytes_per_chart", "B"), 800, "B"),
]


def amount(value, unit):
    scaled = value / UNITS[unit]
    if unit == "B":
        return f"{scaled:,.0f} B"
    return f"{scaled:.3g} {unit}"


def row(results_dir, figure, source, target, unit):
    try:
        value, spread = source.read(results_dir)
    except (OSError, KeyError, ValueError):
        return f"| {figure} | missing | <= {target:g} {unit} | no | |", False
    met = value <= target * UNITS[unit]
    noise = "" if spread is None else f"{spread * 100:.0f} %"
    return f"| {figure} | {amount(value, unit)} | <= {target:g} {unit} | {'yes' if met else 'no'} | {noise} |", met


def main():
    results_dir = sys.argv[1]
    print("| figure | measured | target | met | spread (cv) |")
    print("|---|---|---|---|---|")
    met_count = 0
    for figure in FIGURES:
        line, met = row(results_dir, *figure)
        print(line)
        met_count += met
    print(f"\n{met_count} of {len(FIGURES)} targets met.")


if __name__ == "__main__":
    main()
