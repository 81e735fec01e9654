// The stored form of what one file held: its URL occurrences packed into one byte string, small
// enough that an index of a whole drive costs little beside the URL texts themselves. The form
// carries its version and a checksum, and is bound to the key it was stored under, so that bytes
// damaged on disk or handed to the wrong entry decode to nothing, never to other occurrences.
#pragma once

#include "scan/UrlOccurrence.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ferret {

// The packed form of `occurrences` (kept in their order, every field exact, any bytes in the
// texts), bound to `binding` (any 64-bit value the reader will hand DecodeOccurrences again).
std::string EncodeOccurrences(const std::vector<UrlOccurrence>& occurrences, std::uint64_t binding);

// The occurrences packed in `bytes`, into `out` (replaced). False, with `out` empty, when the
// bytes are not a whole packed form of this version bound to `binding`: damaged, cut, made by
// another version or for another entry. Never reads outside `bytes`; never throws but
// std::bad_alloc.
bool DecodeOccurrences(std::string_view bytes, std::uint64_t binding,
                       std::vector<UrlOccurrence>& out);

// A 64-bit hash of `bytes` (FNV-1a), continuing from `seed`; the same on every machine.
std::uint64_t HashBytes(std::string_view bytes, std::uint64_t seed = 14695981039346656037ull);

} // namespace ferret
