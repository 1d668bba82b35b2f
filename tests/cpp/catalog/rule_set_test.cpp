/*
 * Tests for rule modules and rule sets. A `ZiweiRuleModule` is a handle: copies share one block of
 * data, and a move leaves the source empty. `ZiweiRuleSet` is never changed in place:
 * `with_module`, `without_module` and `with_json_module` each return a new set, and a call that
 * fails leaves the old set as it was. Labels are trimmed and then compared with case kept, and a
 * duplicate label is refused.
 */
#include "ziwei_astrology/catalog/rule_set.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/expect_error.hpp"
#include "ziwei_astrology/catalog/json_rule_module.hpp"
#include "ziwei_astrology/catalog/rule_load_error.hpp"

namespace morvek::ziwei {
namespace {

using test_support::error_message;
using test_support::kNoError;
using Misuse = std::invalid_argument;

// Builds a JSON module that has nothing but a label, so modules made here differ only by label.
ZiweiRuleModule module_labelled(const std::string& label) {
    return compile_json_rule_module({.label = label});
}

// Reads the labels back in the set's own order, which is the order the modules were added.
std::vector<std::string> labels_of(const ZiweiRuleSet& set) {
    std::vector<std::string> labels;
    for (const ZiweiRuleModule& module : set.modules()) labels.push_back(module.data().label);
    return labels;
}

TEST(ZiweiRuleModuleTest, EmptyHandleHasNoData) {
    const ZiweiRuleModule empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(error_message<std::logic_error>([&] { empty.data(); }),
              "ZiweiRuleModule is not initialized");
}

// Equal data addresses show that a copy shares the data rather than duplicating it.
TEST(ZiweiRuleModuleTest, CopiesShareTheDataAndMovesEmptyTheSource) {
    ZiweiRuleModule original = module_labelled("a");
    const ZiweiRuleModule copy = original;
    EXPECT_EQ(&copy.data(), &original.data());
    const ZiweiRuleModule moved = std::move(original);
    EXPECT_EQ(&moved.data(), &copy.data());
    EXPECT_FALSE(original);  // NOLINT(bugprone-use-after-move): a move empties the handle
}

// " a " is stored as "a", so the later "a\n" trims to the same label and is refused as a
// duplicate.
TEST(ZiweiRuleSetTest, AddsModulesInOrderUnderTrimmedLabels) {
    const ZiweiRuleSet empty = ZiweiRuleSet::empty();
    const ZiweiRuleSet one = empty.with_module(module_labelled(" a "));
    const ZiweiRuleSet two = one.with_module(module_labelled("A"));
    EXPECT_TRUE(empty.modules().empty());
    EXPECT_EQ(labels_of(one), (std::vector<std::string>{"a"}));
    // Labels differing only in case are different labels.
    EXPECT_EQ(labels_of(two), (std::vector<std::string>{"a", "A"}));
    EXPECT_EQ(error_message<Misuse>([&] { one.with_module(module_labelled("a\n")); }),
              "duplicate rule module label 'a'");
    EXPECT_EQ(error_message<Misuse>([&] { one.with_module(ZiweiRuleModule()); }),
              "rule module is not initialized");
    // The refused calls above returned nothing, and `one` still holds its single module.
    EXPECT_EQ(labels_of(one), (std::vector<std::string>{"a"}));
}

// Each list has two faults, and the message shows which one the constructor meets first: the empty
// handle before the later duplicate "a", then the duplicate " a" before the trailing empty handle.
TEST(ZiweiRuleSetTest, ConstructionChecksTheListInOrder) {
    const ZiweiRuleModule a = module_labelled("a");
    struct Case {
        std::vector<ZiweiRuleModule> modules;
        const char* message;
    };
    const Case cases[] = {
        {{a, ZiweiRuleModule(), module_labelled("a")}, "ruleset contains an invalid module"},
        {{a, module_labelled("b"), module_labelled(" a"), ZiweiRuleModule()},
         "duplicate rule module label 'a'"},
        {{a, module_labelled("b")}, kNoError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The valid list expects `kNoError`, which is what `error_message` returns when nothing is
        // thrown.
        EXPECT_EQ(error_message<Misuse>([&] { ZiweiRuleSet{c.modules}; }), c.message);
    }
}

// Removal trims the label the same way adding does, and it matches with case kept, so "A" finds
// nothing.
TEST(ZiweiRuleSetTest, RemovesAModuleByItsTrimmedLabel) {
    const ZiweiRuleSet set = ZiweiRuleSet({module_labelled("a"), module_labelled("b")});
    EXPECT_EQ(labels_of(set.without_module("\ta ")), (std::vector<std::string>{"b"}));
    EXPECT_TRUE(set.without_module("a").without_module("b").modules().empty());
    EXPECT_EQ(error_message<Misuse>([&] { set.without_module("A"); }),
              "user rule module 'A' does not exist");
    // The message quotes the trimmed label, 'x' and not ' x '.
    EXPECT_EQ(error_message<Misuse>([] { ZiweiRuleSet().without_module(" x "); }),
              "user rule module 'x' does not exist");
    // A blank label is refused before any module is looked at.
    EXPECT_EQ(error_message<RuleLoadError>([] { ZiweiRuleSet().without_module(" "); }),
              "rule module label must not be empty");
    EXPECT_EQ(labels_of(set), (std::vector<std::string>{"a", "b"}));
}

// The JSON is compiled when the module is added, so a parse fault surfaces here as a
// `RuleLoadError` that names the module label.
TEST(ZiweiRuleSetTest, AddsAModuleCompiledFromJson) {
    const ZiweiRuleSet set = ZiweiRuleSet().with_json_module(
        {.label = "stars", .stars_json = R"([{"key": "x", "rule": {"type": "constant"}}])"});
    ASSERT_EQ(labels_of(set), (std::vector<std::string>{"stars"}));
    EXPECT_EQ(set.modules()[0].data().declarations.at(0).key, "x");
    EXPECT_EQ(error_message<RuleLoadError>(
                  [&] { set.with_json_module({.label = "b", .sihua_json = "{"}); }),
              "JSON rule module 'b': JSON byte 1: expected string");
    // The duplicate check happens after compiling, and it raises `std::invalid_argument` like
    // `with_module` does.
    EXPECT_EQ(error_message<Misuse>([&] { set.with_json_module({.label = "stars"}); }),
              "duplicate rule module label 'stars'");
}

}  // namespace
}  // namespace morvek::ziwei
