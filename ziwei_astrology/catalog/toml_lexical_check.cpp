#include "ziwei_astrology/catalog/toml_lexical_check.hpp"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ziwei_astrology/catalog/rule_load_error.hpp"
#include "ziwei_astrology/catalog/utf8_sequence.hpp"

namespace morvek::ziwei::detail {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// TOML allows no control character but the tab and the line ends (LF, CRLF).
// The library would quote one in its message, where a NUL cuts the text short.
bool is_forbidden_control(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == 0x7F) return true;
    if (byte >= 0x20 || byte == '\t' || byte == '\n') return false;
    return byte != '\r' || at + 1 == text.size() || text[at + 1] != '\n';
}

void check_characters(std::string_view source, std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (is_forbidden_control(text, at)) {
            throw make_rule_load_error(
                source, "", "TOML file holds a control character at byte " + std::to_string(at));
        }
        const std::size_t length = utf8_sequence_length(text.substr(at));
        if (length == 0) {
            throw make_rule_load_error(source, "",
                                       "TOML file is not valid UTF-8 at byte " + std::to_string(at));
        }
        at += length;
    }
}

unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return 16;
}

// True when the digits (underscores skipped) say more than `limit`.
bool digits_exceed(std::string_view digits, unsigned base, std::uint64_t limit) {
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c == '_') continue;
        const unsigned digit = digit_value(c);
        if (value > (limit - digit) / base) return true;
        value = value * base + digit;
    }
    return false;
}

unsigned prefixed_base(std::string_view word) {
    if (word.size() < 2 || word[0] != '0') return 0;
    switch (word[1]) {
        case 'x': return 16;
        case 'o': return 8;
        case 'b': return 2;
        default: return 0;
    }
}

// The integer literal of a bare value word: its sign, base and digits
// (underscores included).
struct IntegerLiteral {
    bool negative = false;
    unsigned base = 10;
    std::string_view digits;
};

// Floats, dates, times and booleans hold no integer literal. A 0x, 0o or 0b
// literal is read as far as its digits go, whatever follows, because that is
// how far the library reads (and overflows) before it looks further.
std::optional<IntegerLiteral> integer_literal(std::string_view word) {
    IntegerLiteral literal;
    if (word[0] == '+' || word[0] == '-') {
        literal.negative = word[0] == '-';
        word.remove_prefix(1);
    }
    if (const unsigned base = prefixed_base(word)) {
        literal.base = base;
        word.remove_prefix(2);
        std::size_t run = 0;
        while (run < word.size() && (word[run] == '_' || digit_value(word[run]) < base)) ++run;
        literal.digits = word.substr(0, run);
        return literal;
    }
    if (word.find_first_not_of("0123456789_") != kNone) return std::nullopt;
    literal.digits = word;
    return literal;
}

bool out_of_int64_range(const IntegerLiteral& literal) {
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) +
                                (literal.negative ? 1 : 0);
    return digits_exceed(literal.digits, literal.base, limit);
}

// The library's binary reader keeps a signed 64-bit place value that
// overflows after the 62nd digit, leading zeros included.
constexpr std::size_t kMaxBinaryDigits = 62;

bool binary_too_long(const IntegerLiteral& literal) {
    if (literal.base != 2) return false;
    const auto separators = static_cast<std::size_t>(
        std::count(literal.digits.begin(), literal.digits.end(), '_'));
    return literal.digits.size() - separators > kMaxBinaryDigits;
}

// Where a key or value being read lands in the library's tree: the tables
// and arrays that hold it (the root not counted) and the key parts that lead
// to it from the root.
struct TreeSlot {
    std::size_t depth = 0;
    std::size_t key_parts = 0;
};

// A '[' or '{' of a value still open, and the slot of its own contents.
struct OpenValue {
    char bracket;
    TreeSlot contents;
};

// Walks the text once. The lexer expects either a key (at a line start, after
// '{' and after a ',' of an inline table; table headers are keys too) or a
// value (after '=', inside arrays). Strings and comments are skipped with
// their own rules wherever they stand, so brackets, dots and quotes inside
// them count for nothing. Along the way it follows the slot in the library's
// tree where each key and value lands, as kMaxTomlNesting describes.
class TomlLexer {
public:
    TomlLexer(std::string_view source, std::string_view text) : source_(source), text_(text) {}

    void run() {
        while (at_ < text_.size()) step();
    }

private:
    static constexpr std::string_view kWordEnd = " \t\r\n,[]{}#\"'";

    void step() {
        const char byte = text_[at_];
        switch (byte) {
            case '#':
                at_ = std::min(text_.find('\n', at_), text_.size());
                return;
            case '"':
            case '\'':
                skip_string(byte);
                return;
            case '\n':
                ++line_;
                ++at_;
                if (open_.empty()) start_line();
                return;
            case ' ':
            case '\t':
            case '\r':
                ++at_;
                return;
            default:
                break;
        }
        if (expecting_key_) {
            key_byte(byte);
        } else {
            value_byte(byte);
        }
    }

    // A header or a key/value pair of the current table may follow; a header
    // never runs on past its line.
    void start_line() {
        expecting_key_ = true;
        slot_ = table_;
        header_brackets_ = 0;
    }

    // Bare key characters are not values; a '[' where a line's key is
    // expected starts a table header, which is a key from the root.
    void key_byte(char byte) {
        ++at_;
        switch (byte) {
            case '=':
                ++slot_.key_parts;
                expecting_key_ = false;
                return;
            case '.':
                enter_key_part();
                return;
            case '}':
                if (!open_.empty()) close();  // an empty inline table
                return;
            case '[':
                if (open_.empty() && header_brackets_ == 0) start_header();
                return;
            case ']':
                if (header_brackets_ != 0) end_header();
                return;
            default:
                return;
        }
    }

    void start_header() {
        header_brackets_ = 1;
        if (at_ < text_.size() && text_[at_] == '[') {
            header_brackets_ = 2;
            ++at_;
        }
        slot_ = TreeSlot{};
    }

    // The last part of a header opens its table, or its array and the table
    // appended to it.
    void end_header() {
        ++slot_.key_parts;
        deepen(header_brackets_);
        if (header_brackets_ == 2) arrays_.set(slot_.key_parts);
        header_brackets_ = 0;
        table_ = slot_;
    }

    void enter_key_part() {
        ++slot_.key_parts;
        deepen(arrays_.test(slot_.key_parts) ? 2 : 1);
    }

    void deepen(std::size_t levels) {
        if (slot_.depth + levels > kMaxTomlNesting) throw_too_deep();
        slot_.depth += levels;
    }

    void value_byte(char byte) {
        switch (byte) {
            case '[':
                arrays_.set(slot_.key_parts);
                open(byte);
                return;
            case '{':
                open(byte);
                expecting_key_ = true;
                return;
            case ']':
            case '}':
                ++at_;
                close();
                return;
            case ',':
                ++at_;
                if (open_.empty()) return;
                slot_ = open_.back().contents;
                expecting_key_ = open_.back().bracket == '{';
                return;
            default:
                check_word();
                return;
        }
    }

    void open(char bracket) {
        deepen(1);
        open_.push_back(OpenValue{bracket, slot_});
        ++at_;
    }

    [[noreturn]] void throw_too_deep() const {
        throw make_rule_load_error(source_, "", "TOML nesting deeper than 64 levels");
    }

    // A closing bracket of the wrong kind is the parser's error to report;
    // it stops there, so nothing after it needs an exact count.
    void close() {
        if (!open_.empty()) open_.pop_back();
        slot_ = open_.empty() ? table_ : open_.back().contents;
        expecting_key_ = false;
    }

    void check_word() {
        const std::size_t end = std::min(text_.find_first_of(kWordEnd, at_), text_.size());
        if (const auto literal = integer_literal(text_.substr(at_, end - at_))) {
            if (out_of_int64_range(*literal)) throw_at_line("TOML integer out of range at line ");
            if (binary_too_long(*literal)) {
                throw_at_line("TOML binary integer of more than 62 digits at line ");
            }
        }
        at_ = end;
    }

    [[noreturn]] void throw_at_line(const std::string& detail) const {
        throw make_rule_load_error(source_, "", detail + std::to_string(line_));
    }

    // Basic strings end at an unescaped '"', literal strings at the next '\'';
    // a single-line string also ends (badly, for the parser to report) at a
    // line feed. A multi-line string ends at its first unescaped triple quote,
    // which may be followed by up to two quotes that still belong to it.
    void skip_string(char quote) {
        const std::string_view delimiter = quote == '"' ? "\"\"\"" : "'''";
        const bool multi_line = text_.substr(at_, 3) == delimiter;
        at_ += multi_line ? 3 : 1;
        while (at_ < text_.size()) {
            const char byte = text_[at_];
            if (byte == '\n') {
                if (!multi_line) return;
                ++line_;
            } else if (byte == '\\' && quote == '"') {
                // The escaped byte is skipped, unless it is a line feed to count.
                if (at_ + 1 < text_.size() && text_[at_ + 1] != '\n') ++at_;
            } else if (byte == quote && !multi_line) {
                ++at_;
                return;
            } else if (byte == quote && text_.substr(at_, 3) == delimiter) {
                at_ += 3;
                for (int extra = 0; extra < 2 && at_ < text_.size() && text_[at_] == quote; ++extra) {
                    ++at_;
                }
                return;
            }
            ++at_;
        }
    }

    std::string_view source_;
    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    bool expecting_key_ = true;
    TreeSlot table_;  // of the keys of the table the last header opened
    TreeSlot slot_;   // of the key or value being read
    std::size_t header_brackets_ = 0;  // of the header being read: 1 for [ ], 2 for [[ ]]
    // The counts of key parts from the root at which arrays were defined; a
    // slot holds at most one key part more than its depth.
    std::bitset<kMaxTomlNesting + 2> arrays_;
    std::vector<OpenValue> open_;
};

}  // namespace

void check_toml_lexically(std::string_view source, std::string_view text) {
    check_characters(source, text);
    TomlLexer(source, text).run();
}

}  // namespace morvek::ziwei::detail
