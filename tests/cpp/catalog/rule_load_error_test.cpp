/*
 * Tests the errors raised while loading rules: make_rule_load_error joins file, path and detail
 * with colons and escapes each part as printable text; RuleFileNotFoundError is caught as a
 * RuleLoadError, itself a std::runtime_error; and rethrow_as_rule_load_error, called inside a
 * catch block, passes rule errors, std::bad_alloc and non-standard exceptions on unchanged while
 * wrapping a std::out_of_range message behind its prefix.
 */
#include "ziwei_astrology/catalog/rule_load_error.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace morvek::ziwei {
namespace {

TEST(RuleLoadError, MessageJoinsSourcePathAndDetail) {
    EXPECT_STREQ(
        make_rule_load_error("rules/placement.toml", "placements[3].positions",
                             "entry 2 expected branch index 0..11, actual 12")
            .what(),
        "rules/placement.toml: placements[3].positions: entry 2 expected branch index 0..11, "
        "actual 12");
    // An empty path keeps both separators.
    EXPECT_STREQ(make_rule_load_error("profile.toml", "", "detail").what(),
                 "profile.toml: : detail");
    // Each part may quote caller text: none of it cuts or spoils the message.
    using namespace std::string_literals;
    // The NUL, control and non-UTF-8 bytes in each part become \xNN escapes, while the quotes and
    // ordinary text stay as given.
    EXPECT_STREQ(
        make_rule_load_error("a\x01.toml", "placement.k\0"s, "unknown star key 'x\xff'").what(),
        "a\\x01.toml: placement.k\\x00: unknown star key 'x\\xff'");
}

TEST(RuleLoadError, MissingFileErrorIsCaughtAsARuleLoadError) {
    try {
        throw RuleFileNotFoundError("TOML file not found 'missing.toml'");
    } catch (const RuleLoadError& error) {
        EXPECT_STREQ(error.what(), "TOML file not found 'missing.toml'");
        // The dynamic type survives the catch by base reference.
        EXPECT_NE(dynamic_cast<const RuleFileNotFoundError*>(&error), nullptr);
    }
    const std::runtime_error& as_runtime = RuleLoadError("x");
    EXPECT_STREQ(as_runtime.what(), "x");
}

// Runs `throw_it` under the loading handler and reports what came out.
template <class ThrowIt>
std::exception_ptr escaping_from_handler(const ThrowIt& throw_it) {
    // The outer try captures whatever leaves the handler; nullptr is returned only if nothing
    // escapes.
    try {
        try {
            throw_it();
        } catch (...) {
            // Called while the caught exception is still active; the prefix is put in front of a
            // wrapped message, as the out_of_range case shows.
            rethrow_as_rule_load_error("profile.toml: ");
        }
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Gives the message if the exception is an Expected or derives from it, else a marker text, so a
// wrong type shows up as a plain inequality.
template <class Expected>
std::string message_if(std::exception_ptr escaped) {
    try {
        std::rethrow_exception(escaped);
    } catch (const Expected& error) {
        return error.what();
    } catch (...) {
    }
    return "<other type>";
}

TEST(RuleLoadError, LoadingHandlerKeepsItsOwnErrorsAndWrapsOthers) {
    const auto file_missing =
        escaping_from_handler([] { throw RuleFileNotFoundError("TOML file not found 'a'"); });
    EXPECT_EQ(message_if<RuleFileNotFoundError>(file_missing), "TOML file not found 'a'");

    const auto load_error = escaping_from_handler([] { throw RuleLoadError("a.toml: x: bad"); });
    EXPECT_EQ(message_if<RuleLoadError>(load_error), "a.toml: x: bad");
    // A plain RuleLoadError is kept as that type, not turned into the derived one.
    EXPECT_EQ(message_if<RuleFileNotFoundError>(load_error), "<other type>");

    const auto wrapped =
        escaping_from_handler([] { throw std::out_of_range("key \"x\" not found"); });
    EXPECT_EQ(message_if<RuleLoadError>(wrapped), "profile.toml: key \"x\" not found");

    const auto no_memory = escaping_from_handler([] { throw std::bad_alloc(); });
    EXPECT_EQ(message_if<RuleLoadError>(no_memory), "<other type>");
    EXPECT_NE(message_if<std::bad_alloc>(no_memory), "<other type>");

    const auto foreign = escaping_from_handler([] { throw 42; });
    try {
        std::rethrow_exception(foreign);
    } catch (int value) {
        EXPECT_EQ(value, 42);
    } catch (...) {
        ADD_FAILURE() << "a non-standard exception must pass unchanged";
    }
}

}  // namespace
}  // namespace morvek::ziwei
