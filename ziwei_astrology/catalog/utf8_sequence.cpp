/*
 * Checks and writes UTF-8 one sequence at a time. utf8_sequence_length finds the row of
 * kSequenceForms whose lead range holds the first byte, then checks the length, the second byte
 * against that row's range, and any later bytes against 0x80..0xBF. append_utf8 picks the 1 to 4
 * byte form by the size of the code point.
 */
#include "ziwei_astrology/catalog/utf8_sequence.hpp"

#include "ziwei_astrology/chart_records/value_range.hpp"

namespace morvek::ziwei {
namespace {

// The multi-byte sequences by their lead byte: the range of the second byte
// excludes overlong forms, surrogates and code points above U+10FFFF; every
// later byte is 0x80..0xBF.
struct SequenceForm {
    unsigned char lead_low, lead_high;
    std::size_t length;
    unsigned char second_low, second_high;
};

// The second-byte ranges carry the rules: E0 needs A0..BF, so the overlong E0 80 80 is refused; ED
// stops at 9F, which keeps out surrogates; F4 stops at 8F, which keeps out anything above
// U+10FFFF. C0, C1, F5..FF and lone 80..BF match no row and give 0.
constexpr SequenceForm kSequenceForms[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

// The cast makes bytes above 0x7F compare as 0x80..0xFF where char is signed.
unsigned char byte_at(std::string_view text, std::size_t index) noexcept {
    return static_cast<unsigned char>(text[index]);
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text) noexcept {
    if (text.empty()) return 0;
    const unsigned char lead = byte_at(text, 0);
    if (lead < 0x80) return 1;
    for (const SequenceForm& form : kSequenceForms) {
        if (!in_range(lead, form.lead_low, form.lead_high)) continue;
        // The size is checked before bytes 1..length-1 are read, so a cut-off sequence such as E2
        // 82 in a 2-byte view gives 0 and nothing past the view is read.
        if (text.size() < form.length) return 0;
        if (!in_range(byte_at(text, 1), form.second_low, form.second_high)) return 0;
        for (std::size_t index = 2; index < form.length; ++index) {
            if (!in_range(byte_at(text, index), 0x80, 0xBF)) return 0;
        }
        return form.length;
    }
    // The lead byte is not ASCII and lies in no form's lead range.
    return 0;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point <= 0x7F) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point <= 0x7FF) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point <= 0xFFFF) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

}  // namespace morvek::ziwei
