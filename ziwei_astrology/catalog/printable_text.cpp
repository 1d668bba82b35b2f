#include "ziwei_astrology/catalog/printable_text.hpp"

#include <cstddef>

#include "ziwei_astrology/catalog/utf8_sequence.hpp"

namespace morvek::ziwei {
namespace {

// The number of leading bytes of `text` that a message shows unchanged: one
// printable ASCII byte, one whole multi-byte sequence, or 0.
std::size_t printable_length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x20 || lead == 0x7F) return 0;
    return utf8_sequence_length(text);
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
            append_escape(shown, static_cast<unsigned char>(text[0]));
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
