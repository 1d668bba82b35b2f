#include "ziwei_astrology/catalog/toml_lexical_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <toml.hpp>

#include "catalog/catalog_fixture.hpp"
#include "catalog/expect_error.hpp"
#include "ziwei_astrology/catalog/catalog_snapshot.hpp"
#include "ziwei_astrology/catalog/rule_load_error.hpp"

namespace morvek::ziwei::detail {
namespace {

using test_support::error_message;
using test_support::expect_error;
using test_support::kNoError;

std::string check(const std::string& text) {
    return error_message<RuleLoadError>([&] { check_toml_lexically("f.toml", text); });
}

std::string repeated(std::string_view part, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text.append(part);
    return text;
}

// The library parses what the check lets through; the forms below must stay valid TOML.
void expect_valid_toml(const std::string& text) {
    std::istringstream stream(text);
    EXPECT_NO_THROW(toml::parse(stream, "f.toml")) << text;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

TEST(TomlLexicalCheck, PassesEveryCatalogFileOfTheRepository) {
    std::vector<std::filesystem::path> files;
    for (const auto& folder : {morvek::test_support::repository_path("tests/data/catalogs"),
                               morvek::test_support::repository_path("data/standard")}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.path().extension() == ".toml") files.push_back(entry.path());
        }
    }
    EXPECT_GE(files.size(), 13u);
    for (const auto& file : files) EXPECT_EQ(check(read_file(file)), kNoError) << file;
}

TEST(TomlLexicalCheck, PassesValidEdgeForms) {
    const std::string forms[] = {
        // Brackets and quotes inside strings, comments and headers.
        "a = \"[[[[{{{{\" # ]]]] [[[[ {{{{\n",
        "a = '[[[[{{ \\'\n",
        "a = \"x\\\"[[[[\\\\\"\n",
        "[\"[[[[\".'{{{{'.\"]]\"]\nb = 1\n",
        "[[\"a]]\" . b]]\nc = 1\n[[\"a]]\" . b]]\nc = 2\n",
        "\"[[[\" = 1\n'{{{' = 2\n",
        "# [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\n",
        // Multi-line strings with quotes, escapes and brackets of their own.
        "a = \"\"\"\n\"[[[\" \"\" \\\"\"\" [[[[\n\"\"\"\n",
        "a = \"\"\"x\"\"\"\"\nb = 1\n",
        "a = \"\"\"x\"\"\"\"\"\nb = 1\n",
        "a = '''\n'[[[' '' [[[[ \\\n'''\n",
        "a = '''x''''\nb = '''x'''''\n",
        "a = \"\"\"line \\\n   continued\"\"\"\nb = 1\n",
        "a = \"\"\"\"\"\"\nb = ''''''\n",
        // Dates, times, floats and other words that are no integers.
        "a = 1979-05-27T07:32:00Z\nb = 07:32:00\nc = 1979-05-27\n",
        "a = 1979-05-27 07:32:00.999999\nb = 1979-05-27T00:32:00-07:00\n",
        "a = 1e400\nb = 3.14\nc = inf\nd = -nan\ne = 6.626e-34\nf = 1_000.5\n",
        "a = 99999999999999999999.5\nb = 99999999999999999999e1\n",
        "a = true\nb = false\n",
        // Keys that look like numbers.
        "1234 = 1\n99999999999999999999 = 2\n1.2 = 3\n0x99999999999999999999 = 4\n",
        "a = { 99999999999999999999 = 1, b = { 0b11111111111111111111111111111111111111111111111111111111111111111 = 2 } }\n",
        "[99999999999999999999.0x99999999999999999999]\nb = 1\n",
        // The edges of the signed 64-bit range in every base that reaches them.
        "a = 9223372036854775807\nb = -9223372036854775808\nc = +9_223_372_036_854_775_807\n",
        "a = 0x7FFFFFFFFFFFFFFF\nb = 0x7fff_ffff_ffff_ffff\n",
        "a = 0o777777777777777777777\n",
        "a = 0b11111111111111111111111111111111111111111111111111111111111111\n",  // 62 digits
        "a = 0b0_1111111111111111111111111111111111111111111111111111111111111\n",
        "a = [9223372036854775807,-9223372036854775808]\nb = {c = 0x7FFFFFFFFFFFFFFF}\n",
        // Arrays across lines with comments.
        "a = [ # [[[\n  1, # {{{\n  [2, 3], {x = 4},\n]\n",
        "\xEF\xBB\xBF" "a = \"\xE4\xB8\xAD\xF0\x9F\x98\x80\"\n",
    };
    for (const std::string& form : forms) {
        expect_valid_toml(form);
        EXPECT_EQ(check(form), kNoError) << form;
    }
}

TEST(TomlLexicalCheck, RefusesIntegersBeyondTheSigned64BitRange) {
    const std::string zeros63(63, '0');
    const std::string cases[] = {
        "format_version = 0b1" + zeros63 + "1\n",  // 2^64 + 1
        "a = 0b1" + zeros63 + "\n",                 // 2^63
        "a = 9223372036854775808\n",
        "a = -9223372036854775809\n",
        "a = 9_223_372_036_854_775_808\n",
        "a = 0x8000000000000000\n",
        "a = 0o1000000000000000000000\n",
        "a = 99999999999999999999999999999999\n",
        "a = [1, [2, {b = 9223372036854775808}]]\n",
        // The library reads a prefixed literal's digits before it sees what follows.
        "a = 0b1" + zeros63 + "1x\n",
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(check("# first\n\n" + text), "f.toml: : TOML integer out of range at line 3")
            << text;
    }
}

// The library overflows on the 63rd digit of a binary literal, whatever its
// value: INT64_MAX, 2^62 and 1 written with 63 digits are refused.
TEST(TomlLexicalCheck, RefusesBinaryIntegersTheLibraryCannotRead) {
    const std::string cases[] = {
        "a = 0b" + std::string(63, '1') + "\n",
        "a = 0b1" + std::string(62, '0') + "\n",
        "a = 0b" + std::string(62, '0') + "1\n",
        "a = [0b1_" + std::string(62, '0') + "]\n",
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(check("\n" + text), "f.toml: : TOML binary integer of more than 62 digits at line 2")
            << text;
    }
}

TEST(TomlLexicalCheck, CountsLinesInsideStringsAndComments) {
    const std::string text =
        "a = \"\"\"\n\n\"\"\"\nb = '''\n'''\n# c\nd = [\n\"x\",\n9223372036854775808]\n";
    EXPECT_EQ(check(text), "f.toml: : TOML integer out of range at line 9");
}

// How many tables and arrays below the root hold the deepest value of the
// library's tree: what the nesting limit bounds.
std::size_t levels_below(const toml::value& value) {
    std::size_t levels = 0;
    const auto deeper = [&](const toml::value& inner) {
        if (inner.is_table() || inner.is_array()) levels = std::max(levels, 1 + levels_below(inner));
    };
    if (value.is_table()) {
        for (const auto& [key, inner] : value.as_table()) deeper(inner);
    } else if (value.is_array()) {
        for (const auto& inner : value.as_array()) deeper(inner);
    }
    return levels;
}

std::size_t tree_levels(const std::string& text) {
    std::istringstream stream(text);
    return levels_below(toml::parse(stream, "f.toml"));
}

// A dotted key of `parts` parts, bare and quoted, some with blanks around the dots.
std::string dotted_key(std::size_t parts) {
    std::string text = "k";
    for (std::size_t i = 1; i < parts; ++i) text += i % 2 ? " . k" : ".'q'";
    return text;
}

std::string nested_arrays(std::size_t levels) { return repeated("[", levels) + repeated("]", levels); }

std::string nested_tables(std::size_t levels) {
    return repeated("{b = ", levels) + "1" + repeated("}", levels);
}

// [[a]], [[a.a]], ...: each part names an array of tables, two levels.
std::string arrays_of_tables(std::size_t headers) {
    std::string text;
    std::string key = "a";
    for (std::size_t i = 0; i < headers; ++i, key += ".a") text += "[[" + key + "]]\n";
    return text;
}

// Every way of adding a level, alone and together, at 64 levels and at 65:
// the library's own tree of each form shows the count.
TEST(TomlLexicalCheck, LimitsTheDepthOfTheTreeOnEveryPath) {
    const std::string mixed = repeated("[{c = ", 32) + "1" + repeated("}]", 32);
    const auto all_four = [](std::size_t value_arrays) {
        return "[" + dotted_key(16) + "]\n" + dotted_key(17) + " = " + repeated("{b = ", 16) +
               nested_arrays(value_arrays) + repeated("}", 16) + "\n";
    };
    struct Case {
        const char* name;
        std::string at_limit;
        std::string beyond;
    };
    const Case cases[] = {
        {"arrays", "a = " + nested_arrays(64) + "\n", "a = " + nested_arrays(65) + "\n"},
        {"inline tables", "a = " + nested_tables(64) + "\n", "a = " + nested_tables(65) + "\n"},
        {"arrays and inline tables", "a = " + mixed + "\n", "a = [" + mixed + "]\n"},
        {"arrays in an inline table", "a = {d = " + nested_arrays(63) + "}\n",
         "a = {d = " + nested_arrays(64) + "}\n"},
        {"in an array of inline tables", "a = [1, {e = " + nested_arrays(62) + "}]\n",
         "a = [1, {e = " + nested_arrays(63) + "}]\n"},
        // The last part of a dotted key holds the value, the parts before it are tables.
        {"dotted key", dotted_key(65) + " = 1\n", dotted_key(66) + " = 1\n"},
        {"after an empty inline table", "a = {}\n" + dotted_key(65) + " = 1\n",
         "a = {}\n" + dotted_key(66) + " = 1\n"},
        {"dotted key in an inline table", "a = {b = 1, " + dotted_key(64) + " = 2}\n",
         "a = {b = 1, " + dotted_key(65) + " = 2}\n"},
        {"table header", "[" + dotted_key(64) + "]\n", "[" + dotted_key(65) + "]\n"},
        {"array-of-tables header", "[[" + dotted_key(63) + "]]\n", "[[" + dotted_key(64) + "]]\n"},
        {"header and dotted key", "[" + dotted_key(32) + "]\n" + dotted_key(33) + " = 1\n",
         "[" + dotted_key(32) + "]\n" + dotted_key(34) + " = 1\n"},
        {"array-of-tables header and dotted key",
         "[[" + dotted_key(31) + "]]\n" + dotted_key(33) + " = 1\n",
         "[[" + dotted_key(31) + "]]\n" + dotted_key(34) + " = 1\n"},
        {"header, dotted key, inline tables and arrays", all_four(16), all_four(17)},
        {"dotted key and arrays", dotted_key(33) + " = " + nested_arrays(32) + "\n",
         dotted_key(33) + " = " + nested_arrays(33) + "\n"},
        // A part naming an array leads into its last table.
        {"arrays of tables in arrays of tables", arrays_of_tables(32),
         arrays_of_tables(32) + "[" + repeated("a.", 32) + "a]\n"},
        {"header into an array of tables", "[[a]]\n[a." + dotted_key(62) + "]\n",
         "[[a]]\n[a." + dotted_key(63) + "]\n"},
        {"header into an array of tables named otherwise",
         "[[\"\\u0061\"]]\n['a'." + dotted_key(62) + "]\n",
         "[[\"\\u0061\"]]\n['a'." + dotted_key(63) + "]\n"},
        {"dotted key into an inline array", "a = [{b = 1}]\na." + dotted_key(63) + " = 1\n",
         "a = [{b = 1}]\na." + dotted_key(64) + " = 1\n"},
        {"header into an inline array", "a = [{b = [{c = 1}]}]\n[a.b." + dotted_key(60) + "]\n",
         "a = [{b = [{c = 1}]}]\n[a.b." + dotted_key(61) + "]\n"},
        {"dotted key into an array of an inline table",
         "a = [{b = [{c = 1}], b." + dotted_key(61) + " = 2}]\n",
         "a = [{b = [{c = 1}], b." + dotted_key(62) + " = 2}]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tree_levels(c.at_limit), 64u) << c.at_limit;
        EXPECT_EQ(tree_levels(c.beyond), 65u) << c.beyond;
        EXPECT_EQ(check(c.at_limit), kNoError);
        EXPECT_EQ(check(c.beyond), "f.toml: : TOML nesting deeper than 64 levels");
    }
}

TEST(TomlLexicalCheck, CountsEachPathOnItsOwn) {
    const std::string quoted_dots = "\"" + repeated("a.", 100) + "\"";
    const std::string forms[] = {
        // Closed levels, each header and each line start anew.
        "b = [" + repeated("[[]],", 1000) + "]\n",
        "a = " + nested_tables(64) + "\nb = " + nested_arrays(64) + "\n",
        "[" + dotted_key(64) + "]\n[b]\n" + dotted_key(64) + " = 1\n[[c]]\n" + dotted_key(63) +
            " = 1\n",
        "a = {b = " + nested_tables(63) + ", " + dotted_key(64) + " = 1}\n",
        // Arrays count only on the paths of the keys that name them.
        "a = {b = " + nested_arrays(63) + ", " + dotted_key(64) + " = 1}\n",
        "x = [1]\n[[y]]\n[" + dotted_key(64) + "]\n",
        "[[a]]\n['a ']\n" + dotted_key(64) + " = 1\n",
        // Dots in quoted keys, in values and across lines.
        quoted_dots + " = 1.5\n" + dotted_key(60) + "x = 1\n" + "a = {" + dotted_key(60) +
            " = 1, " + dotted_key(60) + "y = 2}\n",
        "[" + quoted_dots + "." + quoted_dots + "]\n" + quoted_dots + " = [1.5, 2.5]\n",
    };
    for (const std::string& form : forms) {
        expect_valid_toml(form);
        EXPECT_EQ(check(form), kNoError) << form;
    }
    // Unclosed levels are refused before the end.
    EXPECT_EQ(check("junk = " + repeated("[", 10000)), "f.toml: : TOML nesting deeper than 64 levels");
    EXPECT_EQ(check("junk = " + repeated("{a = ", 5000)),
              "f.toml: : TOML nesting deeper than 64 levels");
}

// The library leads a key part that names an array into the array's last
// element, reading past the end of an empty one (it crashes on "b = []" and
// then "b.c = 1").
TEST(TomlLexicalCheck, RefusesKeysLeadingIntoAnEmptyArray) {
    const std::string refused[] = {
        "b = []\nb.c = 1\n",
        "b = []\n[b.c]\n",
        "a = {b = [], b.c = 1}\n",
        "[t]\nb = [ # none\n]\n[t.b.c]\n",
        "x = [{b = []}]\nx.b.c = 1\n",
        "\"b\" = []\n'b'.c = 1\n",
        "'' = []\n\"\".c = 1\n",
        "\"\\u0062\\t\" = []\n\"b\\u0009\".c = 1\n",
        "'a\\\\' = []\n\"a\\\\\\\\\".c = 1\n",  // a literal key keeps its backslashes
        // Into the last element of an array, where the empty array stands.
        "[[x]]\nb = []\n[x.b.c]\n",
        "[[x]]\n[[x]]\nb = []\n[x.b.c]\n",
        "x = [{}, {b = []}]\nx.b.c = 1\n",
    };
    for (const std::string& text : refused) {
        const std::size_t line = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        EXPECT_EQ(check(text),
                  "f.toml: : TOML key leads into an empty array at line " + std::to_string(line))
            << text;
    }
    // Other paths, arrays that hold something, and empty arrays in arrays.
    const std::string passed[] = {
        "b = []\nc.b.d = 1\n[u.b.c]\n",
        "b = [{}]\nb.c = 1\n",
        "b = []\n\"b.c\" = 1\n'b '.c = 1\n",
        "[t]\nb = []\n[u.b.c]\n",
        "b = [[], {}]\nb.c = 1\n",
        "'a\\\\' = []\n\"a\\\\\".c = 1\n",
        // Each element of an array holds keys of its own.
        "a = [{b = []}, {b.c = 1}]\n",
        "[[x]]\nb = []\n[[x]]\nb.c = 1\n",
        "[[x]]\nb = []\n[[x]]\n[x.b.c]\n",
        "[[x]]\n[[x.y]]\nb = []\n[[x]]\n[[x.y]]\nb.c = 1\n",
    };
    for (const std::string& text : passed) {
        expect_valid_toml(text);
        EXPECT_EQ(check(text), kNoError) << text;
    }
}

// The one key of a text, as the library reads it.
std::string library_key(const std::string& text) {
    std::istringstream stream(text);
    const toml::value root = toml::parse(stream, "f.toml");
    const auto& table = root.as_table();
    return table.size() == 1 ? table.begin()->first : "(" + std::to_string(table.size()) + " keys)";
}

// A key written with a \u or \U escape and as raw UTF-8 is one key, at each
// edge of the UTF-8 lengths and up to the last code point: the check must
// see the empty array that either spelling leads into.
TEST(TomlLexicalCheck, EscapedAndRawKeysNameOneKeyAtEveryUtf8Length) {
    struct Case {
        const char* name;
        std::string utf8;
        std::vector<std::string> spellings;  // each between double quotes
    };
    const Case cases[] = {
        {"U+007F", "\x7F", {"\\u007F", "\\U0000007f"}},  // TOML forbids it raw
        {"U+0080", "\xC2\x80", {"\\u0080", "\\U00000080", "\xC2\x80"}},
        {"U+07FF", "\xDF\xBF", {"\\u07ff", "\\U000007FF", "\xDF\xBF"}},
        {"U+0800", "\xE0\xA0\x80", {"\\u0800", "\\U00000800", "\xE0\xA0\x80"}},
        {"U+FFFF", "\xEF\xBF\xBF", {"\\uFFFF", "\\U0000ffff", "\xEF\xBF\xBF"}},
        {"U+10000", "\xF0\x90\x80\x80", {"\\U00010000", "\xF0\x90\x80\x80"}},
        {"U+2000B", "\xF0\xA0\x80\x8B", {"\\U0002000B", "\\U0002000b", "\xF0\xA0\x80\x8B"}},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", {"\\U0010FFFF", "\\U0010ffff", "\xF4\x8F\xBF\xBF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& spelling : c.spellings) {
            EXPECT_EQ(library_key("\"" + spelling + "\" = 1\n"), c.utf8) << spelling;
        }
        for (const std::string& first : c.spellings) {
            for (const std::string& second : c.spellings) {
                if (&first == &second) continue;
                EXPECT_EQ(check("\"" + first + "\" = []\n\"" + second + "\".c = 1\n"),
                          "f.toml: : TOML key leads into an empty array at line 2")
                    << first << " then " << second;
            }
        }
    }
    // Keys of other code points lead elsewhere: neighbours, the same low 16
    // bits, and a \u escape of the first four digits of a \U escape.
    const std::pair<std::string, std::string> distinct[] = {
        {"\\u007F", "\\u0080"},
        {"\\u07FF", "\xE0\xA0\x80"},
        {"\\U0002000B", "\xF0\xA0\x80\x8C"},
        {"\\U0002000B", "\\u000B"},
        {"\\U0010FFFF", "\xF4\x8F\xBF\xBE"},
        {"\\U0010FFFF", "\\uFFFF"},
        {"\\U0010FFFF", "\\u0010FFFF"},
    };
    for (const auto& [first, second] : distinct) {
        const std::string text = "\"" + first + "\" = []\n\"" + second + "\".c = 1\n";
        expect_valid_toml(text);
        EXPECT_EQ(check(text), kNoError) << text;
    }
}

TEST(TomlLexicalCheck, RefusesBytesThatAreNotUtf8AtTheirOffset) {
    struct Case {
        std::string text;
        std::size_t offset;
    };
    const Case cases[] = {
        {"x = '\x80'\n", 5},  // a literal string: the library would read outside its buffer
        {"x = \"\xFF\"\n", 5},
        {"# \xC3\x28\n", 2},           // a lead byte without its continuation
        {"a = 1\nb = '\xE2\x82'", 11},  // cut short by the end of the file
        {"k\xC0\xAF = 1\n", 1},         // an overlong form
        {"a = '\xED\xA0\x80'\n", 5},    // a surrogate
        {"a = '\xF4\x90\x80\x80'\n", 5},  // beyond U+10FFFF
        {"\xE4\xB8\xAD\xE6\x96\x87\x80", 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check(c.text),
                  "f.toml: : TOML file is not valid UTF-8 at byte " + std::to_string(c.offset))
            << c.text;
    }
}

// The library quotes the line of its syntax error: a NUL there would cut the
// message short, and TOML allows no such character anyway.
TEST(TomlLexicalCheck, RefusesControlCharactersButTabsAndLineEnds) {
    struct Case {
        std::string text;
        std::size_t offset;
    };
    const Case cases[] = {
        {std::string("junk = \"a\0b\"\n", 13), 9},
        {"# \x01\n", 2},
        {"a = 'x\x7F'\n", 6},
        {"a = 1\rb = 2\n", 5},  // a carriage return without its line feed
        {"a = 1\r", 5},
        {"a = \"\"\"\x0C\"\"\"\n", 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check(c.text), "f.toml: : TOML file holds a control character at byte " +
                                     std::to_string(c.offset))
            << c.text;
    }
    EXPECT_EQ(check("a = 1\r\nb = '\t'\t# \t\r\n"), kNoError);
}

std::string values(std::size_t count) { return repeated("1,", count); }

// Inline-table members under keys of every kind: bare, literal, basic and dotted.
std::string members(std::size_t count) {
    const std::string forms[] = {"k", "'l", "\"b", "d.k"};
    const std::string ends[] = {"", "'", "\"", ""};
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) text += ", ";
        text += forms[i % 4] + std::to_string(i) + ends[i % 4] + " = 1";
    }
    return text;
}

// The library reads a line once for each value on it, and copies it for each
// basic string and key: each case at its most (key 32, value 1, or 2 where no
// bracket precedes it on its line, basic string 32 more) and one past it.
TEST(TomlLexicalCheck, LimitsWhatOneLineHolds) {
    const std::string too_much = "TOML line holding too many values and keys at line ";
    const std::string below_comments =
        "TOML line holding more than 8 values below more than 8 comment lines at line ";
    struct Case {
        const char* name;
        std::string (*text)(std::size_t);
        std::size_t most;
        std::string refusal;  // one past the most
    };
    const Case cases[] = {
        {"values after a key", [](std::size_t n) { return "a = [" + values(n) + "]\n"; }, 4062,
         too_much + "1"},
        {"a row of a multi-line array",
         [](std::size_t n) { return "a = [\n" + values(2048) + "\n" + values(n) + "\n]\n"; }, 2048,
         too_much + "3"},
        {"values after a multi-line string",
         [](std::size_t n) { return "a = [\"\"\"\nx\n\"\"\"," + values(n) + "]\n"; }, 2048,
         too_much + "3"},
        {"basic strings", [](std::size_t n) { return "a = [" + repeated("\"s\",", n) + "]\n"; }, 123,
         too_much + "1"},
        // The library copies no line for a literal string: each is worth a plain value.
        {"literal strings", [](std::size_t n) { return "a = [" + repeated("'s',", n) + "]\n"; },
         4062, too_much + "1"},
        {"inline-table keys", [](std::size_t n) { return "a = {" + members(n) + "}\n"; }, 123,
         too_much + "1"},
        // The library gathers the comment lines above each value that no bracket precedes.
        {"values below comment lines",
         [](std::size_t n) { return "a = [\n" + repeated("# c\n", 9) + values(n) + "]\n"; }, 8,
         below_comments + "11"},
        {"values below lines of a string that look like comments",
         [](std::size_t n) {
             return "a = ['''\n" + repeated("  #\n", 9) + "'''," + values(n) + "]\n";
         },
         8, below_comments + "11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string most = c.text(c.most);
        expect_valid_toml(most);
        EXPECT_EQ(check(most), kNoError);
        EXPECT_EQ(check(c.text(c.most + 1)), "f.toml: : " + c.refusal);
    }
    const std::string passed[] = {
        "a = [\n" + repeated("#\n", 8) + values(2048) + "\n" + repeated("#\n", 100) + "[" +
            values(4000) + "]]\n",
        "a = [\n" + repeated("#\n", 100) + "\n" + values(2048) + "]\n",
        "a = \"" + std::string(1 << 20, 'x') + "\"\n",
    };
    for (const std::string& text : passed) {
        expect_valid_toml(text);
        EXPECT_EQ(check(text), kNoError) << text.substr(0, 100);
    }
}

// Each string form ends where the library ends it, and the check reads on
// past it: a backslash escapes nothing in a literal string, an escaped
// backslash does not escape the quote after it, a '#' in a string starts no
// comment, and a line continuation still counts its line.
TEST(TomlLexicalCheck, ReadsOnPastEveryStringForm) {
    const std::string forms[] = {
        // Literal strings, one closing quote or three and up to two more.
        "'C:\\'", "'C:\\\\'", "'\\'", "'# C:\\'",
        "'''C:\\'''", "'''C:\\\\'''", "'''\nC:\\'''", "'''x\\''''", "'''x''''", "'''x'''''",
        // Basic strings.
        "\"C:\\\\\"", "\"\\\\\\\\\"", "\"a\\\"b\"", "\"# C:\\\\\"",
        "\"\"\"C:\\\\\"\"\"", "\"\"\"x\\\"\"\"\"", "\"\"\"x\"\"\"\"\"", "\"\"\"x \\\n  \"\"\"",
    };
    struct Refusal {
        std::string (*text)(const std::string& string);
        std::string detail;
        bool names_line;  // the line where the string ends
    };
    const Refusal refusals[] = {
        {[](const std::string& s) { return "a = [" + s + ", 9223372036854775808]\n"; },
         "TOML integer out of range at line ", true},
        {[](const std::string& s) { return "a = [" + s + ", 0b" + std::string(63, '0') + "1]\n"; },
         "TOML binary integer of more than 62 digits at line ", true},
        {[](const std::string& s) { return "a = [" + s + ", " + nested_arrays(64) + "]\n"; },
         "TOML nesting deeper than 64 levels", false},
        {[](const std::string& s) { return "a = {s = " + s + ", b = [], b.c = 1}\n"; },
         "TOML key leads into an empty array at line ", true},
        {[](const std::string& s) { return "a = [" + s + ", " + values(4062) + "]\n"; },
         "TOML line holding too many values and keys at line ", true},
    };
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        expect_valid_toml("a = [" + form + ", 1]\n");
        const std::string end_line = std::to_string(1 + std::count(form.begin(), form.end(), '\n'));
        for (const Refusal& refusal : refusals) {
            const std::string detail = refusal.detail + (refusal.names_line ? end_line : "");
            EXPECT_EQ(check(refusal.text(form)), "f.toml: : " + detail);
        }
    }
}

// Within the old limits of 64 brackets and 64 key parts: a 64-part header, a
// 64-part key, and 64 inline tables each under a 64-part key, 4224 levels that
// the library took 400 KiB of stack for; sixty of them took seconds to load.
std::string deep_chains(std::size_t chains) {
    std::string text = "format_version = 1\n";
    const std::string key = dotted_key(64);
    for (std::size_t i = 0; i < chains; ++i) {
        text += "[h" + std::to_string(i) + "." + key + "]\n" + key + " = " +
                repeated("{" + key + " = ", 64) + "1" + repeated("}", 64) + "\n";
    }
    return text;
}

TEST(TomlLexicalCheck, GuardsEveryFileTheLoaderReads) {
    const test_support::ScratchCatalog scratch;
    struct Case {
        const char* file;
        std::string text;
        std::string detail;
    };
    const Case cases[] = {
        {"stars.toml", "format_version = 1\nx = '\x80'\n", "TOML file is not valid UTF-8 at byte 24"},
        {"profile.toml", "format_version = 0b1" + std::string(63, '0') + "1\n",
         "TOML integer out of range at line 1"},
        {"masters.toml", "format_version = 1\njunk = " + repeated("[", 10000) + repeated("]", 10000),
         "TOML nesting deeper than 64 levels"},
        {"placements.toml", "format_version = 1\nk" + repeated(".k", 100000) + " = 1\n",
         "TOML nesting deeper than 64 levels"},
        {"brightness.toml", deep_chains(60), "TOML nesting deeper than 64 levels"},
        // The library took four minutes over this one line of 1 MB.
        {"sihua.toml", "format_version = 1\njunk = [" + values(1 << 19) + "]\n",
         "TOML line holding too many values and keys at line 2"},
    };
    for (const Case& c : cases) {
        const test_support::ScratchCatalog fresh;
        fresh.write(c.file, c.text);
        expect_error<RuleLoadError>([&] { load_catalog_snapshot(fresh.path()); },
                                    fresh.path(c.file) + ": : " + c.detail);
    }
}

}  // namespace
}  // namespace morvek::ziwei::detail
