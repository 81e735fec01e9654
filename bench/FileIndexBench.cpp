// What the index of file contents costs: the time a rescan spends on it (BeginScan loading the
// entries of a root, then a lookup per file) and the bytes it takes per byte of URL text.
//   ferret_index_bench [--entries N] [--keep FILE] [FOLDER...]
// Without FOLDER: N made-up entries (default 100000), a third of them holding 1 to 8 URLs.
// With FOLDERs: every regular file below them (links not followed, one file system) is read raw
// as a scan reads it and stored with its real state; the lookups then run against those files.
// Prints one line per figure. The index lives in a temporary folder, removed at the end, or is
// copied to FILE first (--keep) for a look at its tables.
#include "scan/FileReader.h"
#include "scan/index/FileIndex.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Item
{
    std::string path;
    ferret::FileState state;
    ferret::IndexedFile file;
};

std::vector<Item> MadeUp(std::size_t n)
{
    std::vector<Item> items;
    items.reserve(n);
    std::uint64_t seed = 88172645463325252ull;
    const auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    const std::int64_t past = 1'600'000'000ll * 1'000'000'000;
    for (std::size_t i = 0; i < n; ++i) {
        Item item;
        item.path = "/bench/dir" + std::to_string(i / 100) + "/sub" + std::to_string(i % 7) +
                    "/file-" + std::to_string(i) + ".html";
        item.state = {2049, 100000 + i, 1000 + next() % 100000,
                      past + static_cast<std::int64_t>(next() % 1'000'000'000'000),
                      past + static_cast<std::int64_t>(next() % 1'000'000'000'000)};
        if (i % 3 == 0) {
            const std::uint64_t urls = 1 + next() % 8;
            std::uint64_t offset = 0;
            for (std::uint64_t u = 0; u < urls; ++u) {
                offset += 1 + next() % 4000;
                item.file.occurrences.push_back(
                    {"www.example" + std::to_string(next() % 500) + ".org/path/" +
                         std::to_string(next() % 100000) + "/index.html",
                     u % 2 ? "https" : "http",
                     offset,
                     1 + offset / 60,
                     {},
                     ""});
            }
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<Item> FromFolders(const std::vector<std::string>& folders)
{
    std::vector<Item> items;
    const ferret::FileReader reader;
    for (const std::string& folder : folders) {
        struct stat top
        {
        };
        if (::stat(folder.c_str(), &top) != 0) continue;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 folder, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            struct stat st
            {
            };
            const std::string path = it->path().string();
            if (::lstat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode) && st.st_dev != top.st_dev) it.disable_recursion_pending();
            if (!S_ISREG(st.st_mode)) continue;
            Item item;
            item.path = path;
            item.state = ferret::StateOf(st);
            const ferret::VisitResult result =
                reader.Visit(path, "", [&](const ferret::UrlOccurrence& o) {
                    item.file.occurrences.push_back(o);
                });
            item.file.readable = result.readable;
            item.file.error = result.error;
            items.push_back(std::move(item));
        }
    }
    return items;
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t entries = 100000;
    std::vector<std::string> folders;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--entries" && i + 1 < argc)
            entries = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else
            folders.push_back(arg);
    }
    auto start = Clock::now();
    const std::vector<Item> items = folders.empty() ? MadeUp(entries) : FromFolders(folders);
    std::uint64_t urlBytes = 0, urls = 0;
    for (const Item& item : items)
        for (const ferret::UrlOccurrence& o : item.file.occurrences) {
            urlBytes += o.text.size();
            ++urls;
        }
    std::printf("entries %zu, URL occurrences %llu, URL text bytes %llu (made or read in %.2f s)\n",
                items.size(), static_cast<unsigned long long>(urls),
                static_cast<unsigned long long>(urlBytes), Seconds(start));

    char pattern[] = "/tmp/ferret-index-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 2;
    const std::string db = std::string(pattern) + "/index.sqlite";
    const std::string root = folders.size() == 1 ? folders[0] : folders.empty() ? "/bench" : "/";
    const std::string key = ferret::ReaderKey(ferret::ReadOptions{});
    std::string problem;
    {
        auto index = ferret::FileIndex::Open(db, problem);
        if (!index) {
            std::fprintf(stderr, "%s\n", problem.c_str());
            return 1;
        }
        start = Clock::now();
        index->BeginScan(root, key);
        const std::int64_t readAt = ferret::IndexClockNs();
        for (const Item& item : items)
            index->Store(item.path, item.state, item.state, readAt, item.file);
        index->EndScan();
        std::printf("fill (Store all, EndScan): %.3f s\n", Seconds(start));
    }
    // A rescan in a new process: open, load the root, look every file up.
    auto index = ferret::FileIndex::Open(db, problem);
    if (!index) return 1;
    start = Clock::now();
    index->BeginScan(root, key);
    const double begin = Seconds(start);
    start = Clock::now();
    std::size_t found = 0;
    for (const Item& item : items) found += index->Find(item.path, item.state).has_value();
    const double find = Seconds(start);
    index->EndScan();
    const ferret::FileIndex::Info info = index->Describe();
    std::printf("BeginScan %.3f s, Find of %zu entries %.3f s (%zu found; racy ones are not), "
                "together %.3f s\n",
                begin, items.size(), find, found, begin + find);
    std::printf("index %llu bytes, %.2f bytes per byte of URL text\n",
                static_cast<unsigned long long>(info.bytes),
                urlBytes ? static_cast<double>(info.bytes) / static_cast<double>(urlBytes) : 0.0);
    if (!index->Problem().empty()) std::printf("%s\n", index->Problem().c_str());
    index.reset();
    std::error_code ec;
    if (!keep.empty())
        std::filesystem::copy_file(db, keep, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) std::fprintf(stderr, "cannot keep the index: %s\n", ec.message().c_str());
    std::filesystem::remove_all(pattern);
    return 0;
}
