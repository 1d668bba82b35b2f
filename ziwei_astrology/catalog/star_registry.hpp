// Dense numbering of a catalog's stars. Everything downstream of loading names
// stars by StarId alone; keys matter only where a caller names a star by text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvek::ziwei {

// Star number, dense in registration order.
using StarId = std::uint16_t;

// Marks an empty StarId field (transform rows, master tables, unresolved references).
inline constexpr StarId kNoStar = 0xFFFF;

// Ids 0..65534: kNoStar is never handed out.
inline constexpr std::uint64_t kMaxRegisteredStars = 65535;

// Stored as given: the registry does not range-check the byte.
enum class StarCategory : std::uint8_t {
    major = 0,
    lucky = 1,
    minor = 2,
    malefic = 3,
    cycle = 4,
    other = 5,
};

// Who writes a category word: catalog files know the six names and "bad";
// rule modules also name the twelve-step cycles and "custom".
enum class CategoryWords : std::uint8_t { catalog_file, rule_module };

// The category `word` names in that vocabulary, compared exactly
// (case-sensitive, untrimmed); nothing for a word it does not know.
std::optional<StarCategory> star_category_from_word(std::string_view word,
                                                    CategoryWords vocabulary) noexcept;

struct StarEntry {
    std::string key;  // as written in the rule files, compared byte for byte
    StarCategory category = StarCategory::major;
    bool is_natal = false;  // false for flow stars
};

class StarRegistry {
public:
    StarRegistry() = default;

    // Appends a star and returns its id (the row count before the call).
    // Throws std::invalid_argument for an empty key, a key holding a line feed
    // or a registered key, std::overflow_error when 65535 stars exist; a
    // failed call leaves the registry unchanged.
    StarId add(std::string key, StarCategory category, bool is_natal);

    // Writes the key's id through `id` and returns true when the key is
    // registered and `id` is not null; otherwise writes nothing.
    bool find(std::string_view key, StarId* id) const;

    // Throws std::out_of_range when `id` is not below size().
    const StarEntry& at(StarId id) const;
    void set_category(StarId id, StarCategory category);

    std::uint64_t size() const noexcept { return rows_.size(); }
    bool empty() const noexcept { return rows_.empty(); }

    // FNV-1a-style digest of every row in id order; recomputed on each call.
    std::uint64_t fingerprint() const noexcept;

    // The digest of an empty registry.
    static constexpr std::uint64_t kFingerprintSeed = 0x5a3c96e1d2b7f408ULL;

private:
    // Lets find() look a string_view up without building a std::string.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept {
            return std::hash<std::string_view>{}(key);
        }
    };

    std::vector<StarEntry> rows_;
    std::unordered_map<std::string, StarId, KeyHash, std::equal_to<>> index_;
};

}  // namespace morvek::ziwei
