/*
 * Runs one scan. ScanTree first tries the threaded path when jobs exceed one, and otherwise walks
 * the tree on the calling thread, where SerialComposition opens, reads and reports each accepted
 * file in turn.
 */
#include "scan/Scan.h"

#include "scan/Composition.h"
#include "scan/ParallelComposition.h"
#include "scan/Walk.h"

namespace ferret {
namespace {

// Each accepted file read on the walking thread, asking the sink between its blocks.
class SerialComposition : public Composition
{
public:
    using Composition::Composition;

private:
    bool VisitAccepted(WalkedFile& file) override
    {
        ScannedFile opened(fs_);
        const ScannedFile::OpenResult result = file.Open(opened);
        Visited(file);
        std::unique_ptr<Gathered> gathered;
        const int found = Read(opened, result, Substring(), keepReading_, file.Path(), gathered);
        // An interrupted read is neither reported nor listed, and returning false ends the walk,
        // as ScanSink::KeepReading promises.
        if (found == kCheckInterrupted) return false;
        Report(file.Path(), found, opened.error(), gathered.get());
        return sink_.Running();
    }

    const KeepReading keepReading_ = [this] { return sink_.KeepReading(); };
};

} // namespace

std::int64_t ScanTree(const std::string& root, const AcceptRule& rule,
                      const std::function<std::string()>& substring, ScanSink& sink,
                      const ScanOptions& options)
{
    FileAccess& fs = *options.fs;
    // When ScanInParallel declines (too few descriptors to spare, no thread started), it has done
    // nothing, so the serial scan below starts from scratch.
    if (options.jobs > 1)
        if (const std::optional<std::int64_t> total =
                ScanInParallel(root, rule, substring, sink, options))
            return *total;
    SerialComposition composition(rule, substring, sink, fs, options.reader, options.gatherer);
    Walk(root, composition, fs, options.hidden);
    return composition.total();
}

} // namespace ferret
