// Fuzz target: the deep reader on any bytes taken as a file's content (caps kept small so that
// each input is quick). It must end without a crash, find every text that the raw read of the
// same bytes finds, and give only texts that obey the rules: 1 to 2048 URL characters. The
// 16-bit search must give the same texts however the bytes are cut into pieces.
#include "scan/DeepScan.h"
#include "scan/Utf16Scan.h"
#include "tests/UrlReference.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ferret::DeepLimits limits;
    limits.memberBytes = 1 << 20;
    limits.fileBytes = 4 << 20;
    limits.members = 64;
    const std::vector<std::string> deep = ferret::FindContentUrlsDeep(bytes, limits);
    for (const std::string& t : deep) {
        if (t.empty() || t.size() > ferret::kUrlTextCap) std::abort();
        for (char c : t)
            if (!ferret::IsUrlChar(static_cast<unsigned char>(c))) std::abort();
    }

    const std::set<std::string> found(deep.begin(), deep.end());
    for (std::size_t offset = 0;; offset += ferret::kUrlBlockStride) {
        const std::string block =
            offset < bytes.size() ? bytes.substr(offset, ferret::kUrlBlockSize) : std::string();
        const bool full = block.size() == ferret::kUrlBlockSize;
        for (const std::string& t : ferret::test::FastSearch(block, full))
            if (!found.count(t)) std::abort();
        if (!full) break;
    }

    std::vector<std::string> pieces;
    ferret::Utf16UrlSearch search([&](std::string_view t) {
        pieces.emplace_back(t);
        return true;
    });
    const std::size_t step = size > 0 ? 1 + data[0] % 97 : 1;
    for (std::size_t at = 0; at < size; at += step)
        search.Feed(data + at, std::min(step, size - at));
    search.Finish();
    if (pieces != ferret::FindUtf16UrlTexts(bytes)) std::abort();
    return 0;
}
