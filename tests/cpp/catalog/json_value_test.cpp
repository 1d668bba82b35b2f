/*
 * Tests the JSON reader and value type through their public calls: parse_json on text, then the
 * kind checks, accessors and key lookups of the JsonValue it returns. Parse failures are checked
 * against the whole message of the thrown JsonError, which starts with the byte offset where the
 * reader stopped and ends with a short detail. The reader cases cover rejected and accepted edges
 * of the grammar, escape decoding to UTF-8 bytes, number conversion, nesting depth and key order.
 * The value cases cover kind mismatches, member lookup and copies that do not share a tree.
 */
#include "ziwei_astrology/catalog/json_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "catalog/expect_error.hpp"

namespace morvek::ziwei {
namespace {

using detail::JsonError;
using test_support::error_message;

// Returns the message of the JsonError that parse_json throws for the text, so each case can
// compare offset and detail in one string.
std::string parse_error(std::string_view text) {
    return error_message<JsonError>([&] { parse_json(text); });
}

// Wraps the core in depth brackets on each side; for example, depth 2 with core "1" gives "[[1]]".
std::string nested_arrays(int depth, std::string_view core) {
    return std::string(depth, '[') + std::string(core) + std::string(depth, ']');
}

TEST(JsonReaderTest, ReportsTheFaultWithItsByteOffset) {
    struct Case {
        std::string text;
        std::size_t offset;
        std::string detail;
    };
    // The offset is where the reader stopped. For "[1,]" it is 3, the ']' after the comma. For
    // "01" the number ends after the leading zero, so the '1' at 1 is trailing input. For "1e999"
    // it is 5, the end of the text, because the number is refused only after conversion. For
    // nesting, the 130th '[' and the '1' inside 129 arrays both sit at byte 129, so any value at
    // depth 130 is refused, not only arrays.
    const Case cases[] = {
        {"", 0, "expected value"},
        {" \t", 2, "expected value"},
        {"[1,]", 3, "unexpected token"},
        {"[1 2]", 3, "expected ',' or ']'"},
        {"[1", 2, "expected ',' or ']'"},
        {"[1,", 3, "expected value"},
        {"{\"a\":1,\"a\":2}", 12, "duplicate object key 'a'"},
        {"{\"a\" 1}", 5, "expected ':'"},
        {"{\"a\"", 4, "expected ':'"},
        {"{\"a\":1,}", 7, "expected string"},
        {"{1:2}", 1, "expected string"},
        {"{\"a\":1 \"b\":2}", 7, "expected ',' or '}'"},
        {"{\"a\":", 5, "expected value"},
        {"01", 1, "unexpected trailing input"},
        {"[1] x", 4, "unexpected trailing input"},
        {"-", 1, "invalid number"},
        {"-a", 1, "invalid number"},
        {"1.", 2, "invalid fraction"},
        {"1.e5", 2, "invalid fraction"},
        {"1e", 2, "invalid exponent"},
        {"1e+", 3, "invalid exponent"},
        {"1E-x", 3, "invalid exponent"},
        {"1e999", 5, "non-finite or invalid number"},
        {"[-1e999]", 7, "non-finite or invalid number"},
        {"+1", 0, "unexpected token"},
        {".5", 0, "unexpected token"},
        {"tru", 3, "expected 'true'"},
        {"nul1", 4, "expected 'null'"},
        {"fase", 3, "expected 'false'"},
        {"truex", 4, "unexpected trailing input"},
        {"\"abc", 4, "unterminated string"},
        {"\"a\tb\"", 3, "control character in string"},
        {"\"\\", 2, "incomplete escape"},
        {"\"\\x\"", 3, "unknown escape"},
        {"\"\\u12", 5, "incomplete unicode escape"},
        {"\"\\u12g4\"", 6, "invalid unicode escape"},
        {"\"\\ud83d\"", 7, "high surrogate without low surrogate"},
        {"\"\\ud83d", 7, "high surrogate without low surrogate"},
        {"\"\\ud83d\\u00", 11, "incomplete unicode escape"},
        {"\"\\ud83d\\u0041\"", 13, "invalid low surrogate"},
        {"\"\\ude00\"", 7, "unexpected low surrogate"},
        // A key escaped as a surrogate pair and written raw is one key.
        {"{\"\\ud840\\udc0b\":1,\"\xF0\xA0\x80\x8B\":2}", 26,
         "duplicate object key '\xF0\xA0\x80\x8B'"},
        {"{\"\xF4\x8F\xBF\xBF\":1,\"\\udbff\\udfff\":2}", 26,
         "duplicate object key '\xF4\x8F\xBF\xBF'"},
        {nested_arrays(130, ""), 129, "maximum nesting depth exceeded"},
        {nested_arrays(129, "1"), 129, "maximum nesting depth exceeded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_error(c.text), "JSON byte " + std::to_string(c.offset) + ": " + c.detail);
    }
}

// The surrounding whitespace may include tab, CR and LF. The two nested cases sit exactly one
// level under the depth that the refused cases above cross: 129 empty arrays, or a number inside
// 128.
TEST(JsonReaderTest, AcceptsDocumentsAtTheEdgesOfTheGrammar) {
    const std::string texts[] = {
        " \t\r\n[ ]\r\n",        "{ }", "true", "false", "null", "-0.5e+3", nested_arrays(129, ""),
        nested_arrays(128, "1"),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_NO_THROW(parse_json(text));
    }
}

TEST(JsonReaderTest, BuildsTheTreeOfADocument) {
    const JsonValue root =
        parse_json(R"({"list": [1, 2.5, true, false, null], "name": "x", "empty": {}})");
    ASSERT_TRUE(root.is_object());
    const JsonArray& list = root.at("list").as_array();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].as_number(), 1.0);
    EXPECT_EQ(list[1].as_number(), 2.5);
    EXPECT_TRUE(list[2].as_boolean());
    EXPECT_FALSE(list[3].as_boolean());
    EXPECT_TRUE(list[4].is_null());
    EXPECT_EQ(root.at("name").as_string(), "x");
    EXPECT_TRUE(root.at("empty").as_object().empty());
}

TEST(JsonReaderTest, DecodesStringEscapesToUtf8Bytes) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {R"("\u00e9")", "\xC3\xA9"},
        {R"("\u0041\u07ff\uffff")", "A\xDF\xBF\xEF\xBF\xBF"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        // The edges of the surrogate pairs, and code points whose high bits are set.
        {R"("\ud800\udc00")", "\xF0\x90\x80\x80"},
        {R"("\ud840\udc0b")", "\xF0\xA0\x80\x8B"},
        {R"("\udbff\udfff")", "\xF4\x8F\xBF\xBF"},
        {R"("\u0000")", std::string(1, '\0')},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {"\"\xFF\xFE\x7F\"", "\xFF\xFE\x7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_json(c.text).as_string(), c.bytes);
    }
}

// 1e-400 underflows to zero without error, unlike 1e999, which is refused as non-finite. 4.9e-324
// is kept as a positive subnormal instead of being flushed to zero, and "-0" keeps its sign bit.
TEST(JsonReaderTest, ConvertsNumbersLikeTheCLocale) {
    struct Case {
        std::string text;
        double value;
    };
    const Case cases[] = {
        {"0", 0.0},     {"-12", -12.0},  {"2.5e-1", 0.25},
        {"1E2", 100.0}, {"1e-400", 0.0}, {"1.7976931348623157e308", 1.7976931348623157e308},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_json(c.text).as_number(), c.value);
    }
    EXPECT_TRUE(std::signbit(parse_json("-0").as_number()));
    const double subnormal = parse_json("4.9e-324").as_number();
    EXPECT_GT(subnormal, 0.0);
    EXPECT_EQ(std::fpclassify(subnormal), FP_SUBNORMAL);
}

// Keys come back sorted by their bytes, not in document order: 'B' sorts before lowercase letters,
// "a" before "ab", and the key whose first byte is above 0x7F comes last.
TEST(JsonReaderTest, ObjectKeysIterateInByteOrder) {
    const JsonValue root = parse_json(R"({"ab": 1, "a": 2, "B": 3, "\u00e9": 4})");
    std::vector<std::string> keys;
    for (const auto& [key, value] : root.as_object()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "ab", "\xC3\xA9"}));
}

// Values built directly carry no source position, so these errors have no "JSON byte N: " prefix.
// at() on a number reports the object mismatch before any key is looked at.
TEST(JsonValueTest, AccessorsRefuseOtherKindsWithoutAnOffset) {
    const JsonValue number(1.0);
    const JsonValue text("t", 1);
    struct Case {
        const char* expected;
        // Captureless lambdas convert to plain function pointers, which lets every case sit in one
        // array with the value it is applied to.
        void (*access)(const JsonValue&);
        const JsonValue* value;
    };
    const Case cases[] = {
        {"expected boolean", [](const JsonValue& v) { v.as_boolean(); }, &number},
        {"expected number", [](const JsonValue& v) { v.as_number(); }, &text},
        {"expected string", [](const JsonValue& v) { v.as_string(); }, &number},
        {"expected array", [](const JsonValue& v) { v.as_array(); }, &number},
        {"expected object", [](const JsonValue& v) { v.as_object(); }, &text},
        {"expected object", [](const JsonValue& v) { v.at("k"); }, &number},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_message<JsonError>([&] { c.access(*c.value); }), c.expected);
    }
}

TEST(JsonValueTest, LooksUpObjectMembersByKey) {
    const JsonValue root = parse_json(R"({"k": 1, "k\u0000z": 2})");
    EXPECT_TRUE(root.contains("k"));
    EXPECT_FALSE(root.contains("K"));
    EXPECT_EQ(root.at(std::string_view("k\0z", 3)).as_number(), 2.0);
    // contains on a non-object answers false instead of throwing as at() does.
    EXPECT_FALSE(JsonValue(1.0).contains("k"));
    EXPECT_EQ(error_message<JsonError>([&] { root.at("missing"); }),
              "missing object key 'missing'");
}

TEST(JsonValueTest, EachKindOwnsOnlyItsOwnMember) {
    const JsonValue null_value;
    EXPECT_EQ(null_value.kind(), JsonKind::null);
    EXPECT_EQ(JsonValue(true).kind(), JsonKind::boolean);
    EXPECT_EQ(JsonValue(2.0).kind(), JsonKind::number);
    // The pointer-and-length constructor keeps the embedded zero byte, and the string reads back
    // all three bytes.
    const JsonValue text("a\0b", 3);
    EXPECT_EQ(text.kind(), JsonKind::string);
    EXPECT_EQ(text.as_string(), std::string("a\0b", 3));
    EXPECT_FALSE(text.is_array() || text.is_object() || text.is_null());

    JsonObject members;
    members.emplace("inner", JsonValue(JsonArray{JsonValue(1.0)}));
    // The object is built from members, then the source map is cleared and later the copy is
    // overwritten. The checks after each change show that original and copy hold separate trees,
    // so neither change reaches the other.
    const JsonValue original{members};
    JsonValue copy = original;
    members.clear();
    EXPECT_EQ(copy.at("inner").as_array().size(), 1u);
    copy = JsonValue();
    EXPECT_EQ(original.at("inner").as_array()[0].as_number(), 1.0);
}

}  // namespace
}  // namespace morvek::ziwei
