"""examples/natal_chart.py: its help and the messages for bad arguments (a file of its own so
that ctest runs it beside the slower board tests)."""

import os
import subprocess
import sys
import unittest

from test_example import EXAMPLE, run_example


class ExampleArgumentsTest(unittest.TestCase):

    def test_help_names_the_range_of_the_calendar(self):
        result = run_example("--help")
        self.assertEqual(result.returncode, 0)
        text = " ".join(result.stdout.split())
        self.assertIn("UTC dates 1800-01-01 to 2200-12-31", text)
        self.assertIn("zone of the local time, from -23:59 through +23:59", text)

    def test_only_an_offset_is_joined_to_its_option(self):
        result = run_example("--utc-offset", "--gender", "female")
        self.assertEqual(result.returncode, 2)
        self.assertIn("argument --utc-offset: expected one argument", result.stderr)

    def test_bad_births_are_refused(self):
        for arguments, status, message in [
                (["1990-5-1T10:00"], 2, "not a local time YYYY-MM-DDTHH:MM: '1990-5-1T10:00'"),
                (["1990-05-01T10:00+08:00"], 2, "not a local time"),
                (["1990-05-01"], 2, "the birth needs a time of day"),
                (["1990-13-01T10:00"], 2, "month must be from 1 through 12: '1990-13-01T10:00'"),
                (["2023-02-30T10:00"], 2, "day must be from 1 through 28 in 2023-02: "),
                (["2024-02-30T10:00"], 2, "day must be from 1 through 29 in 2024-02: "),
                (["2023-02-10T25:00"], 2, "hour must be from 0 through 23: '2023-02-10T25:00'"),
                (["2023-02-10T10:60"], 2, "minute must be from 0 through 59"),
                (["1990-01-01T10:00", "--utc-offset", "24"], 2,
                 "not a UTC offset from -23:59 through +23:59 like +08:00 or -5: '24'"),
                (["1990-01-01T10:00", "--utc-offset", "-23:60"], 2, "not a UTC offset"),
                (["--longitude", "abc"], 2, "longitude must be a number of degrees: 'abc'"),
                (["--longitude", "181"], 2, "longitude must be from -180 through 180"),
                (["1700-01-01T12:00"], 1,
                 "outside the calendar's range, UTC dates 1800-01-01 to 2200-12-31 "
                 "(Ziwei create chart: "),
                # 07:59 at UTC+8 is still the last day of 1799 in UTC.
                (["1800-01-01T07:59"], 1, "UTC dates 1800-01-01 to 2200-12-31")]:
            with self.subTest(arguments=arguments):
                result = run_example(*arguments)
                self.assertEqual(result.returncode, status)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, "")


    def test_output_that_cannot_be_written_ends_with_one_line_that_says_why(self):
        reader, closed_pipe = os.pipe()
        os.close(reader)
        self.addCleanup(os.close, closed_pipe)
        with open(os.devnull, "wb") as devnull, open("/dev/full", "wb") as full:
            for case, output, variables, message in [
                    ("a full device", full, {}, "natal_chart.py: cannot write the chart: No space left on device\n"),
                    ("an encoding without the Chinese characters", devnull, {"PYTHONIOENCODING": "ascii"},
                     "natal_chart.py: standard output's encoding, ascii, has no Chinese characters; "
                     "set PYTHONIOENCODING=utf-8\n"),
                    ("a reader that closed the pipe", closed_pipe, {}, "")]:
                with self.subTest(case):
                    result = subprocess.run([sys.executable, EXAMPLE], stdout=output, stderr=subprocess.PIPE,
                                            env=dict(os.environ, **variables), text=True, timeout=120)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr, message)


if __name__ == "__main__":
    unittest.main()
