/*
 * Maps each rule input source to its rule-file name, its value names and the value a natal chart
 * supplies. read_input_source splits by code: 0..15 read a pillar's stem or branch, and the rest
 * are derived in a switch from the anchors, the body branch or the birth facts, each checked
 * against its range before anything is written. natal_input_values runs it once per requested
 * source into the RuleInputValues array that placement lookups index, and input_value_key gives
 * the text a rule module uses for each value.
 */
#include "ziwei_astrology/catalog/rule_input_source.hpp"

#include <array>

#include "ziwei_astrology/catalog/rule_load_error.hpp"
#include "ziwei_astrology/chart_records/chart_facts.hpp"

namespace morvek::ziwei {
namespace {

// Indexed by code, so the order must match the RuleInputSource enumerators; parse_input_source and
// input_source_name both rely on it.
constexpr std::array<std::string_view, kRuleInputSourceCount> kSourceNames{
    "solar.year_stem", "solar.year_branch", "solar.month_stem",  "solar.month_branch",
    "solar.day_stem",  "solar.day_branch",  "solar.hour_stem",   "solar.hour_branch",
    "lunar.year_stem", "lunar.year_branch", "lunar.month_stem",  "lunar.month_branch",
    "lunar.day_stem",  "lunar.day_branch",  "lunar.hour_stem",   "lunar.hour_branch",
    "anchor.bureau",   "anchor.ziwei",      "anchor.tianfu",     "anchor.life",
    "anchor.body",     "solar.zheng_kong",  "solar.fu_kong",     "lunar.zheng_kong",
    "lunar.fu_kong",   "solar.month_index", "lunar.month_index", "lunar.day_index",
    "solar.day_index", "birth.gender",
};

// Value names indexed by the value itself; each array's size equals its source's cardinality, so
// input_value_key stays in range once it has checked that cardinality.
constexpr std::array<std::string_view, 10> kStemNames{"jia", "yi",   "bing", "ding", "wu",
                                                      "ji",  "geng", "xin",  "ren",  "gui"};
constexpr std::array<std::string_view, 12> kBranchNames{"zi", "chou", "yin",  "mao", "chen", "si",
                                                        "wu", "wei",  "shen", "you", "xu",   "hai"};
constexpr std::array<std::string_view, 5> kBureauNames{"water2", "wood3", "metal4", "earth5",
                                                       "fire6"};
// Decimal texts of the index sources, up to the largest value (solar day index 32).
constexpr std::array<std::string_view, 33> kDecimalNames{
    "0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10",
    "11", "12", "13", "14", "15", "16", "17", "18", "19", "20", "21",
    "22", "23", "24", "25", "26", "27", "28", "29", "30", "31", "32"};

constexpr std::uint8_t code_of(RuleInputSource source) noexcept {
    return static_cast<std::uint8_t>(source);
}

// The kong pair of a valid year pillar: the two branches left empty by the
// ten-pillar run holding it; zheng kong is the first for a yang stem.
struct KongPair {
    std::uint8_t zheng;
    std::uint8_t fu;
};

constexpr KongPair kong_pair(Pillar year) noexcept {
    // For a valid pillar, place is its position 0..59 in the sixty-pillar cycle, the number
    // leaving the stem mod 10 and the branch mod 12. place / 10 picks the run of ten, whose empty
    // pair starts at 10 - 2 * run. Example: stem 0, branch 10 gives (0 - 50 + 60) % 60 = 10, run
    // 1, branches 8 and 9; stem 0 is even, so zheng is 8.
    const int place = (6 * year.stem - 5 * year.branch + 60) % 60;
    const auto first = static_cast<std::uint8_t>(10 - 2 * (place / 10));
    const auto second = static_cast<std::uint8_t>(first + 1);
    return year.stem % 2 == 0 ? KongPair{first, second} : KongPair{second, first};
}

// Sources 0..15: eight pillars, solar then lunar, stem on even codes.
bool read_pillar_source(std::uint8_t code, const ChartAnchors& anchors, std::uint8_t* value) {
    // Codes 0..7 select solar pillars and 8..15 lunar ones; (code % 8) / 2 is the pillar slot, so
    // code 13 reads the branch of lunar slot 2.
    const auto& pillars = code < 8 ? anchors.solar_pillars : anchors.lunar_pillars;
    const Pillar pillar = pillars[(code % 8) / 2];
    // An invalid pillar leaves *value unwritten and the source unknown, rather than yielding a
    // stem or branch out of range.
    if (!is_valid_pillar(pillar)) return false;
    *value = code % 2 == 0 ? pillar.stem : pillar.branch;
    return true;
}

bool read_kong_source(Pillar year, bool zheng, std::uint8_t* value) {
    // Both kong sources of a calendar come from its year pillar alone, so an invalid year leaves
    // both unknown.
    if (!is_valid_pillar(year)) return false;
    const KongPair pair = kong_pair(year);
    *value = zheng ? pair.zheng : pair.fu;
    return true;
}

// Writes `candidate` when it is below `limit`.
bool accept_below(std::uint32_t candidate, std::uint32_t limit, std::uint8_t* value) {
    if (candidate >= limit) return false;
    *value = static_cast<std::uint8_t>(candidate);
    return true;
}

// A 1-based count taken to a 0-based index when it lies in 1..limit.
bool accept_one_based(std::uint32_t count, std::uint32_t limit, std::uint8_t* value) {
    // Example: lunar day 30 with limit 30 becomes index 29; a day of 0 or 31 fails.
    if (count < 1 || count > limit) return false;
    *value = static_cast<std::uint8_t>(count - 1);
    return true;
}

}  // namespace

std::string_view input_source_name(RuleInputSource source) noexcept {
    const std::uint8_t code = code_of(source);
    // A byte above 29 would index past kSourceNames, hence the empty view.
    return code < kRuleInputSourceCount ? kSourceNames[code] : std::string_view{};
}

RuleInputSource parse_input_source(std::string_view source_text, std::string_view path,
                                   std::string_view name) {
    // A linear search over the thirty names; the match is exact, with no trimming or case folding.
    // The name goes into the detail unescaped because make_rule_load_error shows detail through
    // printable_text.
    for (std::uint8_t code = 0; code < kRuleInputSourceCount; ++code) {
        if (kSourceNames[code] == name) return static_cast<RuleInputSource>(code);
    }
    std::string detail = "unknown input source '";
    detail.append(name).append("'");
    throw make_rule_load_error(source_text, path, detail);
}

bool read_input_source(RuleInputSource source, const ChartFacts* facts, const ChartAnchors* anchors,
                       std::uint8_t body_branch, std::uint8_t* value) noexcept {
    // Any null pointer fails before anything is read, so nothing is written.
    if (facts == nullptr || anchors == nullptr || value == nullptr) return false;
    const std::uint8_t code = code_of(source);
    // Codes 0..15 are the pillar sources; every higher code goes through the switch, where bytes
    // above 29 reach default and fail.
    if (code <= code_of(RuleInputSource::lunar_hour_branch)) {
        return read_pillar_source(code, *anchors, value);
    }
    const Pillar solar_year = anchors->solar_pillars[kYearPillar];
    const Pillar lunar_year = anchors->lunar_pillars[kYearPillar];
    switch (source) {
        case RuleInputSource::anchor_bureau: return accept_below(anchors->bureau, 5, value);
        case RuleInputSource::anchor_ziwei: return accept_below(anchors->ziwei, 12, value);
        case RuleInputSource::anchor_tianfu: return accept_below(anchors->tianfu, 12, value);
        // The life anchor comes from life_branch() and is checked against 12 like the stored
        // anchors.
        case RuleInputSource::anchor_life: return accept_below(anchors->life_branch(), 12, value);
        // The body branch is the caller's argument, not an anchor field; any value above 11 leaves
        // anchor_body unknown.
        case RuleInputSource::anchor_body: return accept_below(body_branch, 12, value);
        case RuleInputSource::solar_zheng_kong: return read_kong_source(solar_year, true, value);
        case RuleInputSource::solar_fu_kong: return read_kong_source(solar_year, false, value);
        case RuleInputSource::lunar_zheng_kong: return read_kong_source(lunar_year, true, value);
        case RuleInputSource::lunar_fu_kong: return read_kong_source(lunar_year, false, value);
        case RuleInputSource::solar_month_index: {
            // Solar months count from the yin month (branch 2).
            const std::uint8_t month_branch = anchors->solar_pillars[kMonthPillar].branch;
            if (month_branch > 11) return false;
            *value = static_cast<std::uint8_t>((month_branch + 10) % 12);
            return true;
        }
        case RuleInputSource::lunar_month_index:
            // The facts hold 1-based counts while index sources are 0-based, so lunar month 1
            // becomes 0.
            return accept_one_based(facts->effective_lunar_month, 12, value);
        case RuleInputSource::lunar_day_index: return accept_one_based(facts->lunar_day, 30, value);
        case RuleInputSource::solar_day_index:
            // Days 1..33 from the previous jie map to 0..32, matching the 33 decimal keys.
            return accept_one_based(facts->solar_day_from_previous_jie, 33, value);
        case RuleInputSource::birth_gender: return accept_below(facts->gender, 2, value);
        default: return false;
    }
}

std::string_view input_value_key(RuleInputSource source, std::uint64_t value) noexcept {
    const std::uint8_t code = code_of(source);
    // The cardinality check comes first so every array index below is in range; for a byte above
    // 29 the cardinality is 0 and every value gives the empty view.
    if (value >= input_source_cardinality(source)) return {};
    if (code <= code_of(RuleInputSource::lunar_hour_branch)) {
        // Pillar codes alternate stem then branch, so even codes name stems.
        return code % 2 == 0 ? kStemNames[value] : kBranchNames[value];
    }
    if (source == RuleInputSource::anchor_bureau) return kBureauNames[value];
    // Codes 17..24 (ziwei, tianfu, life, body and the four kong sources) all hold branches; 25..29
    // fall through to decimals, so gender keys as "0" or "1" and lunar day 1 keys as "0".
    if (code <= code_of(RuleInputSource::lunar_fu_kong)) return kBranchNames[value];
    return kDecimalNames[value];
}

RuleInputValues natal_input_values(const ChartFacts& facts, const ChartAnchors& anchors,
                                   std::uint8_t body_branch,
                                   std::span<const RuleInputSource> sources) noexcept {
    RuleInputValues values;
    // Every code starts unknown, so a source not requested, or one whose read fails, stays
    // kUnknownInput and placement_index reports it missing.
    values.fill(kUnknownInput);
    for (RuleInputSource source : sources) {
        std::uint8_t value = 0;
        if (read_input_source(source, &facts, &anchors, body_branch, &value)) {
            // A source repeated in `sources` is read again and writes the same value.
            input_value(values, source) = value;
        }
    }
    return values;
}

}  // namespace morvek::ziwei
