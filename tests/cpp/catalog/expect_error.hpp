// Checks that a call throws exactly the expected kind of error with the expected text.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace morvek::ziwei::test_support {

template <class Error, class Call>
void expect_error(const Call& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "expected an exception with message: " << message;
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), message);
    }
}

}  // namespace morvek::ziwei::test_support
