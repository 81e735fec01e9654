// Fuzz target: MatchPathMask against a plain step-by-step transcription of the matching rules.
// The input is the mask, a NUL byte, then the path (lower-cased as the accept test does).
#include "groups/StrComp.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The rules as written: cursors i (mask) and j (path) from 1, M and P read 1-based.
bool Transcribed(std::string_view path, std::string_view rawMask)
{
    const std::string mask = ferret::LowerAscii(rawMask);
    const std::size_t m = mask.size(), n = path.size();
    if (m == 0 || n == 0) return false;
    const auto M = [&](std::size_t x) { return mask[x - 1]; };
    const auto P = [&](std::size_t x) { return path[x - 1]; };
    std::size_t i = 1, j = 1;
    for (;;) {
        if (M(i) == '*') {
            while (i <= m && M(i) == '*') ++i;
            if (i > m) return true;
            std::size_t k = 0;
            for (;;) {
                if (M(i + k) == '*') break;
                if (M(i + k) == P(j + k)) {
                    ++k;
                } else {
                    ++j;
                    k = 0;
                }
                if (i + k > m || j + k > n) break;
            }
            if (j + k > n && i + k == m && (M(m) == '*' || M(m) == '?')) return true;
            i += k;
            j += k;
            if (i <= m && j <= n) continue;
            return i > m && j > n;
        }
        if (M(i) != '?' && M(i) != P(j)) return false;
        ++i;
        ++j;
        if (i <= m && j <= n) continue;
        return i > m && j > n;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = bytes.find('\0');
    if (cut == std::string_view::npos) return 0;
    const std::string_view mask = bytes.substr(0, cut);
    const std::string path = ferret::LowerAscii(bytes.substr(cut + 1));
    if (ferret::MatchPathMask(path, mask) != Transcribed(path, mask)) std::abort();
    return 0;
}
