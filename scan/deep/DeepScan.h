// Deep reading: a file is searched as raw bytes (as CheckFileUrls reads it, never past where
// that read stops) and also as the content it holds. Compressed streams (gzip, bzip2, xz, lzip,
// zstd, compress and lz4), the members of zip-based files and of tar and cpio archives, and the
// Flate streams of PDF files are decompressed and searched, nested up
// to DeepLimits::depth levels (a compression or an archive is one level each: the members of a
// .tar.gz are two levels down). Every stream, the raw file included, is also searched for URL
// texts written as 16-bit characters (see Utf16Scan.h). Whether a stream is a container is
// told by its first bytes, never by a name. Memory stays bounded: streams are read in pieces,
// and the decompressed bytes are capped per member and per file, whatever kind of entry they
// belong to; the memory of the decoders whose window a stream chooses (xz, lzip, zstd) is
// capped per file, and at most four files hold such a decoder at once in the whole process
// (a thread that needs one waits for its turn), so those decoders take at most 256 MiB in all.
#pragma once

#include "base/FileAccess.h"
#include "scan/UrlScan.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// What CheckFileUrls answers (1 a passing URL, 0 none, -1 unreadable, kCheckInterrupted when
// `keepReading` ended the read), reading deep. The answer is -1 only when the file itself cannot
// be opened or read; content that cannot be decompressed (a damaged or truncated member, an
// unknown method, a cap reached) only ends that part, and what was found before it counts.
// Stops at the first passing URL. `keepReading`, when not empty, is asked before each piece
// read after the first (about every 64 KiB, raw or decompressed).
int CheckFileUrlsDeep(ScannedFile& file, ScannedFile::OpenResult opened, std::string_view substring,
                      const KeepReading& keepReading = {}, const DeepLimits& limits = DeepLimits());
int CheckFileUrlsDeep(const std::string& path, std::string_view substring,
                      FileAccess& fs = RealFs(), const DeepLimits& limits = DeepLimits());

// What ListFileUrls answers, reading deep: every URL text of the file and of what it holds that
// passes the filter, sorted and free of repeats as ListFileUrls sorts them. Empty when the file
// cannot be opened.
std::vector<std::string> ListFileUrlsDeep(const std::string& path, std::string_view substring,
                                          FileAccess& fs = RealFs(),
                                          const DeepLimits& limits = DeepLimits());
// The same, asking `keepReading` (when not empty) before each piece read after the first, as
// CheckFileUrlsDeep asks it: when it answers false the read ends there and the texts found so
// far are answered.
std::vector<std::string> ListFileUrlsDeep(const std::string& path, std::string_view substring,
                                          const KeepReading& keepReading, FileAccess& fs = RealFs(),
                                          const DeepLimits& limits = DeepLimits());

// Every URL text found, deep, in `bytes` taken as a file's content, in order of discovery with
// repeats (for fuzzing and tests).
std::vector<std::string> FindContentUrlsDeep(std::string_view bytes,
                                             const DeepLimits& limits = DeepLimits());

} // namespace ferret
