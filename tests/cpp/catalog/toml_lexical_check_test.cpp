#include "ziwei_astrology/catalog/toml_lexical_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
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
    const std::filesystem::path data(ZIWEI_TEST_DATA_DIR);
    std::vector<std::filesystem::path> files;
    for (const auto& folder : {data / "catalogs", data / ".." / ".." / "data" / "standard"}) {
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

TEST(TomlLexicalCheck, LimitsTheNestingOfArraysAndInlineTables) {
    const auto arrays = [](std::size_t levels) {
        return repeated("[", levels) + repeated("]", levels);
    };
    const auto tables = [](std::size_t levels) {
        return repeated("{b = ", levels) + "1" + repeated("}", levels);
    };
    const std::string mixed = repeated("[{c = ", 32) + "1" + repeated("}]", 32);
    struct Case {
        const char* name;
        std::string at_limit;
        std::string beyond;
    };
    const Case cases[] = {
        {"arrays", arrays(64), arrays(65)},
        {"inline tables", tables(64), tables(65)},
        {"mixed", mixed, "[" + mixed + "]"},
        {"mixed from a table", "{d = " + arrays(63) + "}", "{d = " + arrays(64) + "}"},
        {"in an array of inline tables", "[1, {e = " + arrays(62) + "}]",
         "[1, {e = " + arrays(63) + "}]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_valid_toml("a = " + c.at_limit + "\n");
        EXPECT_EQ(check("a = " + c.at_limit + "\n"), kNoError);
        EXPECT_EQ(check("a = " + c.beyond + "\n"), "f.toml: : TOML nesting deeper than 64 levels");
    }
    // Closed levels do not add up; unclosed ones are refused before the end.
    EXPECT_EQ(check("b = [" + repeated("[[]],", 1000) + "]\n"), kNoError);
    EXPECT_EQ(check("junk = " + repeated("[", 10000)), "f.toml: : TOML nesting deeper than 64 levels");
    EXPECT_EQ(check("junk = " + repeated("{a = ", 5000)),
              "f.toml: : TOML nesting deeper than 64 levels");
}

// Each part of a dotted key nests one more table; the library recurses
// through them (100000 parts overflow its stack).
TEST(TomlLexicalCheck, LimitsThePartsOfDottedKeys) {
    const auto key = [](std::size_t parts) {
        std::string text = "k";
        for (std::size_t i = 1; i < parts; ++i) text += i % 2 ? " . k" : ".'q'";
        return text;
    };
    const std::string quoted_dots = "\"" + repeated("a.", 100) + "\"";
    struct Case {
        const char* name;
        std::string at_limit;
        std::string beyond;
    };
    const Case cases[] = {
        {"key/value", key(64) + " = 1\n", key(65) + " = 1\n"},
        {"table header", "[" + key(64) + "]\n", "[" + key(65) + "]\n"},
        {"array of tables", "[[" + key(64) + "]]\n", "[[" + key(65) + "]]\n"},
        {"inline table", "a = {b = 1, " + key(64) + " = 2}\n", "a = {b = 1, " + key(65) + " = 2}\n"},
        {"after a header", "[x]\n" + key(64) + " = 1\n", "[x]\n" + key(65) + " = 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_valid_toml(c.at_limit);
        EXPECT_EQ(check(c.at_limit), kNoError);
        EXPECT_EQ(check(c.beyond), "f.toml: : TOML nesting deeper than 64 levels");
    }
    // Dots in quoted keys, in values and across lines do not add up.
    const std::string apart = quoted_dots + " = 1.5\n" + key(60) + "x = 1\n" +
                              "a = {" + key(60) + " = 1, " + key(60) + "y = 2}\n";
    expect_valid_toml(apart);
    EXPECT_EQ(check(apart), kNoError);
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
