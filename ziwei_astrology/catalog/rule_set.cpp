/*
 * Implements the module handle's checked access and the rule set's operations. Each operation that
 * changes membership builds a fresh module vector and passes it through the validating
 * constructor. The empty-handle and duplicate-label checks therefore live in one place, and the
 * set the operation was called on is left as it was.
 */
#include "ziwei_astrology/catalog/rule_set.hpp"

#include <stdexcept>
#include <string>
#include <unordered_set>

#include "ziwei_astrology/catalog/json_rule_module.hpp"
#include "ziwei_astrology/catalog/printable_text.hpp"

namespace morvek::ziwei {

const detail::ZiweiRuleModuleData& ZiweiRuleModule::data() const {
    if (!data_) throw std::logic_error("ZiweiRuleModule is not initialized");
    return *data_;
}

ZiweiRuleSet::ZiweiRuleSet(std::vector<ZiweiRuleModule> modules) : modules_(std::move(modules)) {
    // The views point into labels owned by the modules' shared data, which modules_ keeps alive
    // for the whole check.
    std::unordered_set<std::string_view> labels;
    for (const ZiweiRuleModule& module : modules_) {
        if (!module) throw std::invalid_argument("ruleset contains an invalid module");
        const std::string& label = module.data().label;
        // insert reports false for a label already seen, so labels "a", "b", "a" throw at the
        // third module.
        if (!labels.insert(label).second) {
            throw std::invalid_argument("duplicate rule module label " + quoted_text(label));
        }
    }
}

ZiweiRuleSet ZiweiRuleSet::with_module(const ZiweiRuleModule& module) const {
    if (!module) throw std::invalid_argument("rule module is not initialized");
    std::vector<ZiweiRuleModule> modules = modules_;
    modules.push_back(module);
    return ZiweiRuleSet(std::move(modules));
}

ZiweiRuleSet ZiweiRuleSet::without_module(std::string_view label) const {
    const std::string trimmed = normalize_module_label(label);
    std::vector<ZiweiRuleModule> kept;
    for (const ZiweiRuleModule& module : modules_) {
        if (module.data().label != trimmed) kept.push_back(module);
    }
    // Labels are unique, so at most one module is dropped; an unchanged size means no label
    // matched.
    if (kept.size() == modules_.size()) {
        throw std::invalid_argument("user rule module " + quoted_text(trimmed) + " does not exist");
    }
    return ZiweiRuleSet(std::move(kept));
}

ZiweiRuleSet ZiweiRuleSet::with_json_module(const JsonRuleModuleSource& source) const {
    return with_module(compile_json_rule_module(source));
}

}  // namespace morvek::ziwei
