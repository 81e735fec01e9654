// What a stream is, told by its first bytes alone, never by a name. Internal to scan/deep/.
#pragma once

#include <cstddef>

namespace ferret::deep {

// How much of a stream's start is looked at to tell what it is (a tar header's magic lies at
// 257; a PDF may have a few bytes before its header).
constexpr std::size_t kSniffBytes = 1024;

enum class Kind
{
    Plain,
    Gzip,     // read with zlib
    Xz,       // read with liblzma
    Lzip,     // read with liblzma
    Zstd,     // read with libzstd
    Filtered, // bzip2, compress (.Z) or lz4, read with libarchive's filters
    Zip,
    Tar,
    Cpio,
    Pdf
};

// The kind of the stream whose first `n` bytes (up to kSniffBytes are looked at) are `b`.
Kind Sniff(const unsigned char* b, std::size_t n);

// Whether a stream of `kind` holds other streams (compressed or archived ones).
bool IsContainer(Kind kind);
// Whether a stream of `kind` is an archive of members (zip, tar, cpio), not one compressed stream.
bool IsArchive(Kind kind);

} // namespace ferret::deep
