/*
 * Implements the typed accessors of JsonValue and a recursive-descent reader that turns one text
 * into a JsonValue tree. parse_json creates a JsonReader that holds a view of the text and a byte
 * cursor. parse_document reads one value and then requires the end of input. parse_value chooses
 * the string, object, array, literal or number parser from the first byte; the object and array
 * parsers recurse with a depth one higher. Each fault goes through fail, which stamps the current
 * cursor offset into the JsonError.
 */
#include "ziwei_astrology/catalog/json_value.hpp"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <optional>
#include <utility>

#include "ziwei_astrology/catalog/printable_text.hpp"
#include "ziwei_astrology/catalog/utf8_sequence.hpp"

namespace morvek::ziwei {

using detail::JsonError;

// Each constructor sets kind_ together with only its matching payload field, and the other fields
// keep their defaults; that is why the accessors below check kind_ before returning a field.
JsonValue::JsonValue(bool boolean) : kind_(JsonKind::boolean), boolean_(boolean) {}

JsonValue::JsonValue(double number) : kind_(JsonKind::number), number_(number) {}

// Built from a pointer and a length, so embedded zero bytes stay in the string.
JsonValue::JsonValue(const char* bytes, std::size_t length)
    : kind_(JsonKind::string), string_(bytes, length) {}

JsonValue::JsonValue(JsonArray array) : kind_(JsonKind::array), array_(std::move(array)) {}

JsonValue::JsonValue(JsonObject object) : kind_(JsonKind::object), object_(std::move(object)) {}

// These accessor errors carry no byte offset, because only the reader knows a cursor.
bool JsonValue::as_boolean() const {
    if (!is_boolean()) throw JsonError("expected boolean");
    return boolean_;
}

double JsonValue::as_number() const {
    if (!is_number()) throw JsonError("expected number");
    return number_;
}

// Returns a reference into this node, which is valid only while the node lives.
const std::string& JsonValue::as_string() const {
    if (!is_string()) throw JsonError("expected string");
    return string_;
}

const JsonArray& JsonValue::as_array() const {
    if (!is_array()) throw JsonError("expected array");
    return array_;
}

const JsonObject& JsonValue::as_object() const {
    if (!is_object()) throw JsonError("expected object");
    return object_;
}

// A non-object gives false here, while at throws for it.
bool JsonValue::contains(std::string_view key) const {
    return is_object() && object_.find(key) != object_.end();
}

// as_object throws "expected object" before any key lookup. The std::less<> comparator lets find
// take the string_view without building a std::string.
const JsonValue& JsonValue::at(std::string_view key) const {
    const JsonObject& members = as_object();
    const auto found = members.find(key);
    if (found == members.end()) {
        throw JsonError("missing object key " + quoted_text(key));
    }
    return found->second;
}

namespace {

// Deep enough for any real rule module, shallow enough for the call stack.
constexpr int kMaxDepth = 128;

// A plain ASCII range test, so it does not depend on the locale as std::isdigit does.
bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

// Returns -1 for any non-hex byte, and parse_code_unit treats that as an error; for example 'C'
// gives 12.
int hex_digit_value(char byte) {
    if (is_digit(byte)) return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

// The byte of a one-letter escape; nothing for 'u' and for unknown letters.
std::optional<char> simple_escape_byte(char letter) {
    // The two strings are parallel: a letter's index picks the byte. For example, 'n' sits at
    // index 5, and index 5 of kBytes is '\n'.
    constexpr std::string_view kLetters = "\"\\/bfnrt";
    constexpr std::string_view kBytes = "\"\\/\b\f\n\r\t";
    const std::size_t at = kLetters.find(letter);
    if (at == std::string_view::npos) return std::nullopt;
    return kBytes[at];
}

// Number text is converted under the C locale whatever the process locale is;
// strtod is used over from_chars because it turns underflow into zero or a
// subnormal value instead of refusing it.
std::optional<double> convert_number_text(std::string_view text) {
    // The static is created on the first call and reused afterwards. If newlocale fails, every
    // later number conversion fails as well.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (c_locale == static_cast<locale_t>(0)) return std::nullopt;
    // strtod_l reads up to a terminating NUL, which a string_view does not promise, so the text is
    // copied first.
    const std::string terminated(text);
    char* end = nullptr;
    const double value = strtod_l(terminated.c_str(), &end, c_locale);
    // The whole span must be consumed. Overflow such as "1e400" gives an infinity, which is
    // rejected here and reported as "non-finite or invalid number".
    if (end != terminated.c_str() + terminated.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

class JsonReader {
public:
    // Keeps only a view, so the text must outlive the reader.
    explicit JsonReader(std::string_view text) : text_(text) {}

    // Whitespace is allowed on both sides of the root, but nothing else: "[1] x" fails with
    // "unexpected trailing input" at byte 4.
    JsonValue parse_document() {
        skip_whitespace();
        JsonValue root = parse_value(0);
        skip_whitespace();
        if (!at_end()) fail("unexpected trailing input");
        return root;
    }

private:
    // The offset is the cursor at the moment of failure. That is often one past the offending
    // byte, because take has already advanced.
    [[noreturn]] void fail(std::string_view detail) const {
        std::string message = "JSON byte " + std::to_string(cursor_) + ": ";
        message.append(detail);
        throw JsonError(message);
    }

    bool at_end() const { return cursor_ >= text_.size(); }
    // Neither peek nor take checks bounds, so every caller tests at_end first.
    char peek() const { return text_[cursor_]; }
    char take() { return text_[cursor_++]; }

    bool take_if(char expected) {
        if (at_end() || peek() != expected) return false;
        ++cursor_;
        return true;
    }

    void skip_whitespace() {
        while (!at_end() && is_json_whitespace(peek())) ++cursor_;
    }

    void skip_digits() {
        while (!at_end() && is_digit(peek())) ++cursor_;
    }

    // The root has depth 0 and each array or object level adds one, so a value at depth 129 is
    // refused before it is parsed.
    JsonValue parse_value(int depth) {
        if (depth > kMaxDepth) fail("maximum nesting depth exceeded");
        if (at_end()) fail("expected value");
        switch (peek()) {
            case '"': {
                const std::string text = parse_string();
                return JsonValue(text.data(), text.size());
            }
            case '{':
                return parse_object(depth);
            case '[':
                return parse_array(depth);
            case 't':
                // The literal is matched byte by byte. "tru" fails here, while "truex" passes here
                // and then fails with "unexpected trailing input" when it is the root.
                parse_literal("true");
                return JsonValue(true);
            case 'f':
                parse_literal("false");
                return JsonValue(false);
            case 'n':
                parse_literal("null");
                return JsonValue();
            default:
                if (peek() == '-' || is_digit(peek())) return parse_number();
                // fail is [[noreturn]], so no return is needed after the switch.
                fail("unexpected token");
        }
    }

    void parse_literal(std::string_view literal) {
        for (const char expected : literal) {
            if (at_end() || take() != expected) {
                fail("expected '" + std::string(literal) + "'");
            }
        }
    }

    // The empty case is handled before the loop. In "[1,]", the loop reaches parse_value at ']'
    // and fails with "unexpected token", so trailing commas are refused.
    JsonValue parse_array(int depth) {
        take();  // '['
        JsonArray elements;
        skip_whitespace();
        if (take_if(']')) return JsonValue(std::move(elements));
        while (true) {
            skip_whitespace();
            elements.push_back(parse_value(depth + 1));
            skip_whitespace();
            if (take_if(']')) return JsonValue(std::move(elements));
            if (!take_if(',')) fail("expected ',' or ']'");
        }
    }

    // Keys must be strings. The finished map is ordered by key bytes, not by the order in the
    // text.
    JsonValue parse_object(int depth) {
        take();  // '{'
        JsonObject members;
        skip_whitespace();
        if (take_if('}')) return JsonValue(std::move(members));
        while (true) {
            skip_whitespace();
            std::string key = parse_string();
            skip_whitespace();
            if (!take_if(':')) fail("expected ':'");
            skip_whitespace();
            JsonValue member = parse_value(depth + 1);
            const auto [position, inserted] =
                members.try_emplace(std::move(key), std::move(member));
            // A repeated key is an error, not last-wins. The reported offset lies after the
            // duplicate's value.
            if (!inserted) fail("duplicate object key " + quoted_text(position->first));
            skip_whitespace();
            if (take_if('}')) return JsonValue(std::move(members));
            if (!take_if(',')) fail("expected ',' or '}'");
        }
    }

    // Bytes of 0x80 and above are copied as they are, so multibyte UTF-8 passes through byte for
    // byte.
    std::string parse_string() {
        if (!take_if('"')) fail("expected string");
        std::string out;
        while (true) {
            if (at_end()) fail("unterminated string");
            const char byte = take();
            if (byte == '"') return out;
            // The cast matters because char may be signed. Without it, bytes of 0x80 and above
            // would compare negative and be refused as control characters.
            if (static_cast<unsigned char>(byte) < 0x20) fail("control character in string");
            if (byte == '\\') {
                parse_escape(out);
            } else {
                out.push_back(byte);
            }
        }
    }

    void parse_escape(std::string& out) {
        if (at_end()) fail("incomplete escape");
        const char letter = take();
        if (letter == 'u') {
            append_utf8(out, parse_unicode_escape());
            return;
        }
        const std::optional<char> byte = simple_escape_byte(letter);
        if (!byte) fail("unknown escape");
        out.push_back(*byte);
    }

    // The code point of a \u escape whose "\u" is already consumed, joining a
    // surrogate pair into one code point.
    std::uint32_t parse_unicode_escape() {
        const std::uint32_t unit = parse_code_unit();
        // A low surrogate is valid only right after a high one, so it is refused when it comes
        // first.
        if (unit >= 0xDC00 && unit <= 0xDFFF) fail("unexpected low surrogate");
        if (unit < 0xD800 || unit > 0xDBFF) return unit;
        if (text_.size() - cursor_ < 2 || text_[cursor_] != '\\' || text_[cursor_ + 1] != 'u') {
            fail("high surrogate without low surrogate");
        }
        cursor_ += 2;
        const std::uint32_t low = parse_code_unit();
        if (low < 0xDC00 || low > 0xDFFF) fail("invalid low surrogate");
        return 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00);
    }

    std::uint32_t parse_code_unit() {
        std::uint32_t unit = 0;
        for (int digit = 0; digit < 4; ++digit) {
            if (at_end()) fail("incomplete unicode escape");
            const int value = hex_digit_value(take());
            if (value < 0) fail("invalid unicode escape");
            // Exactly four hex digits are read; for example "00e9" gives 0xE9.
            unit = unit * 16 + static_cast<std::uint32_t>(value);
        }
        return unit;
    }

    // The JSON grammar is checked here byte by byte, so only an accepted span reaches strtod_l,
    // whose wider syntax (hex, inf, nan) is never seen.
    JsonValue parse_number() {
        const std::size_t start = cursor_;
        // A lone "-", or "-" followed by a non-digit, fails here.
        if (take_if('-') && (at_end() || !is_digit(peek()))) fail("invalid number");
        // A leading 0 ends the integer part. In "01", only "0" becomes the number and the caller
        // then fails at '1'.
        if (!take_if('0')) skip_digits();
        // At least one digit must follow '.', so "1." fails; ".5" never gets here, because
        // dispatch needs '-' or a digit.
        if (take_if('.')) {
            if (at_end() || !is_digit(peek())) fail("invalid fraction");
            skip_digits();
        }
        if (take_if('e') || take_if('E')) {
            // At most one sign is accepted after the exponent letter.
            if (!take_if('+')) take_if('-');
            if (at_end() || !is_digit(peek())) fail("invalid exponent");
            skip_digits();
        }
        const std::optional<double> value =
            convert_number_text(text_.substr(start, cursor_ - start));
        if (!value) fail("non-finite or invalid number");
        return JsonValue(*value);
    }

    std::string_view text_;
    std::size_t cursor_ = 0;
};

}  // namespace

// The reader is a temporary, so the text only has to live for this call.
JsonValue parse_json(std::string_view text) { return JsonReader(text).parse_document(); }

}  // namespace morvek::ziwei
