#include "ziwei_astrology/catalog/star_registry.hpp"

#include <stdexcept>
#include <utility>

#include "ziwei_astrology/catalog/fnv1a_digest.hpp"

namespace morvek::ziwei {

StarId StarRegistry::add(std::string key, StarCategory category, bool is_natal) {
    if (key.empty()) throw std::invalid_argument("star key must not be empty");
    // Catalog tables are keyed by key, line feed, option: such a key would let
    // two different tables collide.
    if (key.find('\n') != std::string::npos) {
        throw std::invalid_argument("star key must not contain a line feed");
    }
    if (index_.find(key) != index_.end()) throw std::invalid_argument("duplicate star key: " + key);
    if (rows_.size() >= kMaxRegisteredStars) {
        throw std::overflow_error("star registry exceeds the StarId range");
    }

    const auto id = static_cast<StarId>(rows_.size());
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
