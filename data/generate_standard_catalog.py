"""Writes the rule files of the standard catalog under data/standard/.

Every star's traditional rule is stated once below, the way a reader of the
tradition checks it: a start branch and a direction, an offset from an anchor,
or a table by stem, branch or month. The script expands each rule into the
placement table the engine loads (one branch for every combination of the
rule's inputs, row-major with the last input fastest) and writes the star list,
the brightness rows, the four transforms, the masters and the display names.
profile.toml is written by hand and is not touched.

Standard library only; Python 3.10 has no TOML module, so the TOML is written
here directly, and the display names go to names.json for readers without one. Run from anywhere, then check the result against the reference
charts:

    python3 data/generate_standard_catalog.py [folder]
    python3 data/verify_standard_catalog.py

The files go to data/standard/ unless another folder is named. A rule that
does not hold raises RuleError, also under python -O.
"""

import itertools
import json
import pathlib
import sys
import textwrap
from typing import Callable, NamedTuple

STANDARD_DIR = pathlib.Path(__file__).resolve().parent / "standard"

STEMS = "jia yi bing ding wu ji geng xin ren gui".split()
BRANCHES = "zi chou yin mao chen si wu wei shen you xu hai".split()
BRANCH = {name: index for index, name in enumerate(BRANCHES)}
BUREAUS = "water2 wood3 metal4 earth5 fire6".split()
GENDERS = ("male", "female")

# Rule inputs by their names in the rule files. The year is the lunar year; in a
# flow star's table the year inputs stand for the flow coordinate.
YEAR_STEM = "lunar.year_stem"
YEAR_BRANCH = "lunar.year_branch"
MONTH = "lunar.month_index"  # the effective month, leap months already split
DAY = "lunar.day_index"
HOUR = "lunar.hour_branch"
BUREAU = "anchor.bureau"
ZIWEI = "anchor.ziwei"
TIANFU = "anchor.tianfu"
LIFE = "anchor.life"
BODY = "anchor.body"
GENDER = "birth.gender"
ZHENG_KONG = "lunar.zheng_kong"

CARDINALITY = {
    YEAR_STEM: 10, YEAR_BRANCH: 12, MONTH: 12, DAY: 30, HOUR: 12, BUREAU: 5,
    ZIWEI: 12, TIANFU: 12, LIFE: 12, BODY: 12, GENDER: 2, ZHENG_KONG: 12,
}

# How an input value is named in the row comments of the placement file.
VALUE_LABEL = {
    YEAR_STEM: lambda value: STEMS[value],
    YEAR_BRANCH: lambda value: BRANCHES[value],
    MONTH: lambda value: f"month {value + 1}",
    HOUR: lambda value: f"{BRANCHES[value]} hour",
    BUREAU: lambda value: BUREAUS[value],
    LIFE: lambda value: f"life in {BRANCHES[value]}",
    BODY: lambda value: f"body in {BRANCHES[value]}",
    GENDER: lambda value: GENDERS[value],
}

FORWARD, BACKWARD = 1, -1


class RuleError(Exception):
    """A rule below that cannot be written as a table."""


def require(condition, message):
    if not condition:
        raise RuleError(message)


class Rule(NamedTuple):
    """A star's branch as a function of its inputs' values (taken mod 12)."""
    inputs: tuple
    place: Callable[..., int]


def branch_list(text):
    return [BRANCH[name] for name in text.split()]


def by_value(source, text):
    """A branch per value of the source, written as branch names; a shorter list
    repeats (a month table of four entries serves months 1-4, 5-8 and 9-12)."""
    table = branch_list(text)
    require(CARDINALITY[source] % len(table) == 0, f"{source}: {text!r} does not divide its values")
    return Rule((source,), lambda value: table[value % len(table)])


def counted(source, start, direction=FORWARD):
    """Starts at a branch with the source's first value, one step per value."""
    return Rule((source,), lambda value: BRANCH[start] + direction * value)


def from_anchor(anchor, steps):
    """A fixed number of branches from an anchor; negative steps go backward."""
    return Rule((anchor,), lambda branch: branch + steps)


# The four triads of year branches, by element; a branch's triad is its value mod 4.
TRIAD = {"water": 0, "metal": 1, "fire": 2, "wood": 3}  # shen-zi-chen, si-you-chou,
#                                                         yin-wu-xu, hai-mao-wei


def triad_table(**branch_of_triad):
    return {TRIAD[element]: BRANCH[name] for element, name in branch_of_triad.items()}


def by_triad(source, **branch_of_triad):
    table = triad_table(**branch_of_triad)
    return Rule((source,), lambda branch: table[branch % 4])


def by_season(source, spring, summer, autumn, winter):
    """Year branches yin-mao-chen, si-wu-wei, shen-you-xu and hai-zi-chou."""
    table = branch_list(" ".join((spring, summer, autumn, winter)))
    return Rule((source,), lambda branch: table[(branch - 2) % 12 // 3])


def yang_male_forward(year, gender):
    """Men of a yang year and women of a yin year count forward, the others
    backward. A year stem and its branch share their parity: even is yang."""
    return FORWARD if (year % 2 == 0) == (gender == 0) else BACKWARD


def twelve_cycle(keys, inputs, start, direction):
    """Twelve stars in a row: star k stands k steps from the start."""
    return {
        key: Rule(inputs, lambda *values, k=k: start(*values) + k * direction(*values))
        for k, key in enumerate(keys)
    }


# Branches that several rules count from.
def zuofu_branch(month):
    return BRANCH["chen"] + month


def youbi_branch(month):
    return BRANCH["xu"] - month


def wenchang_branch(hour):
    return BRANCH["xu"] - hour


def wenqu_branch(hour):
    return BRANCH["chen"] + hour


LUCUN = branch_list("yin mao si wu si wu shen you hai zi")  # by year stem, jia to gui
LIFE_STAGE_START = branch_list("shen hai si shen yin")  # changsheng by bureau, water2 to fire6
FIRE_START = triad_table(fire="chou", water="yin", metal="mao", wood="you")
BELL_START = triad_table(fire="mao", water="xu", metal="xu", wood="xu")


def fire_bell_forward(start):
    """A start branch by the year's triad, the hour counted forward from it."""
    return Rule((YEAR_BRANCH, HOUR), lambda year, hour: start[year % 4] + hour)


def fire_bell_by_gender(start):
    """As fire_bell_forward, but counted backward for yin men and yang women."""
    return Rule((GENDER, YEAR_BRANCH, HOUR), lambda gender, year, hour:
                start[year % 4] + hour * yang_male_forward(year, gender))


# The stars, (key, Chinese name), by category in registration order.
NATAL_STARS = {
    "major": "ziwei 紫微, tianji 天机, taiyang 太阳, wuqu 武曲, tiantong 天同, lianzhen 廉贞, "
             "tianfu 天府, taiyin 太阴, tanlang 贪狼, jumen 巨门, tianxiang 天相, tianliang 天梁, "
             "qisha 七杀, pojun 破军",
    "lucky": "zuofu 左辅, youbi 右弼, wenchang 文昌, wenqu 文曲, tiankui 天魁, tianyue 天钺, "
             "lucun 禄存, tianma 天马",
    "malefic": "qingyang 擎羊, tuoluo 陀罗, huoxing 火星, lingxing 铃星, dikong 地空, dijie 地劫",
    "minor": "hongluan 红鸾, tianxi 天喜, tianyao 天姚, xianchi 咸池, tianxing 天刑, santai 三台, "
             "bazuo 八座, longchi 龙池, fengge 凤阁, engguang 恩光, tiangui 天贵, taifu 台辅, "
             "fenggao 封诰, tiancai 天才, tianshou 天寿, tianguan 天官, tianfu_fortune 天福, "
             "tianchu 天厨, tianwu 天巫, tianyue_moon 天月, yinsha 阴煞, jieshen 解神, nianjie 年解, "
             "tianku 天哭, tianxu 天虚, guchen 孤辰, guasu 寡宿, feilian 蜚廉, posui 破碎, "
             "huagai 华盖, tiande 天德, yuede 月德, tiankong 天空, jielu 截路, kongwang 空亡, "
             "xunkong 旬空, tianshang 天伤, tianshi 天使",
    "cycle": "changsheng 长生, muyu 沐浴, guandai 冠带, linguan 临官, diwang 帝旺, shuai 衰, bing 病, "
             "si 死, mu 墓, jue 绝, tai 胎, yang 养, "
             "boshi_boshi 博士, boshi_lishi 力士, boshi_qinglong 青龙, boshi_xiaohao 小耗, "
             "boshi_jiangjun 将军, boshi_zoushu 奏书, boshi_feilian 飞廉, boshi_xishen 喜神, "
             "boshi_bingfu 病符, boshi_dahao 大耗, boshi_fubing 伏兵, boshi_guanfu 官府, "
             "jiangqian_jiangxing 将星, jiangqian_panan 攀鞍, jiangqian_suiyi 岁驿, "
             "jiangqian_xishen 息神, jiangqian_huagai 华盖, jiangqian_jiesha 劫煞, "
             "jiangqian_zaisha 灾煞, jiangqian_tiansha 天煞, jiangqian_zhibei 指背, "
             "jiangqian_xianchi 咸池, jiangqian_yuesha 月煞, jiangqian_wangshen 亡神, "
             "suiqian_suijian 岁建, suiqian_huiqi 晦气, suiqian_sangmen 丧门, suiqian_guansuo 贯索, "
             "suiqian_guanfu 官符, suiqian_xiaohao 小耗, suiqian_dahao 大耗, suiqian_longde 龙德, "
             "suiqian_baihu 白虎, suiqian_tiande 天德, suiqian_diaoke 吊客, suiqian_bingfu 病符",
}

# Flow stars: (key, Chinese name, natal counterpart, category). A flow star stands
# where its counterpart would for a birth in the flow coordinate's year; only the
# flow wenchang and wenqu follow the stem where their natal stars follow the hour.
FLOW_STARS = [
    ("liu_lucun", "流禄", "lucun", "lucky"),
    ("liu_tiankui", "流魁", "tiankui", "lucky"),
    ("liu_tianyue", "流钺", "tianyue", "lucky"),
    ("liu_wenchang", "流昌", "wenchang", "lucky"),
    ("liu_wenqu", "流曲", "wenqu", "lucky"),
    ("liu_tianma", "流马", "tianma", "lucky"),
    ("liu_qingyang", "流羊", "qingyang", "malefic"),
    ("liu_tuoluo", "流陀", "tuoluo", "malefic"),
    ("liu_hongluan", "流鸾", "hongluan", "minor"),
    ("liu_tianxi", "流喜", "tianxi", "minor"),
]


def named_stars(text):
    return [tuple(item.split()) for item in text.split(", ")]


def natal_keys(category):
    return [key for key, _ in named_stars(NATAL_STARS[category])]


LIFE_STAGES, BOSHI, JIANGQIAN, SUIQIAN = (natal_keys("cycle")[k:k + 12] for k in range(0, 48, 12))

# The placement rules of option1, grouped by the input they follow:
# (comment line, {star key: rule}).
NATAL_RULES = [
    ("ziwei series: fixed steps back from ziwei", {
        "ziwei": from_anchor(ZIWEI, 0),
        "tianji": from_anchor(ZIWEI, -1),
        "taiyang": from_anchor(ZIWEI, -3),
        "wuqu": from_anchor(ZIWEI, -4),
        "tiantong": from_anchor(ZIWEI, -5),
        "lianzhen": from_anchor(ZIWEI, -8),
    }),
    ("tianfu series: fixed steps forward from tianfu (tianfu mirrors ziwei across yin-shen)", {
        "tianfu": from_anchor(TIANFU, 0),
        "taiyin": from_anchor(TIANFU, 1),
        "tanlang": from_anchor(TIANFU, 2),
        "jumen": from_anchor(TIANFU, 3),
        "tianxiang": from_anchor(TIANFU, 4),
        "tianliang": from_anchor(TIANFU, 5),
        "qisha": from_anchor(TIANFU, 6),
        "pojun": from_anchor(TIANFU, 10),
    }),
    ("by the month: zuofu from chen forward, youbi from xu backward, tianyao from chou and "
     "tianxing from you forward", {
        "zuofu": Rule((MONTH,), zuofu_branch),
        "youbi": Rule((MONTH,), youbi_branch),
        "tianyao": counted(MONTH, "chou"),
        "tianxing": counted(MONTH, "you"),
    }),
    ("tianwu, tianyue_moon, yinsha and jieshen by the month", {
        "tianwu": by_value(MONTH, "si shen yin hai"),
        "tianyue_moon": by_value(MONTH, "xu si chen yin wei mao hai wei yin wu xu yin"),
        "yinsha": by_value(MONTH, "yin zi xu shen wu chen"),
        "jieshen": by_value(MONTH, "shen shen xu xu zi zi yin yin chen chen wu wu"),
    }),
    ("santai from zuofu forward and bazuo from youbi backward, counting the day", {
        "santai": Rule((MONTH, DAY), lambda month, day: zuofu_branch(month) + day),
        "bazuo": Rule((MONTH, DAY), lambda month, day: youbi_branch(month) - day),
    }),
    ("by the hour: wenchang from xu backward, wenqu from chen forward, taifu from wu and "
     "fenggao from yin forward", {
        "wenchang": Rule((HOUR,), wenchang_branch),
        "wenqu": Rule((HOUR,), wenqu_branch),
        "taifu": counted(HOUR, "wu"),
        "fenggao": counted(HOUR, "yin"),
    }),
    ("dijie forward and dikong backward from hai by the hour", {
        "dijie": counted(HOUR, "hai", FORWARD),
        "dikong": counted(HOUR, "hai", BACKWARD),
    }),
    ("engguang from wenchang and tiangui from wenqu: count the day forward, then step back one", {
        "engguang": Rule((HOUR, DAY), lambda hour, day: wenchang_branch(hour) + day - 1),
        "tiangui": Rule((HOUR, DAY), lambda hour, day: wenqu_branch(hour) + day - 1),
    }),
    ("huoxing and lingxing: a start by the year branch's triad, the hour counted forward", {
        "huoxing": fire_bell_forward(FIRE_START),
        "lingxing": fire_bell_forward(BELL_START),
    }),
    ("lucun by the year stem; qingyang one ahead of it, tuoluo one behind", {
        "lucun": Rule((YEAR_STEM,), lambda stem: LUCUN[stem]),
        "qingyang": Rule((YEAR_STEM,), lambda stem: LUCUN[stem] + 1),
        "tuoluo": Rule((YEAR_STEM,), lambda stem: LUCUN[stem] - 1),
    }),
    ("tiankui and tianyue by the year stem", {
        "tiankui": by_value(YEAR_STEM, "chou zi hai hai chou zi chou wu mao mao"),
        "tianyue": by_value(YEAR_STEM, "wei shen you you wei shen wei yin si si"),
    }),
    ("tianguan, tianfu_fortune and tianchu by the year stem", {
        "tianguan": by_value(YEAR_STEM, "wei chen si yin mao you hai you xu wu"),
        "tianfu_fortune": by_value(YEAR_STEM, "you shen zi hai mao yin wu si wu si"),
        "tianchu": by_value(YEAR_STEM, "si wu zi si wu shen yin wu you hai"),
    }),
    ("jielu and kongwang by the year stem: jia-ji shen you, yi-geng wu wei, bing-xin chen si, "
     "ding-ren yin mao, wu-gui zi chou", {
        "jielu": by_value(YEAR_STEM, "shen wu chen yin zi"),
        "kongwang": by_value(YEAR_STEM, "you wei si mao chou"),
    }),
    ("xunkong: the empty branch of the year's ten-pillar run that matches the year's yin or yang", {
        "xunkong": from_anchor(ZHENG_KONG, 0),
    }),
    ("tianma, xianchi and huagai by the year branch's triad", {
        "tianma": by_triad(YEAR_BRANCH, fire="shen", water="yin", metal="hai", wood="si"),
        "xianchi": by_triad(YEAR_BRANCH, fire="mao", water="you", metal="wu", wood="zi"),
        "huagai": by_triad(YEAR_BRANCH, fire="xu", water="chen", metal="chou", wood="wei"),
    }),
    ("guchen and guasu by the year branch's season", {
        "guchen": by_season(YEAR_BRANCH, "si", "shen", "hai", "yin"),
        "guasu": by_season(YEAR_BRANCH, "chou", "chen", "wei", "xu"),
    }),
    ("hongluan from mao backward by the year branch, tianxi opposite it", {
        "hongluan": counted(YEAR_BRANCH, "mao", BACKWARD),
        "tianxi": counted(YEAR_BRANCH, "you", BACKWARD),
    }),
    ("longchi from chen forward, fengge from xu backward by the year branch", {
        "longchi": counted(YEAR_BRANCH, "chen", FORWARD),
        "fengge": counted(YEAR_BRANCH, "xu", BACKWARD),
    }),
    ("by the year branch: tianku backward and tianxu forward from wu, nianjie from xu backward", {
        "tianku": counted(YEAR_BRANCH, "wu", BACKWARD),
        "tianxu": counted(YEAR_BRANCH, "wu", FORWARD),
        "nianjie": counted(YEAR_BRANCH, "xu", BACKWARD),
    }),
    ("tiande from you, yuede from si and tiankong from chou forward by the year branch", {
        "tiande": counted(YEAR_BRANCH, "you"),
        "yuede": counted(YEAR_BRANCH, "si"),
        "tiankong": counted(YEAR_BRANCH, "chou"),
    }),
    ("feilian and posui by the year branch", {
        "feilian": by_value(YEAR_BRANCH, "shen you xu si wu wei yin mao chen hai zi chou"),
        "posui": by_value(YEAR_BRANCH, "si chou you"),
    }),
    ("tiancai from the life palace and tianshou from the body palace, counting the year branch", {
        "tiancai": Rule((LIFE, YEAR_BRANCH), lambda life, year: life + year),
        "tianshou": Rule((BODY, YEAR_BRANCH), lambda body, year: body + year),
    }),
    ("tianshang in the friends palace, tianshi in the health palace", {
        "tianshang": from_anchor(LIFE, 5),
        "tianshi": from_anchor(LIFE, 7),
    }),
    ("twelve life stages: changsheng by the bureau, forward for yang men and yin women",
     twelve_cycle(LIFE_STAGES, (BUREAU, GENDER, YEAR_STEM),
                  lambda bureau, gender, stem: LIFE_STAGE_START[bureau],
                  lambda bureau, gender, stem: yang_male_forward(stem, gender))),
    ("boshi cycle: boshi on lucun, forward for yang men and yin women",
     twelve_cycle(BOSHI, (YEAR_STEM, GENDER), lambda stem, gender: LUCUN[stem], yang_male_forward)),
    ("jiangqian cycle: jiangxing by the year branch's triad, then forward",
     twelve_cycle(JIANGQIAN, (YEAR_BRANCH,),
                  by_triad(YEAR_BRANCH, fire="wu", water="zi", metal="you", wood="mao").place,
                  lambda year: FORWARD)),
    ("suiqian cycle: suijian on the year branch, then forward",
     twelve_cycle(SUIQIAN, (YEAR_BRANCH,), lambda year: year, lambda year: FORWARD)),
]

# Readings of other schools, each a complete named option for the stars it covers.
ALTERNATIVE_RULES = [
    ("option2", "huoxing and lingxing, the reading that counts the hour forward for yang men "
     "and yin women and backward for the others", {
        "huoxing": fire_bell_by_gender(FIRE_START),
        "lingxing": fire_bell_by_gender(BELL_START),
    }),
]


def as_natal(*flow_keys):
    """The flow stars' rules: those of their natal counterparts."""
    counterpart = {flow: natal for flow, _, natal, _ in FLOW_STARS}
    natal_rules = {key: rule for _, rules in NATAL_RULES for key, rule in rules.items()}
    return {flow: natal_rules[counterpart[flow]] for flow in flow_keys}


FLOW_RULES = [
    ("flow lucun, qingyang, tuoluo, tiankui and tianyue by the flow stem, as their natal stars "
     "by the year stem",
     as_natal("liu_lucun", "liu_qingyang", "liu_tuoluo", "liu_tiankui", "liu_tianyue")),
    ("flow wenchang and wenqu by the flow stem", {
        "liu_wenchang": by_value(YEAR_STEM, "si wu shen you shen you hai zi yin mao"),
        "liu_wenqu": by_value(YEAR_STEM, "you shen wu si wu si mao yin zi hai"),
    }),
    ("flow tianma, hongluan and tianxi by the flow branch, as their natal stars by the year "
     "branch",
     as_natal("liu_tianma", "liu_hongluan", "liu_tianxi")),
]

# Brightness by branch, zi to hai; "-" where the star has no level (qingyang and
# tuoluo never stand in four of the branches). Stars not named here have none.
LEVELS = "庙旺得利平不陷"  # levels 0 to 6
BRIGHTNESS = {
    "ziwei":     "平庙旺旺得旺庙庙旺旺得旺",
    "tianji":    "庙陷得旺利平庙陷得旺利平",
    "taiyang":   "陷不旺庙旺旺旺得得平不陷",
    "wuqu":      "旺庙得利庙平旺庙得利庙平",
    "tiantong":  "旺不利平平庙陷不旺平平庙",
    "lianzhen":  "平利庙平利陷平利庙平利陷",
    "tianfu":    "庙庙庙得庙得旺庙得旺庙得",
    "taiyin":    "庙庙旺陷陷陷不不利旺旺庙",
    "tanlang":   "旺庙平利庙陷旺庙平利庙陷",
    "jumen":     "旺不庙庙陷旺旺不庙庙陷旺",
    "tianxiang": "庙庙庙陷得得庙得庙陷得得",
    "tianliang": "庙旺庙庙庙陷庙旺陷得庙陷",
    "qisha":     "旺庙庙旺庙平旺庙庙旺庙平",
    "pojun":     "庙旺得陷旺平庙旺得陷旺平",
    "wenchang":  "得庙陷利得庙陷利得庙陷利",
    "wenqu":     "得庙平旺得庙陷旺得庙陷旺",
    "qingyang":  "陷庙-陷庙-陷庙-陷庙-",
    "tuoluo":    "-庙陷-庙陷-庙陷-庙陷",
    "huoxing":   "陷得庙利陷得庙利陷得庙利",
    "lingxing":  "陷得庙利陷得庙利陷得庙利",
}

# The four transforms, lu quan ke ji, by year stem.
SIHUA = {
    ("jia", "option1"): "lianzhen pojun wuqu taiyang",
    ("yi", "option1"): "tianji tianliang ziwei taiyin",
    ("bing", "option1"): "tiantong tianji wenchang lianzhen",
    ("ding", "option1"): "taiyin tiantong tianji jumen",
    ("wu", "option1"): "tanlang taiyin youbi tianji",
    ("ji", "option1"): "wuqu tanlang tianliang wenqu",
    ("geng", "option1"): "taiyang wuqu taiyin tiantong",
    ("xin", "option1"): "jumen taiyang wenqu wenchang",
    ("ren", "option1"): "tianliang ziwei zuofu wuqu",
    ("gui", "option1"): "pojun jumen taiyin tanlang",
    # Where schools differ: the ke of wu, the ke and ji of geng, the ke of ren.
    ("wu", "option2"): "tanlang taiyin taiyang tianji",
    ("geng", "option2"): "taiyang wuqu tiantong taiyin",
    ("ren", "option2"): "tianliang ziwei tianfu wuqu",
}

# Life master by the life palace's branch, body master by the year branch, zi to hai.
LIFE_MASTERS = "tanlang jumen lucun wenqu lianzhen wuqu pojun wuqu lianzhen wenqu lucun jumen"
BODY_MASTERS = ("huoxing tianxiang tianliang tiantong wenchang tianji "
                "huoxing tianxiang tianliang tiantong wenchang tianji")

# Display names in the engine's index order.
DISPLAY_NAMES = {
    "stems": "甲 乙 丙 丁 戊 己 庚 辛 壬 癸",  # jia to gui
    "branches": "子 丑 寅 卯 辰 巳 午 未 申 酉 戌 亥",  # zi to hai
    "palaces": "命宫 兄弟 夫妻 子女 财帛 疾厄 迁移 交友 官禄 田宅 福德 父母",  # palace order, life first
    "bureaus": "水二局 木三局 金四局 土五局 火六局",  # water2 to fire6
    "brightness": " ".join(LEVELS),  # levels 0 to 6
    "transforms": "化禄 化权 化科 化忌",  # lu, quan, ke, ji
}

GENERATED_NOTE = "# Written by data/generate_standard_catalog.py: change the script and rerun it."


def expand(rule):
    """Positions of a rule: one branch per combination, the last input fastest."""
    ranges = [range(CARDINALITY[source]) for source in rule.inputs]
    return [rule.place(*values) % 12 for values in itertools.product(*ranges)]


def toml_value(value):
    if isinstance(value, str):
        return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'
    if isinstance(value, int):
        return str(value)
    return "[" + ", ".join(map(toml_value, value)) + "]"


def toml_entry(array_name, **fields):
    """One table of an array of tables; option1, the default, is left unwritten."""
    lines = [f"[[{array_name}]]"]
    lines += [f"{name} = {toml_value(value)}" for name, value in fields.items()
              if not (name == "option" and value == "option1")]
    return "\n".join(lines) + "\n"


def heading(text):
    return "\n".join(textwrap.wrap(text, width=98, initial_indent="# ", subsequent_indent="# "))


def file_text(description, *sections):
    return "\n".join([GENERATED_NOTE, heading(description), "format_version = 1\n", *sections])


def positions_lines(rule):
    """The positions, one line per row of the last input, each row labelled."""
    positions = expand(rule)
    if len(rule.inputs) == 1:
        return f"positions = {toml_value(positions)}\n"
    width = CARDINALITY[rule.inputs[-1]]
    leading = [range(CARDINALITY[source]) for source in rule.inputs[:-1]]
    lines = ["positions = ["]
    for row, values in enumerate(itertools.product(*leading)):
        label = ", ".join(VALUE_LABEL[source](value) for source, value in zip(rule.inputs, values))
        lines.append(f"  {', '.join(map(str, positions[row * width:(row + 1) * width]))},  # {label}")
    return "\n".join(lines) + "\n]\n"


def placements_file():
    groups = [("option1", comment, rules) for comment, rules in NATAL_RULES + FLOW_RULES]
    sections = []
    for option, comment, rules in groups + ALTERNATIVE_RULES:
        entries = [toml_entry("placements", star=key, option=option, inputs=list(rule.inputs),
                              shape=[CARDINALITY[source] for source in rule.inputs])
                   + positions_lines(rule) for key, rule in rules.items()]
        title = comment if option == "option1" else f"{option}, {comment}"
        sections.append(heading(title) + "\n" + "\n".join(entries))
    return file_text("Placement tables, one per star and option: a branch for every combination "
                     "of the inputs' values, row-major with the last input fastest.", *sections)


def all_natal_stars():
    return [star for text in NATAL_STARS.values() for star in named_stars(text)]


def stars_file():
    natal = [toml_entry("natal_stars", key=key, category=category)
             for category, text in NATAL_STARS.items() for key, _ in named_stars(text)]
    flow = [toml_entry("flow_stars", key=key, category=category)
            for key, _, _, category in FLOW_STARS]
    return file_text("The stars of the catalog, natal stars first.", *natal, *flow)


def brightness_levels(key):
    levels = BRIGHTNESS.get(key, "-" * 12)
    require(len(levels) == 12, f"{key}: brightness needs 12 levels")
    return [-1 if level == "-" else LEVELS.index(level) for level in levels]


def brightness_file():
    rows = [(key, brightness_levels(key)) for key, _ in all_natal_stars()]
    rows += [(key, brightness_levels(natal)) for key, _, natal, _ in FLOW_STARS]
    return file_text("Brightness by branch, zi to hai: 0 miao 庙, 1 wang 旺, 2 de 得, 3 li 利, "
                     "4 ping 平, 5 bu 不, 6 xian 陷; -1 where the tradition gives the star no level. "
                     "A flow star shines as its natal star does.",
                     *(toml_entry("brightness", star=key, values=values) for key, values in rows))


def sihua_file():
    entries = [toml_entry("sihua", stem=stem, option=option,
                          **dict(zip(("lu", "quan", "ke", "ji"), stars.split())))
               for (stem, option), stars in SIHUA.items()]
    return file_text("The four transforms of each year stem; option2 rows are the readings of "
                     "other schools for the stems wu, geng and ren.", *entries)


def masters_file():
    return file_text("Life master by the life palace's branch, body master by the year branch, "
                     "zi to hai.",
                     toml_entry("masters", life=LIFE_MASTERS.split(), body=BODY_MASTERS.split()))


def names_file():
    """The display names as JSON, which any Python reads without a TOML module:
    one key a line, the star names one a line."""
    stars = all_natal_stars() + [(key, name) for key, name, _, _ in FLOW_STARS]
    fields = {"format_version": 1, **{key: names.split() for key, names in DISPLAY_NAMES.items()},
              "stars": dict(stars)}
    indent = {"stars": 2}
    lines = [f"  {json.dumps(key)}: {json.dumps(value, ensure_ascii=False, indent=indent.get(key))}"
             .replace("\n", "\n  ") for key, value in fields.items()]
    return "{\n" + ",\n".join(lines) + "\n}\n"


def check_rule_coverage():
    """Every star has exactly one option1 rule; other options name known stars."""
    keys = [key for key, _ in all_natal_stars()] + [key for key, _, _, _ in FLOW_STARS]
    ruled = [key for _, rules in NATAL_RULES + FLOW_RULES for key in rules]
    require(sorted(ruled) == sorted(keys), f"stars without exactly one rule: {set(ruled) ^ set(keys)}")
    require(all(key in keys for _, _, rules in ALTERNATIVE_RULES for key in rules),
            "an option rule names an unknown star")
    require(all(key in keys for stars in SIHUA.values() for key in stars.split()),
            "a transform names an unknown star")
    require(all((stem, "option1") in SIHUA for stem in STEMS), "a stem lacks its option1 transforms")
    require(set(BRIGHTNESS) <= set(keys), f"brightness of unknown stars: {set(BRIGHTNESS) - set(keys)}")


def main(arguments):
    folder = pathlib.Path(arguments[0]) if arguments else STANDARD_DIR
    check_rule_coverage()
    files = {
        "stars.toml": stars_file(),
        "placements.toml": placements_file(),
        "brightness.toml": brightness_file(),
        "sihua.toml": sihua_file(),
        "masters.toml": masters_file(),
        "names.json": names_file(),
    }
    for name, text in files.items():
        (folder / name).write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main(sys.argv[1:])
