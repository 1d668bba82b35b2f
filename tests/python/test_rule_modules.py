"""The rule-module argument of NativeZiweiContext: module dicts compiled and merged into the context."""

import gc
import json
import os
import time
import unittest

import _ziwei_native as native
import morvek
from catalog_fixtures import MINIMAL_PROFILE, MINIMAL_STAR_COUNT
from support import debug_allocator, run_python
from test_natal_chart import RecordingDict, jia_zi_facts

MODULE_KEYS = ["label", "stars_json", "brightness_json", "sihua_json", "flow_json", "masters_json"]
MALEFIC, CYCLE = 3, 4
JIA_LU_OF_THE_CATALOG = 0  # ziwei


def module(label, stars=(), flow=(), brightness=None, sihua=None):
    """A module dict; absent parts are empty texts."""
    texts = {"stars_json": list(stars), "flow_json": list(flow), "brightness_json": brightness,
             "sihua_json": sihua}
    result = dict.fromkeys(MODULE_KEYS, "")
    result["label"] = label
    for key, value in texts.items():
        if value:
            result[key] = json.dumps(value)
    return result


def constant_star(key, branch, **extra):
    return {"key": key, "rule": {"type": "constant", "value": branch}, **extra}


HUO = module("extra", stars=[constant_star("huo", 3, type="malefic")], flow=[constant_star("liu_huo", 5)],
             brightness={"huo": [0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1]}, sihua={"jia": {"lu": "huo"}})


FIRST = module("first", stars=[constant_star("a_star", 1)])
SECOND = module("second", stars=[constant_star("b_star", 2)])


def stars_of(context):
    return [context.star_count] + [context.find_star(key) for key in ("a_star", "b_star", "c_star")]


def stars_read_from_changing_lists():
    """The stars of contexts built from [FIRST, SECOND] while reading FIRST changes the list: it is
    cleared, or grown until it moves its storage."""
    late = module("late", stars=[constant_star("c_star", 3)])
    changes = {"clear": list.clear, "extend": lambda items: items.extend([late] * 1000)}
    catalog = native.NativeZiweiDataCatalog(MINIMAL_PROFILE)
    read = {}
    for name, change in changes.items():
        class Changing(dict):
            def __getitem__(self, key):
                change(modules)
                return super().__getitem__(key)

        # The list holds the only reference to its second item.
        modules = [Changing(FIRST), dict(SECOND)]
        read[name] = stars_of(native.NativeZiweiContext(catalog._core_context_capsule(), {}, modules))
    return read


class RuleModuleTestCase(unittest.TestCase):

    def setUp(self):
        self.catalog = native.NativeZiweiDataCatalog(MINIMAL_PROFILE)

    def context(self, modules, selection=None):
        return native.NativeZiweiContext(self.catalog._core_context_capsule(), selection or {}, modules)

    def chart(self, context):
        calendar = morvek.ChineseCalendar(480)
        local = morvek.CalendarDateTime(1984, 2, 2, 0, 30)
        return context.create_chart(jia_zi_facts(), calendar.to_instant(local), local, 0)


class MergedModuleTest(RuleModuleTestCase):

    def test_added_stars(self):
        context = self.context([HUO])
        self.assertEqual(context.star_count, MINIMAL_STAR_COUNT + 2)
        huo, liu_huo = context.find_star("huo"), context.find_star("liu_huo")
        self.assertEqual(context.star_metadata(huo), {"id": huo, "key": "huo", "category": MALEFIC, "is_natal": True})
        # A flow star without a category is a cycle star.
        self.assertEqual(context.star_metadata(liu_huo),
                         {"id": liu_huo, "key": "liu_huo", "category": CYCLE, "is_natal": False})
        chart = self.chart(context)
        self.assertEqual(chart.star_position(huo), 3)
        self.assertEqual(chart.brightness(huo), 3)
        self.assertEqual(chart.star_position(liu_huo), -1)

    def test_a_patch_is_an_option_named_after_the_label(self):
        selected = self.chart(self.context([HUO], {"sihua": {"jia": "extra"}}))
        self.assertEqual(selected.summary()["transforms"]["lu"], MINIMAL_STAR_COUNT)
        self.assertEqual(self.chart(self.context([HUO])).summary()["transforms"]["lu"], JIA_LU_OF_THE_CATALOG)

    def test_the_catalog_stays_as_it_was(self):
        with_module = self.context([HUO])
        self.assertEqual(with_module.generation, self.catalog.generation)
        without = self.context([])
        self.assertEqual(without.generation, with_module.generation)
        self.assertEqual((without.star_count, without.find_star("huo")), (MINIMAL_STAR_COUNT, -1))

    def test_modules_apply_in_list_order(self):
        first = module("first", stars=[constant_star("a_star", 1)])
        second = module("second", stars=[constant_star("b_star", 2)], sihua={"jia": {"ke": "a_star"}})
        context = self.context([first, second], {"sihua": {"jia": "second"}})
        self.assertEqual((context.find_star("a_star"), context.find_star("b_star")),
                         (MINIMAL_STAR_COUNT, MINIMAL_STAR_COUNT + 1))
        self.assertEqual(self.chart(context).summary()["transforms"]["ke"], MINIMAL_STAR_COUNT)

    def test_any_subscriptable_item_in_any_list(self):
        class Item:
            def __getitem__(self, key):
                return HUO[key]

        class Modules(list):
            pass

        for modules in ([Item()], Modules([HUO])):
            self.assertEqual(self.context(modules).find_star("huo"), MINIMAL_STAR_COUNT)

    def test_the_list_as_it_was_is_read_when_a_module_changes_it(self):
        # Under the debug allocator a read of the list's freed storage, or of the item that only
        # the list held, cannot pass by luck.
        result = run_python("import test_rule_modules; print(test_rule_modules.stars_read_from_changing_lists())",
                            [os.path.dirname(os.path.abspath(__file__))], variables=debug_allocator())
        self.assertEqual(result.returncode, 0, result.stderr)
        expected = stars_of(self.context([FIRST, SECOND]))
        self.assertEqual(result.stdout.strip(), str({"clear": expected, "extend": expected}))



class ModuleRefusalTest(RuleModuleTestCase):

    def test_a_module_is_read_in_key_order_and_compiled_before_the_next_is_read(self):
        cases = [("no masters_json", {key: "" for key in MODULE_KEYS[:5]}, KeyError),
                 ("stars_json that does not parse", dict(module("broken"), stars_json="["), RuntimeError)]
        for name, fields, error in cases:
            with self.subTest(name):
                failing, never_read = RecordingDict(fields), RecordingDict(HUO)
                with self.assertRaises(error):
                    self.context([failing, never_read])
                self.assertEqual(failing.read, MODULE_KEYS)
                self.assertEqual(never_read.read, [])

    def test_bad_modules(self):
        cases = [
            ([dict(module(" bad "), stars_json="[")], "JSON rule module ' bad ': JSON byte 1: expected value"),
            ([dict(module("m"), stars_json='[{"key": "x"}]')], "x.rule is required"),
            ([module("option1")], "custom JSON label is reserved by a built-in option: option1"),
            ([module("m", brightness={"nobody": [0] * 12})], "m: brightness.nobody: unknown star key"),
        ]
        for modules, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(RuntimeError) as caught:
                    self.context(modules)
                self.assertEqual(str(caught.exception), message)

    def test_a_rule_too_costly_to_compile_is_refused_before_it_is_evaluated(self):
        anchors = ["ming", "shen", "ziwei", "tianfu", "hour", "month", "year_branch", "month_branch",
                   "zheng_kong"]
        rule = {"type": "pipeline", "steps": [{"type": "anchor_offset", "anchor": name} for name in anchors]}
        start = time.monotonic()
        with self.assertRaises(RuntimeError) as caught:
            self.context([module("big", stars=[{"key": "x", "rule": rule}])])
        self.assertLess(time.monotonic() - start, 2.0)
        self.assertEqual(str(caught.exception),
                         "JSON rule module 'big': star 'x': rule table too large: 5159780352 positions, 10 steps")

    def test_the_catalog_is_checked_after_the_modules_are_read(self):
        test = self

        class Releasing(dict):
            """Drops the last reference to the catalog while the module is read."""

            def __getitem__(self, key):
                test.catalog = None
                gc.collect()
                return super().__getitem__(key)

        capsule = self.catalog._core_context_capsule()
        with self.assertRaises(ValueError) as caught:
            native.NativeZiweiContext(capsule, {}, [Releasing(HUO)])
        self.assertEqual(str(caught.exception), "catalog capsule does not refer to a live catalog")

    def test_a_repeated_label(self):
        with self.assertRaises(ValueError) as caught:
            self.context([module("twice", stars=[constant_star("a", 1)]), module(" twice\n")])
        self.assertEqual(str(caught.exception), "duplicate rule module label 'twice'")

    def test_caller_text_in_messages_is_escaped(self):
        unparsable = {"stars_json": "["}
        cases = [
            ("NUL in a key", RuntimeError, module("m", sihua={"a\0b": {"lu": "ziwei"}}),
             "unknown sihua stem 'a\\x00b'"),
            ("NUL in a label", RuntimeError, dict(module("a\0b"), **unparsable),
             "JSON rule module 'a\\x00b': JSON byte 1: expected value"),
            ("label outside UTF-8", RuntimeError, dict(module(b"\xffm\xe6\x98"), **unparsable),
             "JSON rule module '\\xffm\\xe6\\x98': JSON byte 1: expected value"),
            ("control bytes and UTF-8 in a label", RuntimeError, dict(module("\x01\u661f\x7f"), **unparsable),
             "JSON rule module '\\x01\u661f\\x7f': JSON byte 1: expected value"),
            ("JSON key outside UTF-8", RuntimeError,
             dict(module("m"), stars_json=b'[{"\xff": 1, "\xff": 2}]'),
             "JSON rule module 'm': JSON byte 16: duplicate object key '\\xff'"),
            ("star key of the merge", RuntimeError,
             module("m", sihua={"jia": {"lu": "no\0body"}}), "m: sihua.jia: unknown star key 'no\\x00body'"),
        ]
        for name, error, fields, message in cases:
            with self.subTest(name):
                with self.assertRaises(error) as caught:
                    self.context([fields])
                self.assertEqual(str(caught.exception), message)
        with self.assertRaises(ValueError) as caught:
            self.context([module("twice\0"), module("twice\0")])
        self.assertEqual(str(caught.exception), "duplicate rule module label 'twice\\x00'")

    def test_fields_that_are_not_strings(self):
        for key, value in [("label", 5), ("stars_json", None), ("masters_json", ["{}"])]:
            with self.subTest(key=key):
                with self.assertRaises(RuntimeError) as caught:
                    self.context([dict(HUO, **{key: value})])
                self.assertTrue(str(caught.exception).startswith("Unable to cast Python instance of type "))


if __name__ == "__main__":
    unittest.main()
