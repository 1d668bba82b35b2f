"""examples/natal_chart.py: the board it prints, read back cell by cell."""

import csv
import json
import os
import re
import subprocess
import sys
import unicodedata
import unittest

from support import SOURCE_DIR, TEST_DATA_DIR

EXAMPLE = os.path.join(SOURCE_DIR, "examples", "natal_chart.py")

# The traditional places of the branches on the board, row by row; None is the centre.
BOARD = [[5, 6, 7, 8], [4, None, None, 9], [3, None, None, 10], [2, 1, 0, 11]]
MAJOR_STARS = ["ziwei", "tianji", "taiyang", "wuqu", "tiantong", "lianzhen", "tianfu", "taiyin",
               "tanlang", "jumen", "tianxiang", "tianliang", "qisha", "pojun"]

with open(os.path.join(SOURCE_DIR, "data", "standard", "names.json"), encoding="utf-8") as stream:
    NAMES = json.load(stream)


def reference_chart(local, gender):
    with open(os.path.join(TEST_DATA_DIR, "charts", "charts.jsonl"), encoding="utf-8") as stream:
        charts = [json.loads(line) for line in stream if line.strip()]
    return next(chart for chart in charts if chart["local"] == local and chart["gender"] == gender)


def reference_instant(local):
    """The row of the calendar reference data for a UTC+8 local time."""
    with open(os.path.join(TEST_DATA_DIR, "calendar", "instants.csv"), encoding="utf-8") as stream:
        return next(row for row in csv.DictReader(stream) if row["local"] == local)


def pillar_name(row, stem_column, branch_column):
    return NAMES["stems"][int(row[stem_column])] + NAMES["branches"][int(row[branch_column])]


def run_example(*arguments):
    return subprocess.run([sys.executable, EXAMPLE, *arguments], capture_output=True, text=True,
                          timeout=120)


def display_width(text):
    return sum(2 if unicodedata.east_asian_width(char) in "WF" else 1 for char in text)


class PrintedBoard:
    """The cells of a printed board by branch (their lines), and the centre's lines."""

    def __init__(self, text):
        self.lines = text.splitlines()
        rows, self.cells, self.centre = [], {}, []
        for line in self.lines:
            if line.startswith("+"):
                rows.append([])
            else:
                rows[-1].append([field.strip() for field in line[1:-1].split("|")])
        for branches, row_lines in zip(BOARD, rows):
            for fields in row_lines:
                if len(fields) == 3:
                    self.centre.append(fields.pop(1))
                for branch, field in zip([b for b in branches if b is not None], fields):
                    self.cells.setdefault(branch, []).append(field)

    def title(self, branch):
        return self.cells[branch][0]

    def decade(self, branch):
        """The decade's ages in the palace title, as [start, end], or None."""
        match = re.search(r" (\d+)-(\d+) ", self.title(branch))
        return match and [int(match[1]), int(match[2])]

    def centre_line(self, prefix):
        return next(line for line in self.centre if line.startswith(prefix))

    def tokens(self, branch):
        return " ".join(self.cells[branch][1:]).split()

    def branch_of(self, token):
        return [branch for branch in self.cells if token in self.tokens(branch)]

    def star_branches(self, name):
        """The branches of a star's tokens, whatever its brightness and marks."""
        suffixes = set(NAMES["brightness"]) | {mark[-1] for mark in NAMES["transforms"]}
        return [branch for branch in self.cells for token in self.tokens(branch)
                if token.startswith(name) and set(token[len(name):]) <= suffixes]


class ExampleTest(unittest.TestCase):

    def print_board(self, *arguments):
        result = run_example(*arguments)
        self.assertEqual(result.returncode, 0, result.stderr)
        board = PrintedBoard(result.stdout)
        self.assertEqual({display_width(line) for line in board.lines},
                         {display_width(board.lines[0])}, "columns out of line")
        self.assertEqual(sorted(board.cells), list(range(12)))
        return board

    def assert_board_of(self, board, reference):
        life = reference["life_palace"]
        for branch in range(12):
            title = board.title(branch)
            with self.subTest(branch=branch):
                self.assertTrue(title.startswith(NAMES["palaces"][(life - branch) % 12]), title)
                self.assertTrue(title.endswith(NAMES["stems"][reference["palace_stems"][branch]]
                                               + NAMES["branches"][branch]), title)
                self.assertEqual(" 身" in title, branch == reference["body_palace"], title)
                self.assertEqual(board.decade(branch), reference["decades"][branch], title)
        marks = {star: NAMES["transforms"][index][-1]
                 for index, star in enumerate(reference["year_transforms"].values())}
        for key in MAJOR_STARS + ["wenchang", "lucun", "qingyang"]:
            level = reference["brightness"].get(key)
            token = (NAMES["stars"][key] + ("" if level is None else NAMES["brightness"][level])
                     + marks.get(key, ""))
            with self.subTest(star=key):
                self.assertEqual(board.branch_of(token), [reference["stars"][key]])
        self.assertIn(NAMES["bureaus"][reference["bureau"]], board.centre)
        self.assertIn(f"命主 {NAMES['stars'][reference['life_master']]}  "
                      f"身主 {NAMES['stars'][reference['body_master']]}", board.centre)

    def test_a_given_birth(self):
        # A woman born in the second half of a leap month: charted as the next month.
        board = self.print_board("1952-07-17T13:30", "--gender", "female")
        self.assert_board_of(board, reference_chart("1952-07-17T13:30", 1))
        self.assertIn("女命 1952-07-17 13:30 UTC+08:00", board.centre)
        self.assertIn("农历 壬辰年闰五月廿六 未时", board.centre)

    def test_late_rat_births_are_charted_on_the_next_day(self):
        for local, gender in [("1939-10-23T23:30", "male"), ("1983-10-30T01:30", "male")]:
            with self.subTest(local=local):
                reference = reference_chart(local, ["male", "female"].index(gender))
                board = self.print_board(local, "--gender", gender)
                self.assert_board_of(board, reference)
                self.assertEqual(board.centre_line("农历").endswith("子时 (次日)"),
                                 reference["time_index"] == 12, board.centre)

    def test_the_four_pillars_of_births_with_known_pillars(self):
        # Before lichun, after lichun but before the lunar new year, a late and an early rat hour.
        for local in ["1959-01-06T10:04", "2048-02-04T13:26", "1981-07-05T23:15",
                      "2040-07-04T00:02"]:
            with self.subTest(local=local):
                row = reference_instant(local)
                late_rat = local[11:13] == "23"  # its day pillar is the next day's
                day = ("next_day_stem", "next_day_branch") if late_rat else ("day_stem", "day_branch")
                expected = (f"四柱 {pillar_name(row, 'year_stem', 'year_branch')}年 "
                            f"{pillar_name(row, 'month_stem', 'month_branch')}月 "
                            f"{pillar_name(row, *day)}日 {pillar_name(row, 'hour_stem', 'hour_branch')}时")
                self.assertEqual(self.print_board(local).centre_line("四柱"), expected)

    def test_a_birth_near_the_calendars_end_shows_the_decades_inside_it(self):
        # Only the first decade (from age 2 to 6, by the bureau) begins by 2200.
        board = self.print_board("2195-06-01T12:00")
        decades = {branch: board.decade(branch) for branch in range(12) if board.decade(branch)}
        self.assertEqual(len(decades), 1, decades)
        [(branch, (start, end))] = decades.items()
        self.assertTrue(board.title(branch).startswith(NAMES["palaces"][0]), board.title(branch))
        self.assertIn(NAMES["bureaus"][start - 2], board.centre)
        self.assertEqual(end, start + 9)

    def test_births_in_the_first_and_last_hours_of_the_range_are_charted(self):
        # UTC 2200-12-31 21:00 and 15:30 (a late rat hour), 1800-01-02 and 1800-01-01 00:00.
        for arguments, birth in [(["2201-01-01T05:00"], "2201-01-01 05:00 UTC+08:00"),
                                 (["2200-12-31T23:30"], "2200-12-31 23:30 UTC+08:00"),
                                 (["1800-01-02T08:00", "--longitude", "116.4"], "1800-01-02 08:00"),
                                 (["1799-12-31T12:00", "--utc-offset", "-12:00"],
                                  "1799-12-31 12:00 UTC-12:00"),
                                 # The zones a minute short of a day from UTC.
                                 (["1799-12-31T00:01", "--utc-offset", "-23:59"],
                                  "1799-12-31 00:01 UTC-23:59"),
                                 (["2201-01-01T23:58", "--utc-offset", "+23:59"],
                                  "2201-01-01 23:58 UTC+23:59")]:
            with self.subTest(arguments=arguments):
                board = self.print_board(*arguments)
                self.assertTrue(any(line.startswith("男命 " + birth) for line in board.centre),
                                board.centre)

    def test_a_zone_west_of_utc_is_typed_as_it_is_written(self):
        board = self.print_board("1990-05-17T14:30", "--utc-offset", "-05:00")
        self.assertIn("男命 1990-05-17 14:30 UTC-05:00", board.centre)
        for written in [["--utc-offset=-05:00"], ["--utc-offset", "-5"], ["--utc-offset", "-5:00"]]:
            with self.subTest(written=written):
                same = run_example("1990-05-17T14:30", *written)
                self.assertEqual(same.stdout, "\n".join(board.lines) + "\n")

    def test_star_keys_instead_of_names(self):
        board = self.print_board("1952-07-17T13:30", "--gender", "female", "--keys")
        reference = reference_chart("1952-07-17T13:30", 1)
        for key in MAJOR_STARS + ["zuofu", "tianfu_fortune", "jiangqian_jiangxing"]:
            self.assertEqual(board.star_branches(key), [reference["stars"][key]], key)

    def test_the_built_in_birth_is_the_one_the_centre_names(self):
        board = self.print_board()
        for key in MAJOR_STARS:
            self.assertEqual(len(board.star_branches(NAMES["stars"][key])), 1, key)
        gender, date, time, zone = next(line for line in board.centre if line).split()
        explicit = run_example(f"{date}T{time}", f"--utc-offset={zone.removeprefix('UTC')}",
                               "--gender", {"男命": "male", "女命": "female"}[gender])
        self.assertEqual(explicit.stdout, "\n".join(board.lines) + "\n")

    def test_true_solar_time_near_the_zone_meridian_keeps_the_hour(self):
        # At 120 degrees east the true solar time stays within the equation of
        # time (under 17 minutes) of UTC+8, so a birth at half past keeps its hour.
        board = self.print_board("1983-10-30T01:30", "--longitude", "120")
        self.assert_board_of(board, reference_chart("1983-10-30T01:30", 0))
        self.assertTrue(any(line.startswith("真太阳时 01:") and "东经120度" in line
                            for line in board.centre), board.centre)


if __name__ == "__main__":
    unittest.main()
