/*
 * Feeds arbitrary bytes to parse_json and traps when a JsonError message does not name an offset
 * inside the input in the form "JSON byte N: detail". Input that parses, or that fails with a
 * well-formed message, returns 0.
 */
#include <charconv>
#include <string>
#include <string_view>

#include "fuzz/fuzz_harnesses.hpp"
#include "ziwei_astrology/catalog/json_value.hpp"

namespace morvek::ziwei::fuzz {
namespace {

// Every parse error reads "JSON byte N: detail", N within the text.
bool names_a_byte_of_the_text(std::string_view message, std::size_t size) {
    constexpr std::string_view kPrefix = "JSON byte ";
    if (message.substr(0, kPrefix.size()) != kPrefix) return false;
    message.remove_prefix(kPrefix.size());
    std::size_t offset = 0;
    const auto [end, error] = std::from_chars(message.data(), message.data() + message.size(), offset);
    // N may equal size, the offset just past the last byte, so with size 7 "JSON byte 7: ..."
    // passes and "JSON byte 8: ..." traps. from_chars stops at the first non-digit, and that is
    // where ": " must begin.
    return error == std::errc() && offset <= size && message.substr(static_cast<std::size_t>(end - message.data()), 2) == ": ";
}

}  // namespace

int fuzz_json_reader(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        parse_json(text);
    } catch (const detail::JsonError& error) {
        if (!names_a_byte_of_the_text(error.what(), size)) __builtin_trap();
    }
    return 0;
}

}  // namespace morvek::ziwei::fuzz
