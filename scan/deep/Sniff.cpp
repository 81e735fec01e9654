/*
 * Tells a stream's kind from its leading bytes alone, trying fixed magic values in order:
 * compressed formats first, then zip, tar's magic at offset 257, cpio's ASCII and binary headers,
 * and finally "%PDF-" anywhere in the first kSniffBytes. Anything else is Plain.
 */
#include "scan/deep/Sniff.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace ferret::deep {

Kind Sniff(const unsigned char* b, std::size_t n)
{
    const auto startsWith = [&](const char* magic, std::size_t len) {
        return n >= len && std::memcmp(b, magic, len) == 0;
    };
    if (startsWith("\x1f\x8b", 2)) return Kind::Gzip;
    if (startsWith("\xfd"
                   "7zXZ\0",
                   6))
        return Kind::Xz;
    if (startsWith("LZIP", 4)) return Kind::Lzip;
    if (startsWith("\x28\xb5\x2f\xfd", 4)) return Kind::Zstd;
    // A digit 1 to 9 must follow "BZh", so text that merely starts with "BZh" stays Plain.
    if (startsWith("BZh", 3) && n > 3 && b[3] >= '1' && b[3] <= '9') return Kind::Filtered;
    if (startsWith("\x1f\x9d", 2)) return Kind::Filtered;                       // .Z
    if (startsWith("\x04\x22\x4d\x18", 4) || startsWith("\x02\x21\x4c\x18", 4)) // lz4, legacy
        return Kind::Filtered;
    if (startsWith("PK\x03\x04", 4) || startsWith("PK\x05\x06", 4)) return Kind::Zip;
    // Tar's magic at 257 needs at least 262 bytes, so shorter input is never Tar.
    if (n >= 262 && std::memcmp(b + 257, "ustar", 5) == 0) return Kind::Tar;
    if (startsWith("070707", 6) || startsWith("070701", 6) || startsWith("070702", 6) ||
        startsWith("\xc7\x71", 2) || startsWith("\x71\xc7", 2))
        return Kind::Cpio;
    // Because this check comes last, a stream whose magic matched earlier is never taken as Pdf.
    const std::string_view head(reinterpret_cast<const char*>(b), std::min(n, kSniffBytes));
    if (head.find("%PDF-") != std::string_view::npos) return Kind::Pdf;
    return Kind::Plain;
}

bool IsContainer(Kind kind)
{
    // Pdf is not a container here, even though its Flate streams are read.
    return kind != Kind::Plain && kind != Kind::Pdf;
}

bool IsArchive(Kind kind)
{
    return kind == Kind::Zip || kind == Kind::Tar || kind == Kind::Cpio;
}

} // namespace ferret::deep
