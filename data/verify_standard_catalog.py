"""Checks the standard catalog's rule files against the reference natal charts.

Reads data/standard/profile.toml and the rule files it names (never the
generator's rules), selects the options an empty selection gets, and rebuilds
every chart of tests/data/charts/charts.jsonl from the chart's lunar date, hour
and gender alone: the anchors the traditional way, then every natal star by
looking its placement table up as the engine does (row-major index over the
table's inputs). Compares the anchors, every star's branch, the year
transforms, the masters and the brightness with the reference, and reports
every difference. Exit status 0 only when all charts match.

Standard library only:  python3 data/verify_standard_catalog.py [charts.jsonl]
"""

import json
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
PROFILE = ROOT / "data" / "standard" / "profile.toml"
CHARTS = ROOT / "tests" / "data" / "charts" / "charts.jsonl"

STEM_KEYS = "jia yi bing ding wu ji geng xin ren gui".split()
LIFE_STAGE_KEYS = "changsheng muyu guandai linguan diwang shuai bing si mu jue tai yang".split()

# The thirty rule inputs and their numbers of values.
STEM, BRANCH = 10, 12
CARDINALITY = {
    **{f"{calendar}.{pillar}_stem": STEM for calendar in ("solar", "lunar")
       for pillar in ("year", "month", "day", "hour")},
    **{f"{calendar}.{pillar}_branch": BRANCH for calendar in ("solar", "lunar")
       for pillar in ("year", "month", "day", "hour")},
    "anchor.bureau": 5, "anchor.ziwei": 12, "anchor.tianfu": 12, "anchor.life": 12, "anchor.body": 12,
    "solar.zheng_kong": 12, "solar.fu_kong": 12, "lunar.zheng_kong": 12, "lunar.fu_kong": 12,
    "solar.month_index": 12, "lunar.month_index": 12, "lunar.day_index": 30, "solar.day_index": 33,
    "birth.gender": 2,
}
# What a flow layer can supply to a flow star's table.
FLOW_INPUTS = {"solar.year_stem", "solar.year_branch", "lunar.year_stem", "lunar.year_branch",
               "anchor.bureau", "anchor.ziwei", "anchor.tianfu", "anchor.life", "anchor.body",
               "birth.gender"}


class CatalogError(Exception):
    pass


# ---------------------------------------------------------------------------
# A reader for the TOML the catalog uses: comments, [table] and [[array]]
# headers, bare keys, basic strings, integers and (multi-line) arrays of them.
# Anything else is refused, so that nothing is silently misread.

class TomlReader:
    def __init__(self, path):
        self.path = path
        self.text = path.read_text(encoding="utf-8")
        self.at = 0

    def fail(self, message):
        line = self.text.count("\n", 0, self.at) + 1
        raise CatalogError(f"{self.path}:{line}: {message}")

    def peek(self):
        """The next character, or "" at the end (so test it with ==, never with in)."""
        return self.text[self.at] if self.at < len(self.text) else ""

    def skip_blanks(self, newlines):
        while True:
            char = self.peek()
            if char == " " or char == "\t" or (newlines and char in ("\r", "\n")):
                self.at += 1
            elif char == "#":
                while self.peek() not in ("", "\n"):
                    self.at += 1
            else:
                return

    def expect(self, literal):
        if not self.text.startswith(literal, self.at):
            self.fail(f"expected {literal!r}")
        self.at += len(literal)

    def key(self):
        start = self.at
        while self.peek().isalnum() or self.peek() in ("_", "-"):
            self.at += 1
        if start == self.at:
            self.fail("expected a bare key")
        return self.text[start:self.at]

    def string(self):
        self.expect('"')
        chars = []
        while True:
            char = self.peek()
            self.at += 1
            if char == '"':
                return "".join(chars)
            if char == "\\":
                escaped = self.peek()
                self.at += 1
                if escaped not in ('"', "\\"):
                    self.fail("unsupported escape")
                chars.append(escaped)
            elif char in ("", "\n"):
                self.fail("unterminated string")
            else:
                chars.append(char)

    def integer(self):
        start = self.at
        if self.peek() in ("+", "-"):
            self.at += 1
        while self.peek().isdigit():
            self.at += 1
        digits = self.text[start:self.at]
        if not digits.lstrip("+-").isdigit():
            self.fail("expected a value")
        return int(digits)

    def value(self):
        char = self.peek()
        if char == '"':
            return self.string()
        if char == "[":
            self.at += 1
            items = []
            while True:
                self.skip_blanks(newlines=True)
                if self.peek() == "]":
                    self.at += 1
                    return items
                items.append(self.value())
                self.skip_blanks(newlines=True)
                if self.peek() == ",":
                    self.at += 1
                elif self.peek() != "]":
                    self.fail("expected ',' or ']' in an array")
        return self.integer()

    def end_of_line(self):
        self.skip_blanks(newlines=False)
        if self.peek() not in ("", "\n"):
            self.fail("unexpected text after a value")

    def document(self):
        root = {}
        table = root
        while True:
            self.skip_blanks(newlines=True)
            if not self.peek():
                return root
            if self.text.startswith("[[", self.at):
                self.at += 2
                name = self.key()
                self.expect("]]")
                table = {}
                root.setdefault(name, []).append(table)
            elif self.peek() == "[":
                self.at += 1
                name = self.key()
                self.expect("]")
                if name in root:
                    self.fail(f"table {name!r} defined twice")
                table = root[name] = {}
            else:
                name = self.key()
                self.skip_blanks(newlines=False)
                self.expect("=")
                self.skip_blanks(newlines=False)
                if name in table:
                    self.fail(f"key {name!r} defined twice")
                table[name] = self.value()
            self.end_of_line()


def read_toml(path):
    document = TomlReader(path).document()
    if document.get("format_version") != 1:
        raise CatalogError(f"{path}: format_version must be 1")
    return document


# ---------------------------------------------------------------------------
# The catalog, as the loader reads it.

class Catalog:
    def __init__(self, profile_path):
        profile = read_toml(profile_path)
        files = {role: read_toml(profile_path.parent / profile[role])
                 for role in ("stars", "placement_rules", "brightness_rules", "sihua_rules", "master_rules")}
        self.natal = [star["key"] for star in files["stars"]["natal_stars"]]
        self.flow = [star["key"] for star in files["stars"]["flow_stars"]]
        if len(set(self.natal + self.flow)) != len(self.natal + self.flow):
            raise CatalogError("a star key is registered twice")
        self.placements = self.keyed(files["placement_rules"]["placements"], "star", self.placement_table)
        self.brightness = self.keyed(files["brightness_rules"]["brightness"], "star", self.brightness_row)
        self.sihua = self.keyed(files["sihua_rules"]["sihua"], "stem", self.sihua_row)
        self.masters = {entry.get("option", "option1"): self.master_tables(entry)
                        for entry in files["master_rules"]["masters"]}
        self.check_life_stage_options()
        self.select(profile)

    def keyed(self, entries, key_name, read):
        table = {}
        for entry in entries:
            key = (entry[key_name], entry.get("option", "option1"))
            if key in table:
                raise CatalogError(f"duplicate entry {key}")
            table[key] = read(entry)
        return table

    def known_star(self, key):
        if key not in self.natal and key not in self.flow:
            raise CatalogError(f"unknown star key {key!r}")
        return key

    def placement_table(self, entry):
        self.known_star(entry["star"])
        inputs, shape, positions = entry["inputs"], entry["shape"], entry["positions"]
        if not inputs or [CARDINALITY.get(name) for name in inputs] != shape:
            raise CatalogError(f"{entry['star']}: inputs {inputs} do not have the shape {shape}")
        size = 1
        for count in shape:
            size *= count
        if len(positions) != size or not all(0 <= branch <= 11 for branch in positions):
            raise CatalogError(f"{entry['star']}: expected {size} branches 0..11")
        return inputs, positions

    def brightness_row(self, entry):
        self.known_star(entry["star"])
        values = entry["values"]
        if len(values) != 12 or not all(-1 <= level <= 6 for level in values):
            raise CatalogError(f"{entry['star']}: expected 12 levels -1..6")
        return values

    def sihua_row(self, entry):
        if entry["stem"] not in STEM_KEYS:
            raise CatalogError(f"unknown stem {entry['stem']!r}")
        return [self.natal_star(entry[name]) for name in ("lu", "quan", "ke", "ji")]

    def natal_star(self, key):
        if key not in self.natal:
            raise CatalogError(f"{key!r} is not a natal star")
        return key

    def master_tables(self, entry):
        if len(entry["life"]) != 12 or len(entry["body"]) != 12:
            raise CatalogError("life and body tables must each hold 12 star keys")
        return ([self.natal_star(key) for key in entry["life"]],
                [self.natal_star(key) for key in entry["body"]])

    def check_life_stage_options(self):
        options = {option for star, option in self.placements if star in LIFE_STAGE_KEYS}
        for option in options:
            missing = [stage for stage in LIFE_STAGE_KEYS if (stage, option) not in self.placements]
            if missing:
                raise CatalogError(f"option {option!r} lacks the life stages {missing}")

    def select(self, profile):
        """The options of an empty selection: the profile's choice, else its default."""
        defaults = profile.get("defaults", {})

        def option(component, key):
            return profile.get(component, {}).get(key, defaults.get(component, "option1"))

        def table(tables, component, key, chosen):
            if (key, chosen) not in tables:
                raise CatalogError(f"{component}.{key}: missing selected option {chosen!r}")
            return tables[(key, chosen)]

        self.star_table = {}
        for key in self.natal + self.flow:
            is_stage = key in self.natal and key in LIFE_STAGE_KEYS
            chosen = defaults.get("longevity", "option1") if is_stage else option("placement", key)
            self.star_table[key] = table(self.placements, "longevity" if is_stage else "placement", key, chosen)
        self.star_brightness = {key: table(self.brightness, "brightness", key, option("brightness", key))
                                for key in self.natal + self.flow}
        self.stem_sihua = [table(self.sihua, "sihua", stem, option("sihua", stem)) for stem in STEM_KEYS]
        self.life_masters, self.body_masters = self.masters[defaults.get("masters", "option1")]
        for key in self.flow:
            unserved = set(self.star_table[key][0]) - FLOW_INPUTS
            if unserved:
                raise CatalogError(f"flow star {key}: a flow layer cannot supply {sorted(unserved)}")


def look_up(table, values):
    """The branch of a table at the given input values, as the engine finds it:
    the sum of value times stride, strides row-major with the last input fastest."""
    inputs, positions = table
    strides, stride = [], 1
    for name in reversed(inputs):
        strides.insert(0, stride)
        stride *= CARDINALITY[name]
    missing = [name for name in inputs if name not in values]
    if missing:
        raise CatalogError(f"the charts give no value for the inputs {missing}")
    return positions[sum(values[name] * stride for name, stride in zip(inputs, strides))]


# ---------------------------------------------------------------------------
# Anchors the traditional way.

def palace_stems(year_stem):
    """Five tigers: the yin palace's stem from the year stem, counted on to chou."""
    yin_stem = (year_stem % 5 + 1) * 2
    return [(yin_stem + (branch - 2) % 12) % 10 for branch in range(12)]


# Bureau of the life palace: the nayin element of its stem and branch.
# By (stem // 2 + (branch // 2) % 3) mod 5: metal4, water2, fire6, earth5, wood3.
NAYIN_BUREAU = [2, 0, 4, 3, 1]


def bureau_of(stem, branch):
    return NAYIN_BUREAU[(stem // 2 + (branch // 2) % 3) % 5]


def ziwei_branch(bureau, day):
    """Divide the day by the bureau number, borrowing days up to a multiple:
    count the quotient from yin, then an odd loan backward, an even one forward."""
    number = bureau + 2
    quotient = -(-day // number)
    loan = quotient * number - day
    step = -loan if loan % 2 else loan
    return (2 + quotient - 1 + step) % 12


def kong_pair(stem, branch):
    """The two branches the year's ten-pillar run leaves empty: (zheng, fu)."""
    place = (6 * stem - 5 * branch) % 60
    first = 10 - 2 * (place // 10)
    return (first % 12, (first + 1) % 12) if stem % 2 == 0 else ((first + 1) % 12, first % 12)


def chart_inputs(chart):
    """The rule inputs of a reference chart, from its lunar date, hour and gender."""
    lunar = chart["lunar"]
    # A late-rat birth is the zi hour of the next day.
    day = lunar["day"] + (1 if chart["time_index"] == 12 else 0)
    month = lunar["month"]
    if lunar["leap"] and day > 15:  # the second half of a leap month counts as the next month
        month = month % 12 + 1
    hour = chart["time_index"] % 12
    year_stem, year_branch = (lunar["year"] + 6) % 10, (lunar["year"] + 8) % 12
    life = (month + 1 - hour) % 12
    body = (month + 1 + hour) % 12
    stems = palace_stems(year_stem)
    bureau = bureau_of(stems[life], life)
    ziwei = ziwei_branch(bureau, day)
    zheng_kong, fu_kong = kong_pair(year_stem, year_branch)
    values = {
        "lunar.year_stem": year_stem, "lunar.year_branch": year_branch,
        "lunar.month_index": month - 1, "lunar.day_index": day - 1, "lunar.hour_branch": hour,
        "anchor.bureau": bureau, "anchor.ziwei": ziwei, "anchor.tianfu": (16 - ziwei) % 12,
        "anchor.life": life, "anchor.body": body, "birth.gender": chart["gender"],
        "lunar.zheng_kong": zheng_kong, "lunar.fu_kong": fu_kong,
    }
    return values, stems


# ---------------------------------------------------------------------------
# The comparison.

def compare(label, actual, expected, faults):
    if actual != expected:
        faults.append(f"{label}: catalog {actual!r}, reference {expected!r}")


def check_chart(catalog, chart):
    values, stems = chart_inputs(chart)
    faults = []
    compare("life palace", values["anchor.life"], chart["life_palace"], faults)
    compare("body palace", values["anchor.body"], chart["body_palace"], faults)
    compare("bureau", values["anchor.bureau"], chart["bureau"], faults)
    compare("palace stems", stems, chart["palace_stems"], faults)
    placed = {key: look_up(catalog.star_table[key], values) for key in catalog.natal}
    compare("star keys", sorted(placed), sorted(chart["stars"]), faults)
    for key in catalog.natal:
        if key in chart["stars"]:
            compare(key, placed[key], chart["stars"][key], faults)
        compare(f"brightness of {key}", catalog.star_brightness[key][placed[key]],
                chart["brightness"].get(key, -1), faults)
    transforms = dict(zip(("lu", "quan", "ke", "ji"), catalog.stem_sihua[values["lunar.year_stem"]]))
    compare("year transforms", transforms, chart["year_transforms"], faults)
    compare("life master", catalog.life_masters[values["anchor.life"]], chart["life_master"], faults)
    compare("body master", catalog.body_masters[values["lunar.year_branch"]], chart["body_master"], faults)
    return faults


def check_flow_counterparts(catalog):
    """A flow star over the same year inputs as a natal star must follow the
    same rule: at a flow year equal to the birth year it stands with it."""
    faults = []
    for key in catalog.flow:
        natal = key.removeprefix("liu_")
        if natal in catalog.star_table and catalog.star_table[natal][0] == catalog.star_table[key][0]:
            compare(f"flow star {key}", catalog.star_table[key], catalog.star_table[natal], faults)
    return faults


def main(arguments):
    charts_path = pathlib.Path(arguments[0]) if arguments else CHARTS
    try:
        catalog = Catalog(PROFILE)
        with open(charts_path, encoding="utf-8") as source:
            charts = [json.loads(line) for line in source if line.strip()]
        failed = 0
        for chart in charts:
            faults = check_chart(catalog, chart)
            if faults:
                failed += 1
                print(f"{chart['local']} (time index {chart['time_index']}, gender {chart['gender']}):")
                print("".join(f"  {fault}\n" for fault in faults), end="")
        flow_faults = check_flow_counterparts(catalog)
        print("".join(f"{fault}\n" for fault in flow_faults), end="")
    except (CatalogError, KeyError) as error:
        print(f"catalog error: {error!r}")
        return 2
    print(f"{len(charts) - failed} of {len(charts)} charts match "
          f"({len(catalog.natal)} natal stars, transforms, masters and brightness each)")
    return 0 if failed == 0 and not flow_faults and charts else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
