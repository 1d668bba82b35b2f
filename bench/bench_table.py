"""The speed and memory figures of one tools/bench.sh run as one Markdown table.

    python3 bench/bench_table.py RESULTS_DIR

RESULTS_DIR holds the JSON files tools/bench.sh writes: Google Benchmark's
output of each program (repetitions reported as aggregates, or the one run
when there was only one) and the JSON lines of the Python scripts. A figure
that is missing reads "missing" and counts as not met.
"""

import json
import os
import sys

UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0, "B": 1.0}


def real_seconds(run):
    return run["real_time"] * UNITS[run["time_unit"]]


class Benchmark:
    """The median real time of a Google Benchmark figure's repetitions with their coefficient of
    variation, or the time of its one run: a single repetition has no aggregates."""

    def __init__(self, program, run_name):
        self.program = program
        self.run_name = run_name

    def read(self, results_dir):
        with open(os.path.join(results_dir, self.program + ".json"), encoding="utf-8") as file:
            runs = [run for run in json.load(file)["benchmarks"] if run["run_name"] == self.run_name]
        aggregates = {run["aggregate_name"]: run for run in runs if run.get("run_type") == "aggregate"}
        if "median" in aggregates:
            return real_seconds(aggregates["median"]), f"median, cv {aggregates['cv']['real_time'] * 100:.0f} %"
        (only,) = [run for run in runs if run.get("run_type") == "iteration"]  # ValueError otherwise
        return real_seconds(only), "one run"


class ScriptFigure:
    """One number of a bench/ script's JSON line, given in `unit`."""

    def __init__(self, script, key, unit, runs=""):
        self.script = script
        self.key = key
        self.unit = unit
        self.runs = runs

    def read(self, results_dir):
        with open(os.path.join(results_dir, self.script + ".json"), encoding="utf-8") as file:
            return json.load(file)[self.key] * UNITS[self.unit], self.runs


# (figure, source, target, unit of the target and of the printed figure)
FIGURES = [
    ("`build_natal_chart`, standard catalog",
     Benchmark("standard_natal_chart_bench", "BM_BuildStandardNatalChart"), 0.5, "us"),
    ("`create_chart_calendar` through Python, zone clock, warm",
     ScriptFigure("create_chart_timing", "zone clock", "us", "best of 5 rounds"), 2.5, "us"),
    ("reverse search of 100 years, no clock, fresh calendar",
     Benchmark("reverse_search_bench", "BM_ReverseSearchCentury/clock:-1/iterations:1"), 0.35, "s"),
    ("reverse search of 100 years, true solar time, fresh calendar",
     Benchmark("reverse_search_bench", "BM_ReverseSearchCentury/clock:2/iterations:1"), 0.5, "s"),
    ("warm `lunar_year_table`",
     Benchmark("calendar_bench", "BM_Warm/lunar_year_table"), 200, "ns"),
    ("warm `true_to_mean_solar`",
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
        value, runs = source.read(results_dir)
    except (OSError, KeyError, ValueError):
        return f"| {figure} | missing | <= {target:g} {unit} | no | |", False
    met = value <= target * UNITS[unit]
    return f"| {figure} | {amount(value, unit)} | <= {target:g} {unit} | {'yes' if met else 'no'} | {runs} |", met


def main():
    results_dir = sys.argv[1]
    print("| figure | measured | target | met | of the runs |")
    print("|---|---|---|---|---|")
    met_count = 0
    for figure in FIGURES:
        line, met = row(results_dir, *figure)
        print(line)
        met_count += met
    print(f"\n{met_count} of {len(FIGURES)} targets met.")


if __name__ == "__main__":
    main()
