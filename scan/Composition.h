// The part of a scan that every way of reading shares (see ScanTree). Internal to scan/.
#pragma once

#include "base/FileAccess.h"
#include "groups/AcceptRule.h"
#include "scan/FileReader.h"
#include "scan/Gatherer.h"
#include "scan/ScanSink.h"
#include "scan/Walk.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ferret {

// Walk -> accept test -> read and search -> report. What both ways of reading share: the sink's
// plumbing, the running byte total, and the accept test, which is a function of the path
// alone and so is asked before a file is touched: a rejected file is only looked up for its
// size, an accepted one opened at once. Accepted files are check points; rejected ones are not.
class Composition : public WalkVisitor
{
public:
    Composition(const AcceptRule& rule, const std::function<std::string()>& substring,
                ScanSink& sink, FileAccess& fs, const FileReader& reader, const Gatherer* gatherer)
        : rule_(rule), substring_(substring), sink_(sink), fs_(fs), reader_(reader),
          gatherer_(gatherer)
    {
    }

    bool Running() override { return sink_.Running(); }
    void DirectoryEntered(const std::string& prefix) override { sink_.DirectoryEntered(prefix); }
    void FolderSkipped(const std::string& prefix, int error) override
    {
        sink_.FolderSkipped(prefix, error);
    }
    bool VisitFile(WalkedFile& file) override
    {
        if (rule_.IsFileAccepted(file.Path())) {
            sink_.FileAccepted();
            return VisitAccepted(file);
        }
        Visited(file);
        return true;
    }

    std::int64_t total() const { return total_; }

protected:
    // An accepted file: read, searched and reported. False ends the walk after it.
    virtual bool VisitAccepted(WalkedFile& file) = 0;
    // Counts the file and tells the sink that it is being visited.
    void Visited(WalkedFile& file)
    {
        total_ += file.Size();
        sink_.FileVisited(file.Path(), total_);
    }
    // Tells the sink that the file is being visited before its size is known; the size joins
    // the total later (AddBytes).
    void VisitedUnsized(WalkedFile& file) { sink_.FileVisited(file.Path(), total_); }
    void AddBytes(std::uint64_t n) { total_ += static_cast<std::int64_t>(n); }
    std::string Substring() const { return substring_ ? substring_() : std::string(); }
    // Reads the opened file at `path` (`opened` is what open or openAt answered): checked, or
    // with a gatherer visited whole, its occurrences gathered into `gathered` (made here).
    // Answers as FileReader::Check: 1 listed, 0 not, -1 unreadable, kCheckInterrupted. May run
    // on a worker thread: touches nothing of the composition but the reader and the gatherer.
    int Read(ScannedFile& file, ScannedFile::OpenResult opened, std::string_view substring,
             const KeepReading& keepReading, const std::string& path,
             std::unique_ptr<Gathered>& gathered) const
    {
        if (!gatherer_) return reader_.Check(file, opened, substring, keepReading);
        gathered = gatherer_->Begin(path);
        Gathered& g = *gathered;
        g.result = reader_.Visit(
            file, opened, substring,
            [&](const UrlOccurrence& occurrence) {
                ++g.occurrences;
                gatherer_->Add(g, occurrence);
            },
            keepReading);
        if (g.result.interrupted) return kCheckInterrupted;
        // A URL found before a failed read lists the file, as a check that stops there does.
        if (g.occurrences > 0 || g.result.unplacedText) return 1;
        return g.result.readable ? 0 : -1;
    }
    // Tells the sink of a file whose read ended with `found` (Read's answer, not interrupted):
    // what was gathered of it, if anything, then its listing; `error` is the errno of its failed
    // open or read.
    void Report(const std::string& path, int found, int error, Gathered* gathered)
    {
        if (gathered) sink_.FileGathered(path, *gathered);
        if (found < 0)
            sink_.FileUnreadable(path, error);
        else if (found > 0)
            sink_.FileListed(path, false);
    }

    const AcceptRule& rule_;
    const std::function<std::string()>& substring_;
    ScanSink& sink_;
    FileAccess& fs_;
    const FileReader& reader_;
    const Gatherer* gatherer_;
    std::int64_t total_ = 0;
};

} // namespace ferret
