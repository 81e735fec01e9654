// One place in a file where a URL text was found, as the lister reports it and the structured
// outputs (JSON Lines, CSV, the host table) write it. Plain values: texts and members are the
// bytes found, never decoded.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ferret {

// One container the text was read out of: {"gzip"}, {"tar", "docs/b.html"} (the member's name
// as stored in the archive).
struct ContainerStep
{
    std::string kind;
    std::optional<std::string> member;
};

struct UrlOccurrence
{
    std::string text;   // the URL text as listed (no scheme), bytes as found
    std::string scheme; // as written before "://", "" when none
    // Where the URL as written begins (the first byte of its scheme, or of "://" when it has
    // none), from the start of the file or of the innermost decompressed stream; for a UTF-16
    // text, its first code unit.
    std::uint64_t offset = 0;
    std::uint64_t line = 1;                // 1 + line feeds before it in the same bytes
    std::vector<ContainerStep> containers; // outermost first; empty for the file's own bytes
    std::string encoding;                  // "", "utf-16le" or "utf-16be"
};

// What a visit of one file came to.
struct VisitResult
{
    bool readable = true;        // false: the file could not be opened or read (as Check's -1)
    int error = 0;               // errno of that failure, 0 when none is known
    std::uint64_t bytesRead = 0; // bytes read from the file itself (not decompressed bytes)
    bool interrupted = false;    // keepReading answered false
    // A text that passes the substring was found where no place is reported (the own bytes of
    // an archive whose members are read, such as a link target in a tar header): the file holds
    // a URL all the same, as a check of it answers.
    bool unplacedText = false;
};

// Receives each occurrence of a visit; the object is valid only during the call.
using OnOccurrence = std::function<void(const UrlOccurrence&)>;

} // namespace ferret
