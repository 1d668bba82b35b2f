"""Status codes raised through morvek.errors, and the calendar context runner."""

import sys
import unittest

import _ziwei_binding_probe as probe
import morvek
import morvek.errors
from support import RecordedStatus, RecordingRaiser


class CheckStatusTest(unittest.TestCase):

    def test_five_arguments_for_each_status(self):
        unknown = ("MORVEK_STATUS_UNKNOWN", "unknown Morvek status")
        cases = [
            (-1, ("MORVEK_ERROR_INVALID_ARGUMENT", "invalid argument"), 1),
            (-4, ("MORVEK_ERROR_UNSUPPORTED", "unsupported operation"), 1),
            (-1002, ("MORVEK_EPHEMERIS_ERROR_COVERAGE_GAP",
                     "ephemeris route exists but does not cover the requested time"), 10),
            (-1004, ("MORVEK_EPHEMERIS_ERROR_EVAL_FAILED", "ephemeris block evaluation failed"), 10),
            (-2001, ("MORVEK_FILE_ERROR_NOT_FOUND", "file not found"), 20),
            (-6003, ("MORVEK_RUNTIME_ERROR_REGISTRY_FAILED", "runtime registry operation failed"),
             60),
            (-1005, unknown, 10),
            (-999, unknown, 1),
            (-4500, unknown, 40),
            (7000, unknown, 999),
            (-7000, unknown, 999),
            (5, unknown, 1),
            (-2**31, unknown, 999),
        ]
        for status, (name, message), category in cases:
            with self.subTest(status=status), RecordingRaiser() as raiser:
                with self.assertRaises(RecordedStatus):
                    probe.check_status(status, "ZiweiChart.modify")
                self.assertEqual(raiser.calls,
                                 [("ZiweiChart.modify", status, name, message, category)])

    def test_a_raiser_that_returns_is_a_runtime_error(self):
        with RecordingRaiser(raises=False):
            with self.assertRaisesRegex(RuntimeError,
                                        "^native status raiser returned without throwing$"):
                probe.check_status(-3, "Ziwei set flow")

    def test_status_zero_never_imports_the_errors_module(self):
        saved = sys.modules["morvek.errors"]
        sys.modules["morvek.errors"] = None  # any import of it now fails
        try:
            probe.check_status(0, "Ziwei create chart")
        finally:
            sys.modules["morvek.errors"] = saved

    def test_the_base_package_raiser_picks_the_category_exception(self):
        with self.assertRaises(morvek.errors.MorvekEphemerisError) as caught:
            probe.check_status(-1002, "Ziwei chart time")
        error = caught.exception
        self.assertEqual(str(error),
                         "Ziwei chart time: ephemeris route exists but does not cover the "
                         "requested time")
        self.assertEqual((error.operation, error.status, error.name, error.category),
                         ("Ziwei chart time", -1002, "MORVEK_EPHEMERIS_ERROR_COVERAGE_GAP", 10))


class CapsuleReturning:
    def __init__(self, value):
        self.value = value

    def _core_context_capsule(self):
        return self.value


class CalendarRunnerTest(unittest.TestCase):

    def setUp(self):
        probe.install_base_calendar_api()
        self.calendar = morvek.ChineseCalendar()

    def test_the_context_must_be_a_capsule(self):
        with self.assertRaises(TypeError) as caught:
            probe.run_returning(CapsuleReturning(None), "Ziwei create chart", 0)
        self.assertEqual(str(caught.exception),
                         "Object of type 'NoneType' is not an instance of 'capsule'")

    def test_a_capsule_of_another_name_is_refused(self):
        foreign = morvek._native._CALENDAR_API
        with self.assertRaises(ValueError):
            probe.run_returning(CapsuleReturning(foreign), "Ziwei create chart", 0)

    def test_a_calendar_without_the_method_is_refused(self):
        with self.assertRaises(AttributeError):
            probe.run_returning(object(), "Ziwei create chart", 0)

    def test_the_callback_status_is_raised_under_the_label(self):
        with RecordingRaiser() as raiser:
            with self.assertRaises(RecordedStatus):
                probe.run_returning(self.calendar, "Ziwei create chart", -1)
        self.assertEqual(raiser.calls[0][:2], ("Ziwei create chart", -1))

    def test_exceptions_never_cross_the_bridge(self):
        with RecordingRaiser() as raiser:
            for out_of_memory, status in [(True, -2), (False, -3)]:
                with self.assertRaises(RecordedStatus):
                    probe.run_throwing(self.calendar, out_of_memory)
                self.assertEqual(raiser.calls[-1][:2], ("probe run", status))

    def test_an_untouched_word_comes_back_as_zero(self):
        self.assertEqual(probe.run_returning(self.calendar, "Ziwei chart time", 0), 0)

    def test_the_word_the_bridge_writes_comes_back_unchanged(self):
        probe.install_scripted_bridge(0xFFFFFFFF, 0)
        self.assertEqual(probe.run_returning(self.calendar, "Ziwei chart time", 0), 0xFFFFFFFF)

    def test_a_bridge_status_passes_through_with_the_run_label(self):
        probe.install_scripted_bridge(7, -1002)
        with RecordingRaiser() as raiser:
            with self.assertRaises(RecordedStatus):
                probe.run_returning(self.calendar, "Ziwei reverse lookup", 0)
        self.assertEqual(raiser.calls[0][:2], ("Ziwei reverse lookup", -1002))

    def test_the_capsule_keeps_its_calendar_alive(self):
        capsule = morvek.ChineseCalendar(60)._core_context_capsule()
        self.assertEqual(probe.run_returning(CapsuleReturning(capsule), "Ziwei chart time", 0), 0)


class ChartClockTest(unittest.TestCase):

    def test_clock_modes(self):
        for mode in (-1, 0, 1, 2):
            self.assertEqual(probe.make_chart_clock(mode, 0.5), (mode, 0.5))
        for mode in (-2, 3):
            with self.assertRaisesRegex(ValueError, "^invalid Ziwei clock mode$"):
                probe.make_chart_clock(mode, 0.0)


if __name__ == "__main__":
    unittest.main()
