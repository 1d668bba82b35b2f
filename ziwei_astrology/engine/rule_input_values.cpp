#include "ziwei_astrology/engine/rule_input_values.hpp"

namespace morvek::ziwei {

RuleInputValues natal_input_values(const ChartFacts& facts, const ChartAnchors& anchors,
                                   std::uint8_t body_branch) noexcept {
    RuleInputValues values;
    for (std::uint8_t code = 0; code < kRuleInputSourceCount; ++code) {
        std::uint8_t value = 0;
        values[code] = read_input_source(static_cast<RuleInputSource>(code), &facts, &anchors,
                                         body_branch, &value)
                           ? value
                           : kUnknownInput;
    }
    return values;
}

}  // namespace morvek::ziwei
