"""Writes anchor_extract.csv: the fields of charts.jsonl that the anchor test reads.

Run from any folder with a Python 3 interpreter: python3 make_anchor_extract.py
The C++ tests have no JSON reader of their own, so they read this extract.
Values are copied unchanged; the late-rat and leap-month rules are applied by
the test itself.
"""

import csv
import json
import pathlib

HERE = pathlib.Path(__file__).resolve().parent
COLUMNS = [
    "local", "time_index", "lunar_year", "lunar_month", "lunar_day", "lunar_leap",
    "bureau", "life_palace", "body_palace", "ziwei", "tianfu", "palace_stems",
]


def extract_row(chart):
    lunar = chart["lunar"]
    return {
        "local": chart["local"],
        "time_index": chart["time_index"],
        "lunar_year": lunar["year"],
        "lunar_month": lunar["month"],
        "lunar_day": lunar["day"],
        "lunar_leap": 1 if lunar["leap"] else 0,
        "bureau": chart["bureau"],
        "life_palace": chart["life_palace"],
        "body_palace": chart["body_palace"],
        "ziwei": chart["stars"]["ziwei"],
        "tianfu": chart["stars"]["tianfu"],
        # Twelve stems by branch, zi first, separated by blanks.
        "palace_stems": " ".join(str(stem) for stem in chart["palace_stems"]),
    }


def main():
    with open(HERE / "charts.jsonl", encoding="utf-8") as source:
        rows = [extract_row(json.loads(line)) for line in source if line.strip()]
    with open(HERE / "anchor_extract.csv", "w", encoding="utf-8", newline="") as target:
        writer = csv.DictWriter(target, fieldnames=COLUMNS, lineterminator="\n")
        writer.writeheader()
        writer.writerows(rows)


if __name__ == "__main__":
    main()
