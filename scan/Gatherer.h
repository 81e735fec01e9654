// What a scan can keep of each accepted file besides whether it is listed: every occurrence of
// a URL text, gathered where the file is read (on a worker thread when the scan has several), so
// that a caller who wants the occurrences never reads a file twice.
#pragma once

#include "scan/UrlOccurrence.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ferret {

// What was gathered of one file. The scan fills the two members below; a gatherer's own kind
// adds what it keeps.
class Gathered
{
public:
    virtual ~Gathered() = default;
    VisitResult result;            // how the read ended
    std::uint64_t occurrences = 0; // the occurrences handed to Gatherer::Add
};

// Made by the caller and shared by the reading threads: its members are called from several
// threads at once, each time for a different file, and must be safe so.
class Gatherer
{
public:
    virtual ~Gatherer() = default;
    // The accepted file at `path` is about to be read: what its occurrences go to. Never null.
    virtual std::unique_ptr<Gathered> Begin(const std::string& path) const = 0;
    // One occurrence of that file whose text passes the substring, in the order found (see
    // FileReader::Visit); `occurrence` is valid only during the call.
    virtual void Add(Gathered& file, const UrlOccurrence& occurrence) const = 0;
};

} // namespace ferret
