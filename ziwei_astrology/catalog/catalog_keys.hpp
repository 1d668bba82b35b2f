// The names by which a catalog addresses its rows: stem keys, the twelve
// life-stage stars, the fallback option, and the composite key of the
// catalog's placement, brightness and sihua tables.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace morvek::ziwei::detail {

// The option of every entry, default and selection that names none.
inline constexpr std::string_view kDefaultOption = "option1";

// Stem order 0 (jia) .. 9 (gui).
inline constexpr std::array<std::string_view, 10> kStemKeys{
    "jia", "yi", "bing", "ding", "wu", "ji", "geng", "xin", "ren", "gui"};

// The stars the longevity component governs, in their fixed order.
inline constexpr std::array<std::string_view, 12> kLifeStageKeys{
    "changsheng", "muyu", "guandai", "linguan", "diwang", "shuai",
    "bing",       "si",   "mu",      "jue",     "tai",    "yang"};

inline bool is_stem_key(std::string_view key) {
    return std::find(kStemKeys.begin(), kStemKeys.end(), key) != kStemKeys.end();
}

inline bool is_life_stage_key(std::string_view key) {
    return std::find(kLifeStageKeys.begin(), kLifeStageKeys.end(), key) != kLifeStageKeys.end();
}

// Star (or stem) key, one line feed, option name. Neither part may hold a
// line feed itself, or two rows could share one key; the loader refuses such
// names.
inline std::string table_key(std::string_view key, std::string_view option) {
    std::string composite;
    composite.reserve(key.size() + 1 + option.size());
    composite.append(key).append(1, '\n').append(option);
    return composite;
}

}  // namespace morvek::ziwei::detail
