/*
 * Checks that printable_text escapes control bytes, DEL and any byte outside a well-formed UTF-8
 * sequence as \xNN while passing valid UTF-8 through, and that quoted_text wraps that output in
 * single quotes.
 */
#include "ziwei_astrology/catalog/printable_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace morvek::ziwei {
namespace {

using namespace std::string_literals;

struct Case {
    const char* name;
    // Held as std::string rather than a C string, so inputs built with the s suffix keep their
    // embedded NUL bytes.
    std::string text;
    std::string shown;
};

TEST(PrintableText, EscapesControlBytesAndBytesOutsideUtf8) {
    // The last row shows that only a bad lead byte is escaped: the byte after it starts a fresh,
    // valid three-byte sequence and passes through.
    const Case cases[] = {
        {"plain text", "sihua.jia", "sihua.jia"},
        {"empty", "", ""},
        {"NUL inside", "a\0b"s, "a\\x00b"},
        {"control bytes and DEL", "\x01\t\n\x1f\x7f", "\\x01\\x09\\x0a\\x1f\\x7f"},
        {"a backslash stays", "a\\x00", "a\\x00"},
        {"two, three and four bytes", "\xc3\xa9 \xe6\x98\x9f \xf0\x9f\x98\x80",
         "\xc3\xa9 \xe6\x98\x9f \xf0\x9f\x98\x80"},
        {"highest code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"C1 controls are valid UTF-8", "\xc2\x85", "\xc2\x85"},
        {"lone continuation byte", "\x80z", "\\x80z"},
        {"bytes that never lead", "\xc0\xc1\xf5\xff", "\\xc0\\xc1\\xf5\\xff"},
        {"overlong two-byte NUL", "\xc0\x80", "\\xc0\\x80"},
        {"overlong three bytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"sequence cut by the end", "ab\xe6\x98", "ab\\xe6\\x98"},
        {"sequence cut by ASCII", "\xe6\x98z", "\\xe6\\x98z"},
        {"a valid sequence right after a bad lead", "\xe6\xe6\x98\x9f", "\\xe6\xe6\x98\x9f"},
    };
    for (const Case& test_case : cases) {
        // Backslashes are never escaped, so an escape in the output reads as plain printable
        // ASCII; that is why feeding the expected text back must return it unchanged.
        EXPECT_EQ(printable_text(test_case.text), test_case.shown) << test_case.name;
        // Escaped text is printable already.
        EXPECT_EQ(printable_text(test_case.shown), test_case.shown) << test_case.name;
    }
}

TEST(PrintableText, QuotedTextAddsSingleQuotes) {
    EXPECT_EQ(quoted_text("a\0b"s), "'a\\x00b'");
    EXPECT_EQ(quoted_text(""), "''");
}

}  // namespace
}  // namespace morvek::ziwei
