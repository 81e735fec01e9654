// One place in a file where a URL text was found, as the lister reports it and the structured
// outputs (JSON Lines, CSV, the host table) write it. Plain values: texts and members are the
// bytes found, never decoded.
#pragma once

#include <cstdint>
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
    std::string text;         // the URL text as listed (no scheme), bytes as found
    std::string scheme;       // as written before "://", "" when none
    std::uint64_t offset = 0; // from the start of the file, or of the innermost decompressed stream
    std::uint64_t line = 1;   // 1 + line feeds before it in the same bytes
    std::vector<ContainerStep> containers; // outermost first; empty for the file's own bytes
    std::string encoding;                  // "", "utf-16le" or "utf-16be"
};

} // namespace ferret
