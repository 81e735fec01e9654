#include "groups/MaskMatch.h"

namespace ferret {

bool MatchPathMask(std::string_view path, std::string_view mask)
{
    return MatchLoweredMask(path, LowerAscii(mask));
}

// The cursors i (mask) and j (path) count from 1, as the matching rules are stated; every
// access is guarded by i <= m and j <= n.
bool MatchLoweredMask(std::string_view path, std::string_view mask)
{
    const std::size_t m = mask.size();
    const std::size_t n = path.size();
    if (m == 0 || n == 0) return false;
    auto M = [&](std::size_t x) { return mask[x - 1]; };
    auto P = [&](std::size_t x) { return path[x - 1]; };
    std::size_t i = 1, j = 1;
    for (;;) {
        const char c = M(i);
        if (c == '*') {
            while (i <= m && M(i) == '*') ++i;
            if (i > m) return true;
            // Find the segment up to the next * at its first place in the path, from j on.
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
            // The path ran out with one wildcard left in the mask: it may stand for nothing.
            if (j + k > n && i + k == m && (M(m) == '*' || M(m) == '?')) return true;
            i += k;
            j += k;
        } else if (c == '?') {
            ++i;
            ++j;
        } else {
            if (c != P(j)) return false;
            ++i;
            ++j;
        }
        if (i > m || j > n) return i > m && j > n;
    }
}

} // namespace ferret
