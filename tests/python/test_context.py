"""NativeZiweiContext: construction from a catalog capsule and a selection, and star lookups."""

import ctypes
import gc
import os
import unittest

import _ziwei_native as native
from catalog_fixtures import MINIMAL_PROFILE, MINIMAL_STAR_COUNT, STANDARD_PROFILE, ScratchCatalog
from support import run_python

_new_capsule = ctypes.pythonapi.PyCapsule_New
_new_capsule.restype = ctypes.py_object
_new_capsule.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
_capsule_pointer = ctypes.pythonapi.PyCapsule_GetPointer
_capsule_pointer.restype = ctypes.c_void_p
_capsule_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
CATALOG_CAPSULE = b"morvek_ziwei._native.NativeZiweiDataCatalog.v1"

MISSING_OPTION = ": missing selected option '{}'"


class ContextTestCase(unittest.TestCase):

    def setUp(self):
        self.catalog = native.NativeZiweiDataCatalog(MINIMAL_PROFILE)

    def context(self, selection=None, **keywords):
        return native.NativeZiweiContext(self.catalog._core_context_capsule(),
                                         {} if selection is None else selection, **keywords)

    def assert_refused(self, selection, path_and_detail):
        with self.assertRaises(RuntimeError) as caught:
            self.context(selection)
        self.assertEqual(str(caught.exception), MINIMAL_PROFILE + ": " + path_and_detail)


class ConstructorTest(ContextTestCase):

    def test_keyword_arguments_and_the_default_modules(self):
        capsule = self.catalog._core_context_capsule()
        for context in [native.NativeZiweiContext(capsule, {}),
                        native.NativeZiweiContext(catalog=capsule, selection={}),
                        native.NativeZiweiContext(capsule, {}, []),
                        native.NativeZiweiContext(capsule, selection={}, modules=[])]:
            self.assertEqual(context.generation, self.catalog.generation)
            self.assertEqual(context.star_count, MINIMAL_STAR_COUNT)

    def test_argument_types_are_checked_first(self):
        capsule = self.catalog._core_context_capsule()
        for arguments in [(self.catalog, {}), (capsule, [("masters", "option1")]),
                          (capsule, {}, ()), (capsule,)]:
            with self.subTest(arguments=arguments):
                with self.assertRaises(TypeError):
                    native.NativeZiweiContext(*arguments)

    def test_a_capsule_of_another_name_is_a_value_error(self):
        alien = _new_capsule(id(self), b"morvek._native.ChineseCalendarContext.v1", None)
        with self.assertRaises(ValueError):
            native.NativeZiweiContext(alien, {})

    def test_a_capsule_of_a_released_catalog_is_refused(self):
        with self.assertRaises(ValueError) as caught:
            native.NativeZiweiContext(
                native.NativeZiweiDataCatalog(MINIMAL_PROFILE)._core_context_capsule(), {})
        self.assertEqual(str(caught.exception), "catalog capsule does not refer to a live catalog")

    def test_the_catalog_is_checked_after_the_selection_is_read(self):
        test = self

        class ReleasingSelection(dict):
            """Drops the last reference to the catalog while the selection is read."""

            def get(self, key, default=None):
                test.catalog = None
                gc.collect()
                return super().get(key, default)

        capsule = self.catalog._core_context_capsule()
        with self.assertRaises(ValueError) as caught:
            native.NativeZiweiContext(capsule, ReleasingSelection())
        self.assertEqual(str(caught.exception), "catalog capsule does not refer to a live catalog")

    def test_a_catalog_made_at_its_address_is_refused(self):
        if "libasan" in os.environ.get("LD_PRELOAD", ""):
            self.skipTest("the sanitizer's allocator hands out no freed block again soon")
        for moment in REMAKING_MOMENTS:
            with self.subTest(moment):
                # Without malloc's per-thread cache, the catalog made next takes the freed one's block.
                result = run_python("import test_context; "
                                    f"print(test_context.context_over_a_remade_catalog({moment!r}))",
                                    [os.path.dirname(os.path.abspath(__file__))],
                                    variables={"GLIBC_TUNABLES": "glibc.malloc.tcache_count=0"})
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.strip(),
                                 "same address: True; catalog capsule does not refer to a live catalog")


REMAKING_MOMENTS = ("before the capsule is used", "while the selection is read")


def context_over_a_remade_catalog(moment):
    """A context made from the capsule of a minimal catalog that is freed, and a standard catalog made
    in its place, at one of REMAKING_MOMENTS: whether the new one took the old one's address, and the
    context's star count or its refusal."""
    # A path long enough that its text takes memory of another size than the catalog.
    standard = STANDARD_PROFILE.replace("profile.toml", "./" * 40 + "profile.toml")
    holder = [native.NativeZiweiDataCatalog(MINIMAL_PROFILE)]
    capsule = holder[0]._core_context_capsule()
    addresses = [_capsule_pointer(capsule, CATALOG_CAPSULE)]

    def remake():
        holder.clear()
        holder.append(native.NativeZiweiDataCatalog(standard))
        addresses.append(_capsule_pointer(holder[0]._core_context_capsule(), CATALOG_CAPSULE))

    class RemakingSelection(dict):
        def get(self, key, default=None):
            if len(addresses) == 1:
                remake()
            return super().get(key, default)

    if moment == REMAKING_MOMENTS[0]:
        remake()
    try:
        outcome = native.NativeZiweiContext(capsule, RemakingSelection()).star_count
    except ValueError as error:
        outcome = str(error)
    return f"same address: {addresses[0] == addresses[1]}; {outcome}"


class SelectionTest(ContextTestCase):

    def test_none_missing_and_unread_keys_leave_the_defaults(self):
        for selection in [{}, {"placement": None, "masters": None, "longevity": None},
                          {"defaults": {"placement": "option9"}, "colour": 5}]:
            with self.subTest(selection=selection):
                self.assertEqual(self.context(selection).star_count, MINIMAL_STAR_COUNT)

    def test_each_key_reaches_its_field(self):
        cases = [
            ("placement_default", "option9", "placement.ziwei" + MISSING_OPTION.format("option9")),
            ("brightness_default", "option9", "brightness.ziwei" + MISSING_OPTION.format("option9")),
            ("sihua_default", "option9", "sihua.jia" + MISSING_OPTION.format("option9")),
            ("masters", "option9", "masters" + MISSING_OPTION.format("option9")),
            ("longevity", "option9", "longevity.changsheng" + MISSING_OPTION.format("option9")),
            ("placement", {"ziwei": "option9"}, "placement.ziwei" + MISSING_OPTION.format("option9")),
            ("brightness", {"tianji": "option9"}, "brightness.tianji" + MISSING_OPTION.format("option9")),
            ("sihua", {"yi": "option9"}, "sihua.yi" + MISSING_OPTION.format("option9")),
            ("placement", {"changsheng": "option2"},
             "overrides.placement.changsheng: twelve-life-stage stars must use the longevity option"),
            ("sihua", {"Jia": "option2"}, "overrides.sihua.Jia: unknown stem key"),
            # Caller text shows control bytes and bytes outside UTF-8 escaped.
            ("sihua", {"j\0a": "option2"}, "overrides.sihua.j\\x00a: unknown stem key"),
            ("masters", "option\x019", "masters" + MISSING_OPTION.format("option\\x019")),
            ("placement", {"ziwei": b"option\xff"},
             "placement.ziwei" + MISSING_OPTION.format("option\\xff")),
        ]
        for key, value, message in cases:
            with self.subTest(key=key, value=value):
                self.assert_refused({key: value}, message)

    def test_existing_options_build_a_context(self):
        selection = {"placement": {"ziwei": "option2"}, "longevity": "option2",
                     "brightness": {"tianji": "option2", "changsheng": "option1"},
                     "sihua": {"jia": "option2"}, "masters": "option2"}
        self.assertEqual(self.context(selection).generation, self.catalog.generation)

    def test_maps_go_through_dict(self):
        self.assert_refused({"placement": [("ziwei", "option9")]},
                            "placement.ziwei" + MISSING_OPTION.format("option9"))
        self.assertEqual(self.context({"placement": [("ziwei", "option2")]}).star_count,
                         MINIMAL_STAR_COUNT)
        with self.assertRaises(TypeError):
            self.context({"placement": 5})
        with self.assertRaises(ValueError):
            self.context({"placement": ["ziwei"]})

    def test_values_must_be_strings(self):
        for selection in [{"masters": 1}, {"placement": {"ziwei": 2}}, {"sihua": {3: "option1"}}]:
            with self.subTest(selection=selection):
                with self.assertRaises(RuntimeError) as caught:
                    self.context(selection)
                self.assertIn("Unable to cast", str(caught.exception))

    def test_option_names_are_read_before_maps(self):
        with self.assertRaises(RuntimeError):
            self.context({"placement": 5, "longevity": 7})

    def test_the_dict_get_method_is_used(self):
        class AlwaysOption9(dict):
            def get(self, key, default=None):
                return "option9" if key == "masters" else default

        self.assert_refused(AlwaysOption9(), "masters" + MISSING_OPTION.format("option9"))


class StarLookupTest(ContextTestCase):

    def test_find_star(self):
        context = self.context()
        self.assertEqual(context.find_star("ziwei"), 0)
        self.assertEqual(context.find_star("liu_lucun"), MINIMAL_STAR_COUNT - 1)
        self.assertEqual(context.find_star("Ziwei"), -1)
        self.assertEqual(context.find_star("taiyang"), -1)

        class Key(str):
            pass

        self.assertEqual(context.find_star(Key("ziwei")), 0)
        for bad in [0, b"ziwei", bytearray(b"ziwei"), "\ud800"]:
            with self.subTest(bad=bad):
                with self.assertRaises(TypeError):
                    context.find_star(bad)

    def test_star_metadata(self):
        context = self.context()
        self.assertEqual(context.star_metadata(0),
                         {"id": 0, "key": "ziwei", "category": 0, "is_natal": True})
        last = context.star_metadata(context.star_count - 1)
        self.assertEqual(list(last), ["id", "key", "category", "is_natal"])
        self.assertEqual(last, {"id": 14, "key": "liu_lucun", "category": 1, "is_natal": False})
        with self.assertRaises(IndexError):
            context.star_metadata(context.star_count)
        for bad in [-1, 70000, 1.0, "0"]:
            with self.subTest(bad=bad):
                with self.assertRaises(TypeError):
                    context.star_metadata(bad)

    def test_properties_are_read_only(self):
        context = self.context()
        with self.assertRaises(AttributeError):
            context.star_count = 1
        with self.assertRaises(AttributeError):
            context.generation = 1


class LifetimeTest(unittest.TestCase):

    @staticmethod
    def add_flow_star(scratch, key):
        def insert_after(name, opening, line):
            scratch.write(name, scratch.read(name).replace(opening, opening + line + ",\n", 1))

        insert_after("stars.toml", "flow_stars = [\n", f'{{ key = "{key}", category = "lucky" }}')
        insert_after("placements.toml", "placements = [\n",
                     f'{{ star = "{key}", inputs = ["solar.year_branch"], shape = [12], '
                     'positions = [2, 11, 8, 5, 2, 11, 8, 5, 2, 11, 8, 5] }')
        insert_after("brightness.toml", "brightness = [\n",
                     f'{{ star = "{key}", values = [-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1] }}')

    def test_a_context_keeps_its_snapshot_across_reloads_and_the_catalog(self):
        with ScratchCatalog() as scratch:
            catalog = native.NativeZiweiDataCatalog(scratch.profile)
            context = native.NativeZiweiContext(catalog._core_context_capsule(), {})
            built = context.generation
            self.assertEqual(built, catalog.generation)

            self.add_flow_star(scratch, "liu_tianma")
            catalog.reload()
            self.assertGreater(catalog.generation, built)
            reloaded = native.NativeZiweiContext(catalog._core_context_capsule(), {})
            self.assertEqual(reloaded.star_count, MINIMAL_STAR_COUNT + 1)
            del catalog
            gc.collect()

            self.assertEqual(context.generation, built)
            self.assertEqual(context.star_count, MINIMAL_STAR_COUNT)
            self.assertEqual(context.find_star("liu_tianma"), -1)
            # The new star is the first flow star.
            self.assertEqual(reloaded.star_metadata(MINIMAL_STAR_COUNT - 1)["key"], "liu_tianma")


if __name__ == "__main__":
    unittest.main()
