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
#include "scan/deep/DeepLimits.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ferret {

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

// What ListFileUrlsDeep answers (the same texts in the same order), each with the scheme
// written before its "://" in the stream and encoding where the text was found first.
std::vector<SchemedUrl> ListFileUrlsDeepWithSchemes(const std::string& path,
                                                    std::string_view substring,
                                                    const KeepReading& keepReading = {},
                                                    FileAccess& fs = RealFs(),
                                                    const DeepLimits& limits = DeepLimits());

// Every occurrence of a URL text in the file and in what it holds that passes the filter, in
// the order found: the file's own bytes first, then each stream as it is read (see
// FileReader::Visit). The same bytes seen through two streams (an uncompressed tar and its
// member) are two places. Each occurrence names its containers outermost first: "gzip", "xz",
// "lzip", "zstd", "bzip2", "compress", "lz4" with no member; "tar", "cpio", "zip" with the
// member's name as stored; "pdf" (a Flate stream of a PDF file) with no member. Offsets and
// lines count in the innermost stream; a UTF-16 text has its encoding.
VisitResult VisitFileUrlsDeep(const std::string& path, std::string_view substring,
                              const OnOccurrence& onOccurrence, const KeepReading& keepReading = {},
                              FileAccess& fs = RealFs(), const DeepLimits& limits = DeepLimits());
// The same for a file opened already (`opened` is what open or openAt answered).
VisitResult VisitFileUrlsDeep(ScannedFile& file, ScannedFile::OpenResult opened,
                              std::string_view substring, const OnOccurrence& onOccurrence,
                              const KeepReading& keepReading = {},
                              const DeepLimits& limits = DeepLimits());

// Every URL text found, deep, in `bytes` taken as a file's content, in order of discovery with
// repeats (for fuzzing and tests).
std::vector<std::string> FindContentUrlsDeep(std::string_view bytes,
                                             const DeepLimits& limits = DeepLimits());

} // namespace ferret
