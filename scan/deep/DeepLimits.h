// The caps of a deep read: how much is decompressed, how many members are looked at and how
// deep containers nest, for one file. A value type; every field has a safe default.
#pragma once

#include <cstdint>

namespace ferret {

struct DeepLimits
{
    // Decompressed bytes read from one archive member or PDF stream. A bare compressed stream
    // (a .gz) is one whole, cut by the file's cap alone; the members inside it have their own.
    std::uint64_t memberBytes = 64ull << 20;
    std::uint64_t fileBytes = 256ull << 20; // decompressed bytes read for one file, in all
    std::uint32_t members = 10000;          // archive members looked at for one file
    int depth = 3;                          // levels of content below the file
    // Memory of the xz, lzip and zstd decoders open at once for one file: a stream that needs
    // more (its dictionary or window) is not decompressed, its raw bytes are still searched.
    std::uint64_t decoderBytes = 64ull << 20;
};

} // namespace ferret
