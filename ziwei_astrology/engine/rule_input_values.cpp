/*
 * Builds one birth's rule input values: every slot starts as kUnknownInput, and each listed source
 * that read_input_source can read from the facts, anchors and body branch fills its own slot.
 */
#include "ziwei_astrology/engine/rule_input_values.hpp"

namespace morvek::ziwei {

RuleInputValues natal_input_values(const ChartFacts& facts, const ChartAnchors& anchors,
                                   std::uint8_t body_branch,
                                   std::span<const RuleInputSource> sources) noexcept {
    RuleInputValues values;
    values.fill(kUnknownInput);
    for (RuleInputSource source : sources) {
        std::uint8_t value = 0;
        // A failed read leaves that slot unknown; a source listed twice writes its slot again.
        if (read_input_source(source, &facts, &anchors, body_branch, &value)) {
            input_value(values, source) = value;
        }
    }
    return values;
}

}  // namespace morvek::ziwei
