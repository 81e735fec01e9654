// The sink of the scan tests: records what a scan shows it, in order, and takes the accept rule,
// the substring and the answer to Running() that a test gives it.
#pragma once

#include "groups/AcceptRule.h"
#include "scan/Scan.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ferret::test {

class RecordingSink : public ScanSink
{
public:
    using Paths = std::vector<std::string>;

    AcceptRule rule{GroupMode::Include, {"*"}};
    std::string substring;
    std::function<bool()> running = [] { return true; };
    Paths visited, listed, unreadable; // listed: the files listed as holding a URL
    // With a gatherer: each file's path and the occurrences gathered of it, in the order given.
    std::vector<std::pair<std::string, std::uint64_t>> gathered;
    std::int64_t lastTotal = 0;

    bool Running() override { return running(); }
    void FileVisited(const std::string& path, std::int64_t total) override
    {
        visited.push_back(path);
        lastTotal = total;
    }
    void FileGathered(const std::string& path, Gathered& what) override
    {
        gathered.emplace_back(path, what.occurrences);
    }
    void FileListed(const std::string& path, bool bad) override
    {
        (bad ? unreadable : listed).push_back(path);
    }

    // Scans the tree below `root` with this sink's rule and substring: ScanTree's answer.
    std::int64_t Scan(const std::string& root, const ScanOptions& options = {})
    {
        return ScanTree(
            root, rule, [this] { return substring; }, *this, options);
    }
};

} // namespace ferret::test
