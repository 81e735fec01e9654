#include "scan/Scan.h"

#include "scan/Walk.h"

namespace ferret {
namespace {

class Composed : public WalkSink
{
public:
    Composed(const AcceptRule& rule, const std::function<std::string()>& substring, ScanSink& sink)
        : rule_(rule), substring_(substring), sink_(sink)
    {
    }
    bool Running() override { return sink_.Running(); }
    void FileVisited(const std::string& path, std::int64_t totalBytes) override
    {
        sink_.FileVisited(path, totalBytes);
    }
    bool IsFileAccepted(const std::string& path) override { return rule_.IsFileAccepted(path); }
    std::string Substring() override { return substring_ ? substring_() : std::string(); }
    void FileListed(const std::string& path, bool unreadable) override
    {
        sink_.FileListed(path, unreadable);
    }
    void DirectoryEntered(const std::string& prefix) override { sink_.DirectoryEntered(prefix); }

private:
    const AcceptRule& rule_;
    const std::function<std::string()>& substring_;
    ScanSink& sink_;
};

} // namespace

std::int64_t ScanTree(const std::string& root, const AcceptRule& rule,
                      const std::function<std::string()>& substring, ScanSink& sink)
{
    Composed composed(rule, substring, sink);
    return ScanDirectory(root, composed);
}

} // namespace ferret
