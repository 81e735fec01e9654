#include "scan/Scan.h"

#include "scan/UrlScan.h"
#include "scan/Walk.h"

namespace ferret {
namespace {

// Walk -> accept test -> read and search -> report.
class Composition : public WalkVisitor
{
public:
    Composition(const AcceptRule& rule, const std::function<std::string()>& substring,
                ScanSink& sink, FileAccess& fs)
        : rule_(rule), substring_(substring), sink_(sink), fs_(fs)
    {
    }

    bool Running() override { return sink_.Running(); }
    void DirectoryEntered(const std::string& prefix) override { sink_.DirectoryEntered(prefix); }

    // The accept test is a function of the path alone, so it is asked before a file is
    // touched: a rejected file is only looked up for its size, an accepted one opened at once.
    // Accepted files are check points; rejected ones are not.
    bool VisitFile(WalkedFile& file) override
    {
        const std::string& path = file.Path();
        if (!rule_.IsFileAccepted(path)) {
            total_ += file.Size();
            sink_.FileVisited(path, total_);
            return true;
        }
        ScannedFile opened(fs_);
        const ScannedFile::OpenResult result = file.Open(opened);
        total_ += file.Size();
        sink_.FileVisited(path, total_);
        const int found = CheckFileUrls(opened, result, substring_ ? substring_() : std::string());
        if (found != 0) sink_.FileListed(path, found < 0);
        return sink_.Running();
    }

    std::int64_t total() const { return total_; }

private:
    const AcceptRule& rule_;
    const std::function<std::string()>& substring_;
    ScanSink& sink_;
    FileAccess& fs_;
    std::int64_t total_ = 0;
};

} // namespace

std::int64_t ScanTree(const std::string& root, const AcceptRule& rule,
                      const std::function<std::string()>& substring, ScanSink& sink, FileAccess& fs)
{
    Composition composition(rule, substring, sink, fs);
    Walk(root, composition, fs);
    return composition.total();
}

} // namespace ferret
