#include "ziwei_astrology/catalog/printable_text.hpp"

#include <cstddef>

namespace morvek::ziwei {
namespace {

// The well-formed UTF-8 sequences of more than one byte, by their lead byte:
// the range of the second byte excludes overlong forms, surrogates and code
// points above U+10FFFF; every later byte is 0x80..0xBF.
struct SequenceForm {
    unsigned char lead_low, lead_high;
    std::size_t length;
    unsigned char second_low, second_high;
};

constexpr SequenceForm kSequenceForms[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

unsigned char byte_at(std::string_view text, std::size_t index) {
    return static_cast<unsigned char>(text[index]);
}

bool is_continuation(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// The length of the well-formed multi-byte sequence that begins `text`, or 0.
std::size_t multi_byte_length(std::string_view text) {
    const unsigned char lead = byte_at(text, 0);
    for (const SequenceForm& form : kSequenceForms) {
        if (lead < form.lead_low || lead > form.lead_high) continue;
        if (text.size() < form.length) return 0;
        if (!is_continuation(byte_at(text, 1), form.second_low, form.second_high)) return 0;
        for (std::size_t index = 2; index < form.length; ++index) {
            if (!is_continuation(byte_at(text, index), 0x80, 0xBF)) return 0;
        }
        return form.length;
    }
    return 0;
}

// The number of leading bytes of `text` that a message shows unchanged: one
// printable ASCII byte, one whole multi-byte sequence, or 0.
std::size_t printable_length(std::string_view text) {
    const unsigned char lead = byte_at(text, 0);
    if (lead < 0x20 || lead == 0x7F) return 0;
    if (lead < 0x80) return 1;
    return multi_byte_length(text);
}

void append_escape(std::string& shown, unsigned char byte) {
    constexpr char kDigits[] = "0123456789abcdef";
    shown.append("\\x");
    shown.push_back(kDigits[byte >> 4]);
    shown.push_back(kDigits[byte & 0x0F]);
}

}  // namespace

std::string printable_text(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        std::size_t length = printable_length(text);
        if (length == 0) {
            append_escape(shown, byte_at(text, 0));
            length = 1;
        } else {
            shown.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return shown;
}

std::string quoted_text(std::string_view text) { return "'" + printable_text(text) + "'"; }

}  // namespace morvek::ziwei
