// The libFuzzer entry of one harness; ZIWEI_FUZZ_HARNESS names its function.
#include "fuzz/fuzz_harnesses.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return morvek::ziwei::fuzz::ZIWEI_FUZZ_HARNESS(data, size);
}
