// Fuzz target: MatchPathMask against a matcher written independently from the matching rules,
// segment by segment with whole-string comparisons and recursion instead of the two cursors.
// The input is the mask, a NUL byte, then the path (lower-cased as the accept test does).
#include "groups/MaskMatch.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The part of the mask before its first '*' against the start of the path: '?' stands for any
// one byte, every other byte for itself.
bool PrefixFits(std::string_view prefix, std::string_view path)
{
    if (path.size() < prefix.size()) return false;
    for (std::size_t x = 0; x < prefix.size(); ++x)
        if (prefix[x] != '?' && prefix[x] != path[x]) return false;
    return true;
}

// `rest` begins with a run of '*' and `path` (not empty) is what the mask before it left.
// After the run comes a segment (up to the next '*' or the end; '?' is a plain byte in it),
// taken at the first place in the path where the path agrees with it for as far as both go:
// either the whole segment is there, or the path ends inside it. Only that place is tried.
bool StarsFit(std::string_view rest, std::string_view path)
{
    const std::size_t segmentStart = rest.find_first_not_of('*');
    if (segmentStart == std::string_view::npos) return true; // final stars: one byte or more
    rest.remove_prefix(segmentStart);
    const std::size_t segmentEnd = std::min(rest.find('*'), rest.size());
    const std::string_view segment = rest.substr(0, segmentEnd);
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t overlap = std::min(segment.size(), path.size() - at);
        if (path.substr(at, overlap) == segment.substr(0, overlap)) break;
        ++at;
    }
    const std::size_t overlap = std::min(segment.size(), path.size() - at);
    // The path ran out where the mask has exactly one byte left, a '*' or a '?': it stands for
    // nothing.
    if (at + overlap == path.size() && overlap + 1 == rest.size() &&
        (rest.back() == '*' || rest.back() == '?'))
        return true;
    if (overlap < segment.size()) return false; // the path ran out inside the segment
    const std::string_view after = path.substr(at + segment.size());
    if (segmentEnd == rest.size()) return after.empty(); // the last segment ends the path
    if (after.empty()) return false;                     // more mask, no more path
    return StarsFit(rest.substr(segmentEnd), after);
}

bool Independent(std::string_view path, std::string_view rawMask)
{
    std::string mask(rawMask);
    for (char& c : mask) c = Lower(c);
    if (mask.empty() || path.empty()) return false;
    const std::size_t star = mask.find('*');
    if (star == std::string::npos) return path.size() == mask.size() && PrefixFits(mask, path);
    const std::string_view prefix = std::string_view(mask).substr(0, star);
    // The bytes before the first '*' use up as many path bytes, and some must be left.
    if (path.size() <= prefix.size() || !PrefixFits(prefix, path)) return false;
    return StarsFit(std::string_view(mask).substr(star), path.substr(prefix.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = bytes.find('\0');
    if (cut == std::string_view::npos) return 0;
    const std::string_view mask = bytes.substr(0, cut);
    const std::string path = ferret::LowerAscii(bytes.substr(cut + 1));
    if (ferret::MatchPathMask(path, mask) != Independent(path, mask)) std::abort();
    return 0;
}
