// The block search done the plain way: every position in turn, and at each "://" the text
// after it cut by ExtractUrl. The fast search must give exactly these texts.
#pragma once

#include "scan/UrlScan.h"

#include <string>
#include <vector>

namespace ferret::test {

inline std::vector<std::string> ReferenceSearch(const std::string& b, bool full)
{
    std::vector<std::string> out;
    const std::size_t n = b.size();
    if (n < 8) return out;
    std::size_t p = 0;
    while (p <= n - 8) {
        if (b[p] == ':' && b[p + 1] == '/' && b[p + 2] == '/') {
            const std::size_t s = p + 3;
            const std::string t = ExtractUrl(b, s, n);
            const bool leftToNextBlock = full && p >= n - 2048 && s + t.size() == n;
            if (t.empty() || leftToNextBlock) {
                p = s;
                continue;
            }
            out.push_back(t);
            p = s + t.size();
        } else {
            ++p;
        }
    }
    return out;
}

inline std::vector<std::string> FastSearch(const std::string& b, bool full)
{
    std::vector<std::string> out;
    SearchUrlBlock(reinterpret_cast<const unsigned char*>(b.data()), b.size(), full,
                   [&](std::string_view t) {
                       out.emplace_back(t);
                       return true;
                   });
    return out;
}

} // namespace ferret::test
