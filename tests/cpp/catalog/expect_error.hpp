// Checks that a call throws exactly the expected kind of error with the expected text.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace morvek::ziwei::test_support {

// What error_message gives when the call returns normally.
inline constexpr const char* kNoError = "<no exception>";

// The what() of the `Error` that `call` throws, or kNoError when it returns.
// An exception of any other type escapes and fails the test.
template <class Error, class Call>
std::string error_message(const Call& call) {
    try {
        call();
    } catch (const Error& error) {
        return error.what();
    }
    return kNoError;
}

template <class Error, class Call>
void expect_error(const Call& call, const std::string& message) {
    EXPECT_EQ(error_message<Error>(call), message);
}

}  // namespace morvek::ziwei::test_support
