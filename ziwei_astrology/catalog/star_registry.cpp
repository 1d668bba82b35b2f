/*
 * Gives each star a dense StarId in the order it is added, and keeps a row per id with a key-to-id
 * index beside it. add() keeps the two in step and refuses empty, line-feed, duplicate or
 * overflowing keys. Later code works by id through at() and set_category(). fingerprint() hashes
 * every row in id order, so it changes when a star is added, recategorised or registered in
 * another order.
 */
#include "ziwei_astrology/catalog/star_registry.hpp"

#include <stdexcept>
#include <utility>

#include "ziwei_astrology/catalog/fnv1a_digest.hpp"
#include "ziwei_astrology/catalog/printable_text.hpp"

namespace morvek::ziwei {
namespace {

struct CategoryWord {
    std::string_view word;
    StarCategory category;
    bool module_only;  // known to rule modules, not to catalog files
};

// Lower case only; "bad" is the older word for malefic.
constexpr CategoryWord kCategoryWords[] = {
    {"major", StarCategory::major, false},
    {"lucky", StarCategory::lucky, false},
    {"minor", StarCategory::minor, false},
    {"bad", StarCategory::malefic, false},
    {"malefic", StarCategory::malefic, false},
    {"cycle", StarCategory::cycle, false},
    {"other", StarCategory::other, false},
    {"boshi12", StarCategory::cycle, true},
    {"suijian12", StarCategory::cycle, true},
    {"jiangqian12", StarCategory::cycle, true},
    {"changsheng12", StarCategory::cycle, true},
    {"custom", StarCategory::other, true},
};

}  // namespace

// Catalog-file lookups skip the module-only words. So "boshi12" in a catalog file gives nothing,
// while "bad" gives malefic in either vocabulary.
std::optional<StarCategory> star_category_from_word(std::string_view word,
                                                    CategoryWords vocabulary) noexcept {
    const bool module_words = vocabulary == CategoryWords::rule_module;
    for (const CategoryWord& entry : kCategoryWords) {
        if (entry.word == word && (module_words || !entry.module_only)) return entry.category;
    }
    return std::nullopt;
}

StarId StarRegistry::add(std::string key, StarCategory category, bool is_natal) {
    if (key.empty()) throw std::invalid_argument("star key must not be empty");
    // Catalog tables are keyed by key, line feed, option: such a key would let
    // two different tables collide.
    if (key.find('\n') != std::string::npos) {
        throw std::invalid_argument("star key must not contain a line feed");
    }
    if (index_.find(key) != index_.end()) {
        throw std::invalid_argument("duplicate star key: " + printable_text(key));
    }
    // The check keeps size at most 65534 before the push. The largest id handed out is therefore
    // 65534, and kNoStar (65535) is never one.
    if (rows_.size() >= kMaxRegisteredStars) {
        throw std::overflow_error("star registry exceeds the StarId range");
    }

    const auto id = static_cast<StarId>(rows_.size());
    // The row takes a copy of the key before the index moves it. If emplace throws, pop_back
    // removes the row, so rows and index never disagree in size.
    rows_.push_back(StarEntry{key, category, is_natal});
    try {
        index_.emplace(std::move(key), id);
    } catch (...) {
        rows_.pop_back();
        throw;
    }
    return id;
}

bool StarRegistry::find(std::string_view key, StarId* id) const {
    if (id == nullptr) return false;
    const auto found = index_.find(key);
    if (found == index_.end()) return false;
    *id = found->second;
    return true;
}

const StarEntry& StarRegistry::at(StarId id) const { return rows_.at(id); }

// The index is keyed by key alone, so changing a category leaves find() untouched but changes
// fingerprint().
void StarRegistry::set_category(StarId id, StarCategory category) {
    rows_.at(id).category = category;
}

std::uint64_t StarRegistry::fingerprint() const noexcept {
    detail::Fnv1aDigest digest(kFingerprintSeed);
    for (const StarEntry& row : rows_) {
        digest.add_byte(static_cast<std::uint8_t>(row.category));
        digest.add_byte(row.is_natal ? 1 : 0);
        digest.add_bytes(row.key);
        digest.add_byte(0xFF);  // ends the key
    }
    return digest.value();
}

}  // namespace morvek::ziwei
