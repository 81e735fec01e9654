// Fuzz target: the fast block search against the plain one. The first byte says whether the
// block counts as full; the rest is the block (at most 16384 bytes).
#include "tests/UrlReference.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    std::string block(reinterpret_cast<const char*>(data) + 1,
                      std::min<std::size_t>(size - 1, ferret::kUrlBlockSize));
    const bool full = (data[0] & 1) != 0 && block.size() == ferret::kUrlBlockSize;
    if (ferret::test::FastSearch(block, full) != ferret::test::ReferenceSearch(block, full))
        std::abort();
    return 0;
}
