// Fuzz target: ListFileUrls on a file of any bytes against the plain way: the blocks of the
// file read one after another, each searched by the reference search, and the texts sorted
// without repeats by the one comparison. The listing with schemes lists the same texts, and
// each scheme it reports stands before "://" and its text in the file.
#include "base/TextCompare.h"
#include "tests/UrlReference.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    char path[] = "/tmp/ferret-list-fuzz-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return 0;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ::close(fd);
    if (!written) {
        ::unlink(path);
        return 0;
    }
    const std::vector<std::string> listed = ferret::ListFileUrls(path, "");
    const std::vector<ferret::SchemedUrl> schemed = ferret::ListFileUrlsWithSchemes(path, "");
    ::unlink(path);
    if (schemed.size() != listed.size()) std::abort();
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const ferret::SchemedUrl& url = schemed[i];
        if (url.text != listed[i] || url.scheme.size() > ferret::kSchemeCap) std::abort();
        if (!url.scheme.empty() && bytes.find(url.scheme + "://" + url.text) == std::string::npos)
            std::abort();
    }

    std::vector<std::string> found;
    for (std::size_t offset = 0;; offset += ferret::kUrlBlockStride) {
        const std::string block =
            offset < bytes.size() ? bytes.substr(offset, ferret::kUrlBlockSize) : std::string();
        const bool full = block.size() == ferret::kUrlBlockSize;
        for (std::string& t : ferret::test::ReferenceSearch(block, full))
            found.push_back(std::move(t));
        if (!full) break;
    }
    if (listed != ferret::SortUniqueNoCase(found)) std::abort();
    return 0;
}
