"""Prints the natal chart of a birth as the traditional board of twelve palaces.

The chart is computed with the standard catalog (data/standard/) through the
_ziwei_native API: a catalog, a context over it, and a chart created from the
birth through the Chinese calendar of the base package morvek.

    natal_chart.py                                   the built-in birth
    natal_chart.py 1990-05-17T14:30 --gender female  a birth in zone time UTC+8
    natal_chart.py "1990-05-17 14:30" --utc-offset -05:00 --longitude -74
                                                     true solar time at 74 degrees west
    natal_chart.py --keys                            catalog star keys instead of names

The calendar covers births on UTC dates 1800-01-01 to 2200-12-31.

_ziwei_native and morvek must be importable: tools/run_example.sh builds both
and runs this program.
"""

import argparse
import dataclasses
import datetime
import json
import math
import os
import pathlib
import re
import sys
import unicodedata
from calendar import monthrange

import _ziwei_native as ziwei
import morvek
import morvek.errors

STANDARD_CATALOG = pathlib.Path(__file__).resolve().parent.parent / "data" / "standard"
DEFAULT_BIRTH = "1983-10-30T01:30"
CALENDAR_RANGE = "UTC dates 1800-01-01 to 2200-12-31"

# rat_hour_mode 0 (23:00 already counts as the next day's zi hour),
# leap_month_strategy 2 (a leap month is split at its 15th day), chart_mode 0,
# and the lunar year for the palace stems, the year transforms and the body master.
BIRTH_OPTIONS = [0, 2, 0, 1, 1, 1]
LOCAL_TIME_GIVEN, TRUE_SOLAR_TIME = -1, 2  # clock modes
# Flow options for reading decades: lunar flow months, rat_hour_mode 0,
# childhood_mode 0, month numbering 0, and the decade layer only.
DECADE_FLOW_OPTIONS = [1, 0, 0, 0, 0]

# The branch of each board cell, row by row; None is the centre.
BOARD = [[5, 6, 7, 8],      # si wu wei shen
         [4, None, None, 9],   # chen       you
         [3, None, None, 10],  # mao        xu
         [2, 1, 0, 11]]     # yin chou zi hai

# The star lines of a palace, by star category: major, lucky and malefic stars,
# then minor and other stars, the four twelve-star cycles last.
STAR_LINES = [(0, 1, 3), (2, 5), (4,)]
MIN_CELL_WIDTH = 20

LUNAR_MONTHS = "正二三四五六七八九十冬腊"
DIGITS = "一二三四五六七八九十"


@dataclasses.dataclass
class Birth:
    local: datetime.datetime  # civil time in the zone
    utc_offset_minutes: int
    gender: int  # 0 male, 1 female
    longitude: float | None  # degrees east; None: chart by the zone time


def display_width(text):
    """Terminal columns: wide and full-width (CJK) characters take two."""
    return sum(2 if unicodedata.east_asian_width(char) in "WF" else 1 for char in text)


def pad(text, width):
    return text + " " * (width - display_width(text))


def centre(text, width):
    left = (width - display_width(text)) // 2
    return pad(" " * left + text, width)


def wrap(tokens, width):
    """Tokens joined by spaces into lines of at most width columns."""
    lines = []
    for token in tokens:
        if lines and display_width(lines[-1] + " " + token) <= width:
            lines[-1] += " " + token
        else:
            lines.append(token)
    return lines


class Names:
    """Display names of the standard catalog, in the engine's index order."""

    def __init__(self, star_keys):
        with open(STANDARD_CATALOG / "names.json", encoding="utf-8") as stream:
            self.table = json.load(stream)
        self.star_keys = star_keys

    def star(self, key):
        return key if self.star_keys else self.table["stars"][key]

    def stem_branch(self, stem, branch):
        return self.table["stems"][stem] + self.table["branches"][branch]

    def transform_mark(self, index):
        return self.table["transforms"][index].removeprefix("化")  # 化禄 is marked 禄

    def lunar_date(self, lunar, hour_branch):
        year = lunar["year"]
        month = ("闰" if lunar["is_leap"] else "") + LUNAR_MONTHS[lunar["month"] - 1] + "月"
        # The sexagenary name of the lunar year; 4 CE was a jia-zi year.
        return (f"{self.stem_branch((year - 4) % 10, (year - 4) % 12)}年{month}"
                f"{lunar_day_name(lunar['day'])} {self.table['branches'][hour_branch]}时")


def lunar_day_name(day):
    """初一 .. 初十, 十一 .. 十九, 二十, 廿一 .. 廿九, 三十."""
    if day in (20, 30):
        return DIGITS[day // 10 - 1] + "十"
    return "初十廿"[(day - 1) // 10] + DIGITS[(day - 1) % 10]


def create_chart(birth):
    """The chart of the birth, and the local time it was read at (the true solar time
    when a longitude is given)."""
    catalog = ziwei.NativeZiweiDataCatalog(str(STANDARD_CATALOG / "profile.toml"))
    context = ziwei.NativeZiweiContext(catalog._core_context_capsule(), {})
    calendar = morvek.ChineseCalendar(birth.utc_offset_minutes)
    local = morvek.CalendarDateTime(birth.local.year, birth.local.month, birth.local.day,
                                    birth.local.hour, birth.local.minute, birth.local.second)
    instant = calendar.to_instant(local)
    if birth.longitude is None:
        clock, longitude = LOCAL_TIME_GIVEN, 0.0
    else:
        clock, longitude = TRUE_SOLAR_TIME, math.radians(birth.longitude)
    chart, _ = context.create_chart_calendar(calendar, instant, local, clock, longitude,
                                             birth.gender, BIRTH_OPTIONS)
    if clock != LOCAL_TIME_GIVEN:
        local, _ = ziwei.clock_time(calendar, False, instant, clock, longitude)
    return context, chart, calendar, local


class Board:
    """The text of one chart's board."""

    def __init__(self, birth, names):
        self.birth = birth
        self.names = names
        self.context, self.chart, self.calendar, self.chart_time = create_chart(birth)
        self.summary = self.chart.summary()
        self.anchors = self.chart.anchors()
        self.marks = {}  # star number to its year transform marks
        for index, star in enumerate(self.summary["transforms"].values()):
            self.marks[star] = self.marks.get(star, "") + self.names.transform_mark(index)
        self.decades = self.decade_ages()

    def decade_ages(self):
        """The age range of each palace's decade, by branch, read from the decade limit of one
        flow year in each decade; decades that begin after the calendar's end are left out."""
        ages = {}
        year = self.birth.local.year + 1  # virtual age 2 or 3: the childhood or the first decade
        while len(ages) < 12:
            try:
                decade = self.decade_of_year(year)
            except morvek.errors.MorvekEphemerisError:
                break
            if not decade["is_childhood"]:
                ages[decade["life_palace"]] = f"{decade['start_age']}-{decade['end_age']}"
            year = decade["end_year"] + 1
        return ages

    def decade_of_year(self, year):
        local = morvek.CalendarDateTime(year, 7, 1, 12, 0, 0)  # inside the lunar year of that number
        summary, _ = self.chart.set_flow_calendar(self.calendar, self.calendar.to_instant(local),
                                                  local, LOCAL_TIME_GIVEN, 0.0,
                                                  *DECADE_FLOW_OPTIONS)
        return summary["decade"]

    def star_name(self, star):
        return self.names.star(self.context.star_metadata(star)["key"])

    def star_token(self, star):
        """Name, brightness and year transform, as 紫微庙权."""
        token = self.star_name(star)
        level = self.chart.brightness(star)
        if level >= 0:
            token += self.names.table["brightness"][level]
        return token + self.marks.get(star, "")

    def palace_title(self, branch):
        palace = self.anchors[19:31].index(branch)
        title = self.names.table["palaces"][palace]
        return title + (" 身" if branch == self.summary["body_palace"] else "")

    def star_lines(self, branch):
        """Tokens of the palace's stars, one list per line group."""
        stars = self.chart.palace_stars(branch)
        category = {star: self.context.star_metadata(star)["category"] for star in stars}
        return [[self.star_token(star) for star in stars if category[star] in group]
                for group in STAR_LINES]

    def palace_lines(self, branch, star_lines, width):
        title = self.palace_title(branch)
        stem_branch = self.names.stem_branch(self.summary["palace_stems"][branch], branch)
        tail = " ".join(filter(None, [self.decades.get(branch), stem_branch]))
        lines = [title + " " * (width - display_width(title + tail)) + tail]
        for tokens in star_lines:
            lines += wrap(tokens, width)
        return lines

    def birth_lines(self):
        birth = self.birth
        sign = "+" if birth.utc_offset_minutes >= 0 else "-"
        hours, minutes = divmod(abs(birth.utc_offset_minutes), 60)
        lines = [f"{'男' if birth.gender == 0 else '女'}命 {birth.local:%Y-%m-%d %H:%M} "
                 f"UTC{sign}{hours:02}:{minutes:02}"]
        time = self.chart_time
        if birth.longitude is not None:
            side = "东" if birth.longitude >= 0 else "西"
            lines.append(f"真太阳时 {time.hour:02}:{time.minute:02} "
                         f"({side}经{abs(birth.longitude):g}度)")
        # The rat hour from 23:00 belongs to the next day (rat_hour_mode 0).
        late_rat = time.hour == 23
        day = (datetime.date(time.year, time.month, time.day)
               + datetime.timedelta(days=1 if late_rat else 0))
        lunar = self.calendar.solar_to_lunar(day.year, day.month, day.day)
        lines.append("农历 " + self.names.lunar_date(lunar, self.anchors[15])
                     + (" (次日)" if late_rat else ""))
        lines.append("四柱 " + self.pillars())
        return lines

    def pillars(self):
        """The year, month, day and hour pillars of the birth, as 癸亥年 壬戌月 辛卯日 己丑时."""
        solar = self.anchors[0:8]  # the solar pillars: year stem, year branch, month stem, ...
        return " ".join(self.names.stem_branch(stem, branch) + unit
                        for stem, branch, unit in zip(solar[0::2], solar[1::2], "年月日时"))

    def chart_lines(self):
        return [self.names.table["bureaus"][self.summary["bureau"]],
                f"命主 {self.star_name(self.summary['life_master'])}  "
                f"身主 {self.star_name(self.summary['body_master'])}"]

    def text(self):
        star_lines = {branch: self.star_lines(branch) for branch in range(12)}
        width = max([MIN_CELL_WIDTH] + [display_width(token) for lines in star_lines.values()
                                        for tokens in lines for token in tokens])
        cells = {branch: self.palace_lines(branch, lines, width)
                 for branch, lines in star_lines.items()}
        centre_lines = {1: self.birth_lines(), 2: self.chart_lines()}  # by board row
        cell_rule = "-" * (width + 2)
        centre_width = 2 * len(cell_rule) + 1
        rule = "+" + "+".join([cell_rule] * 4) + "+"
        lines = [rule]
        for row_index, row in enumerate(BOARD):
            palaces = [cells[branch] for branch in row if branch is not None]
            height = max(map(len, palaces + [centre_lines.get(row_index, [])]))
            columns = [[f" {pad(line, width)} " for line in block(palace, height)]
                       for palace in palaces]
            if row_index in centre_lines:
                columns.insert(1, [centre(line, centre_width)
                                   for line in block(centre_lines[row_index], height, middle=True)])
            lines += ["|" + "|".join(fields) + "|" for fields in zip(*columns)]
            if row_index == 1:  # the centre goes on across the rule between chen and mao
                lines.append(f"+{cell_rule}+{' ' * centre_width}+{cell_rule}+")
            else:
                lines.append(rule)
        return "\n".join(lines)


def block(lines, height, middle=False):
    """The lines filled out with empty ones to height, at the bottom or around them."""
    top = (height - len(lines)) // 2 if middle else 0
    return [""] * top + lines + [""] * (height - top - len(lines))


# The zone comes from --utc-offset, so a time with a zone does not match.
LOCAL_TIME = re.compile(r"(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}))?)?")


def local_time(text):
    match = LOCAL_TIME.fullmatch(text)
    if not match:
        raise argparse.ArgumentTypeError(f"not a local time YYYY-MM-DDTHH:MM: '{text}'")
    if match[4] is None:
        raise argparse.ArgumentTypeError(f"the birth needs a time of day, YYYY-MM-DDTHH:MM: '{text}'")
    year, month, day, hour, minute, second = (int(field or 0) for field in match.groups())
    check_field(text, "year", year, 1, 9999)
    check_field(text, "month", month, 1, 12)
    check_field(text, "day", day, 1, monthrange(year, month)[1], f" in {year:04}-{month:02}")
    check_field(text, "hour", hour, 0, 23)
    check_field(text, "minute", minute, 0, 59)
    check_field(text, "second", second, 0, 59)
    return datetime.datetime(year, month, day, hour, minute, second)


def check_field(text, name, value, first, last, where=""):
    if not first <= value <= last:
        raise argparse.ArgumentTypeError(f"{name} must be from {first} through {last}{where}: "
                                         f"'{text}'")


# The calendar takes every zone less than a day from UTC.
UTC_OFFSETS = "from -23:59 through +23:59"


def utc_offset_minutes(text):
    match = re.fullmatch(r"([+-]?)(\d{1,2})(?::(\d{2}))?", text)
    if not match or int(match[2]) > 23 or int(match[3] or 0) > 59:
        raise argparse.ArgumentTypeError(f"not a UTC offset {UTC_OFFSETS} like +08:00 or -5: "
                                         f"'{text}'")
    minutes = int(match[2]) * 60 + int(match[3] or 0)
    return -minutes if match[1] == "-" else minutes


def longitude_degrees(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"longitude must be a number of degrees: '{text}'") from None
    if not -180.0 <= value <= 180.0:
        raise argparse.ArgumentTypeError(f"longitude must be from -180 through 180: '{text}'")
    return value


def glue_utc_offset(arguments):
    """--utc-offset -05:00 as --utc-offset=-05:00: argparse takes a separate value that starts
    with a minus sign, and is not a plain number, for an option."""
    glued = []
    for argument in arguments:
        if glued and glued[-1] == "--utc-offset" and re.fullmatch(r"[+-]\d{1,2}:\d\d", argument):
            glued[-1] += "=" + argument
        else:
            glued.append(argument)
    return glued


def parse_birth(arguments):
    parser = argparse.ArgumentParser(
        description=f"Print the natal Zi Wei Dou Shu chart of a birth. The calendar covers "
                    f"births on {CALENDAR_RANGE}.")
    parser.add_argument("local", nargs="?", type=local_time, default=local_time(DEFAULT_BIRTH),
                        help=f"birth in local civil time, YYYY-MM-DDTHH:MM "
                             f"(default {DEFAULT_BIRTH})")
    parser.add_argument("--utc-offset", type=utc_offset_minutes, default=480,
                        help=f"zone of the local time, {UTC_OFFSETS}, as +08:00 (the default) "
                             f"or -05:00")
    parser.add_argument("--gender", choices=["male", "female"], default="male")
    parser.add_argument("--longitude", type=longitude_degrees,
                        help="degrees east (west negative): chart by the true solar time there")
    parser.add_argument("--keys", action="store_true",
                        help="show the catalog's star keys instead of the Chinese names")
    options = parser.parse_args(glue_utc_offset(arguments))
    birth = Birth(options.local, options.utc_offset, ["male", "female"].index(options.gender),
                  options.longitude)
    return parser, birth, options.keys


def write_board(parser, text):
    """The board on standard output. A reader that closed the pipe ends the program quietly,
    any other failure to write with one line on standard error that says why."""
    try:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()
    except BrokenPipeError:
        discard_standard_output()
        sys.exit(1)
    except UnicodeEncodeError:
        discard_standard_output()
        parser.exit(1, f"{parser.prog}: standard output's encoding, {sys.stdout.encoding}, has no "
                       f"Chinese characters; set PYTHONIOENCODING=utf-8\n")
    except OSError as error:
        discard_standard_output()
        parser.exit(1, f"{parser.prog}: cannot write the chart: {error.strerror}\n")


def discard_standard_output():
    """Python flushes standard output once more at exit: what is left would fail again."""
    os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())


def main(arguments):
    parser, birth, star_keys = parse_birth(arguments)
    try:
        text = Board(birth, Names(star_keys)).text()
    except morvek.errors.MorvekEphemerisError as error:  # the calendar does not reach the birth
        parser.exit(1, f"{parser.prog}: the birth lies outside the calendar's range, "
                       f"{CALENDAR_RANGE} ({error})\n")
    except morvek.errors.MorvekError as error:
        parser.exit(1, f"{parser.prog}: {error}\n")
    write_board(parser, text)


if __name__ == "__main__":
    main(sys.argv[1:])
