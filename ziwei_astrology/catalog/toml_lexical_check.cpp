#include "ziwei_astrology/catalog/toml_lexical_check.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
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

// The code point of a \uXXXX or \UXXXXXXXX escape at the start of `escape`,
// when the library reads one there.
std::optional<std::uint32_t> escaped_code_point(std::string_view escape) {
    const std::size_t digits = escape[1] == 'u' ? 4 : escape[1] == 'U' ? 8 : 0;
    const std::string_view hex = escape.substr(2, digits);
    if (digits == 0 || hex.size() != digits) return std::nullopt;
    std::uint32_t code_point = 0;  // eight hex digits fit
    for (char c : hex) {
        const unsigned digit = digit_value(c);
        if (digit >= 16) return std::nullopt;
        code_point = code_point * 16 + digit;
    }
    if (code_point > 0x10FFFF) return std::nullopt;
    return code_point;
}

// Writes to `out` what the library reads for the escape at the start of
// `escape` (a backslash and at least one byte) in a basic string, and
// returns the escape's length. An escape the library refuses stays a backslash.
std::size_t decode_escape(std::string_view escape, std::string& out) {
    constexpr std::string_view kLetters = "\"\\btnfr";
    constexpr std::string_view kBytes = "\"\\\b\t\n\f\r";
    if (const std::size_t at = kLetters.find(escape[1]); at != kNone) {
        out.push_back(kBytes[at]);
        return 2;
    }
    if (const auto code_point = escaped_code_point(escape)) {
        append_utf8(out, *code_point);
        return escape[1] == 'u' ? 6 : 10;
    }
    out.push_back('\\');
    return 1;
}

// Whether the line starting at `start` is a comment line as the library sees
// one when it gathers the comments above a value: its first byte but blanks
// is '#', inside a multi-line string too.
bool is_comment_line(std::string_view text, std::size_t start) {
    const std::size_t first = text.find_first_not_of(" \t", start);
    return first != kNone && text[first] == '#';
}

// What the line being read holds, as kMaxTomlLineWorth counts it.
struct LineLoad {
    bool is_comment = false;
    bool bracket_seen = false;  // a '[' or '{' of a value
    std::size_t worth = 0;
    std::size_t values_before_bracket = 0;
};

// The key paths of a file, one id for each: a key part below the path
// `parent` names the path child(parent, part); 0 is the root. Each element
// of an array is a path of its own, fresh(), below which its keys lie.
class KeyPaths {
public:
    std::size_t child(std::size_t parent, std::string_view part) {
        const auto found = ids_.find(PartView{parent, part});
        if (found != ids_.end()) return found->second;
        const std::size_t id = fresh();
        ids_.emplace(Part{parent, std::string(part)}, id);
        return id;
    }

    std::size_t fresh() noexcept { return ++last_id_; }

private:
    using Part = std::pair<std::size_t, std::string>;
    using PartView = std::pair<std::size_t, std::string_view>;

    // A part is looked up without a copy of its text.
    struct PartHash {
        using is_transparent = void;
        std::size_t operator()(const PartView& part) const noexcept {
            return std::hash<std::string_view>{}(part.second) ^ (part.first * 0x9E3779B97F4A7C15u);
        }
        std::size_t operator()(const Part& part) const noexcept {
            return (*this)(PartView{part.first, part.second});
        }
    };
    struct PartEqual {
        using is_transparent = void;
        template <class Left, class Right>
        bool operator()(const Left& left, const Right& right) const noexcept {
            return left.first == right.first &&
                   std::string_view(left.second) == std::string_view(right.second);
        }
    };

    std::unordered_map<Part, std::size_t, PartHash, PartEqual> ids_;
    std::size_t last_id_ = 0;
};

// Where a key or value being read lands in the library's tree: the tables
// and arrays that hold it (the root not counted) and its key path.
struct TreeSlot {
    std::size_t depth = 0;
    std::size_t path = 0;
};

// A '[' or '{' of a value still open, its own path, and the slot of its
// contents: for an array, of the element being read.
struct OpenValue {
    char bracket;
    std::size_t path;
    TreeSlot contents;
    bool holds_values = false;
};

// Walks the text once. The lexer expects either a key (at a line start, after
// '{' and after a ',' of an inline table; table headers are keys too) or a
// value (after '=', inside arrays). Strings and comments are skipped with
// their own rules wherever they stand, so brackets, dots and quotes inside
// them count for nothing. Along the way it follows the slot in the library's
// tree where each key and value lands, as kMaxTomlNesting describes.
class TomlLexer {
public:
    TomlLexer(std::string_view source, std::string_view text) : source_(source), text_(text) {
        line_load_.is_comment = is_comment_line(text, 0);
    }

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
            case '\n':
                ++at_;
                next_line(at_);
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
        if (!open_.empty() && byte != ']') open_.back().holds_values = true;
        if (byte == '"' || byte == '\'') {
            if (expecting_key_) {
                count_key();
                read_quoted_key_part(byte);
            } else {
                count_value();
                if (byte == '"') count_string_or_key();
                skip_string(byte);
            }
        } else if (expecting_key_) {
            key_byte(byte);
        } else {
            value_byte(byte);
        }
    }

    void expect_key(TreeSlot slot) {
        expecting_key_ = true;
        key_counted_ = false;
        slot_ = slot;
        part_.clear();
    }

    void next_line(std::size_t start) {
        ++line_;
        comment_lines_above_ = line_load_.is_comment ? comment_lines_above_ + 1 : 0;
        line_load_ = LineLoad{};
        line_load_.is_comment = is_comment_line(text_, start);
    }

    // A value counts on the line where it starts. The library reads the line
    // where it ends too, but the values that end on a line and start above it
    // hold one another, so the nesting limit bounds them.
    void count_value() {
        if (line_load_.bracket_seen) {
            add_worth(1);
            return;
        }
        add_worth(2);
        if (++line_load_.values_before_bracket > kMaxTomlValuesBelowComments &&
            comment_lines_above_ > kMaxTomlValuesBelowComments) {
            throw_at_line(
                "TOML line holding more than 8 values below more than 8 comment lines at line ");
        }
    }

    void count_string_or_key() { add_worth(kTomlLineCopyWorth); }

    // A dotted key counts once, at its first part.
    void count_key() {
        if (!std::exchange(key_counted_, true)) count_string_or_key();
    }

    void add_worth(std::size_t worth) {
        line_load_.worth += worth;
        if (line_load_.worth > kMaxTomlLineWorth) {
            throw_at_line("TOML line holding too many values and keys at line ");
        }
    }

    // A header or a key/value pair of the current table may follow; a header
    // never runs on past its line.
    void start_line() {
        expect_key(table_);
        header_brackets_ = 0;
    }

    // Bare key characters are not values; a '[' where a line's key is
    // expected starts a table header, which is a key from the root.
    void key_byte(char byte) {
        ++at_;
        switch (byte) {
            case '=':
                expecting_key_ = false;
                last_part_pending_ = true;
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
                count_key();
                part_.push_back(byte);
                return;
        }
    }

    void start_header() {
        header_brackets_ = 1;
        if (at_ < text_.size() && text_[at_] == '[') {
            header_brackets_ = 2;
            ++at_;
        }
        expect_key(TreeSlot{});
    }

    // The last part of a header opens its table, or its array and the table
    // appended to it.
    void end_header() {
        end_key_part();
        deepen(header_brackets_);
        if (header_brackets_ == 2) slot_.path = last_elements_[slot_.path] = paths_.fresh();
        header_brackets_ = 0;
        table_ = slot_;
    }

    void end_key_part() {
        slot_.path = paths_.child(slot_.path, part_);
        part_.clear();
    }

    // A part before the last leads into a table, or into the last table of
    // the array it names; the library reads past the end of an empty one.
    void enter_key_part() {
        end_key_part();
        if (empty_arrays_.count(slot_.path) != 0) {
            throw_at_line("TOML key leads into an empty array at line ");
        }
        const auto array = last_elements_.find(slot_.path);
        if (array == last_elements_.end()) {
            deepen(1);
            return;
        }
        slot_.path = array->second;
        deepen(2);
    }

    void deepen(std::size_t levels) {
        if (slot_.depth + levels > kMaxTomlNesting) throw_too_deep();
        slot_.depth += levels;
    }

    // The first byte of a key's value ends the key. Only a key whose value is
    // an array or inline table needs a path of its own: nothing can be led
    // into a plain value.
    void value_byte(char byte) {
        const bool keyed = std::exchange(last_part_pending_, false);
        switch (byte) {
            case '[':
                if (keyed) end_key_part();
                count_value();
                open(byte);
                slot_.path = open_.back().contents.path = paths_.fresh();
                return;
            case '{':
                if (keyed) end_key_part();
                count_value();
                open(byte);
                expect_key(slot_);
                return;
            case ']':
            case '}':
                ++at_;
                close();
                return;
            case ',':
                ++at_;
                if (open_.empty()) return;
                if (open_.back().bracket == '[') open_.back().contents.path = paths_.fresh();
                slot_ = open_.back().contents;
                if (open_.back().bracket == '{') expect_key(slot_);
                return;
            default:
                count_value();
                check_word();
                return;
        }
    }

    void open(char bracket) {
        deepen(1);
        line_load_.bracket_seen = true;
        open_.push_back(OpenValue{bracket, slot_.path, slot_});
        ++at_;
    }

    [[noreturn]] void throw_too_deep() const {
        throw make_rule_load_error(source_, "", "TOML nesting deeper than 64 levels");
    }

    // A closing bracket of the wrong kind is the parser's error to report;
    // it stops there, so nothing after it needs an exact count.
    void close() {
        if (!open_.empty()) {
            const OpenValue& value = open_.back();
            if (is_array_of_a_key()) {
                last_elements_[value.path] = value.contents.path;
                if (!value.holds_values) empty_arrays_.insert(value.path);
            }
            open_.pop_back();
        }
        slot_ = open_.empty() ? table_ : open_.back().contents;
        expecting_key_ = false;
    }

    // Only a key's array can be led into: an array inside an array is no
    // key's value.
    bool is_array_of_a_key() const {
        if (open_.back().bracket != '[') return false;
        return open_.size() == 1 || open_[open_.size() - 2].bracket == '{';
    }

    // A quoted key part, read as the library reads it, so that one key
    // written two ways names one path. Keys hold no line feed: one ends the
    // part (badly, for the parser to report).
    void read_quoted_key_part(char quote) {
        ++at_;
        while (at_ < text_.size() && text_[at_] != '\n') {
            const char byte = text_[at_];
            if (byte == quote) {
                ++at_;
                return;
            }
            if (byte == '\\' && quote == '"' && at_ + 1 < text_.size()) {
                at_ += decode_escape(text_.substr(at_), part_);
            } else {
                part_.push_back(byte);
                ++at_;
            }
        }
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
                next_line(at_ + 1);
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
    LineLoad line_load_;
    std::size_t comment_lines_above_ = 0;  // directly above the line being read
    bool expecting_key_ = true;
    TreeSlot table_;  // of the keys of the table the last header opened
    TreeSlot slot_;   // of the key or value being read
    std::string part_;  // the key part being read
    bool key_counted_ = false;  // the key being read has counted on its line
    bool last_part_pending_ = false;  // part_ is a key's last, its value not yet seen
    std::size_t header_brackets_ = 0;  // of the header being read: 1 for [ ], 2 for [[ ]]
    KeyPaths paths_;
    // The paths that name arrays, each with the path of its last element.
    std::unordered_map<std::size_t, std::size_t> last_elements_;
    std::unordered_set<std::size_t> empty_arrays_;  // of them, those written as []
    std::vector<OpenValue> open_;
};

}  // namespace

void check_toml_lexically(std::string_view source, std::string_view text) {
    check_characters(source, text);
    TomlLexer(source, text).run();
}

}  // namespace morvek::ziwei::detail
