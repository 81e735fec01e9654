// What a scan reports, and to whom: the one interface between a scan and what shows it.
#pragma once

#include <cstdint>
#include <string>

namespace ferret {

class Gathered;

// What a scan reports. All calls come from the scanning thread, in walk order.
class ScanSink
{
public:
    virtual ~ScanSink() = default;
    // Asked at the check points (entering a directory, returning from one, after each accepted
    // file): false ends the scan there.
    virtual bool Running() = 0;
    // A file is being visited: its full path and the running byte total, this file included.
    virtual void FileVisited(const std::string& path, std::int64_t totalBytes) = 0;
    // The group accepts the file about to be visited (FileVisited follows): it is read. For
    // counts.
    virtual void FileAccepted() {}
    // A result: the file holds a URL that passes the substring, or (unreadable) it could not be
    // read.
    virtual void FileListed(const std::string& path, bool unreadable) = 0;
    // The scan lists a file it could not open or read; `error` is the errno of the failed call
    // (0 when none was kept). By default this is FileListed(path, true).
    virtual void FileUnreadable(const std::string& path, int error)
    {
        (void)error;
        FileListed(path, true);
    }
    // With a gatherer (ScanOptions::gatherer): what was gathered of the accepted file at
    // `path`, once its read has ended, in walk order; its listing (if any) follows. Not called
    // for a read that was ended early.
    virtual void FileGathered(const std::string& path, Gathered& gathered)
    {
        (void)path;
        (void)gathered;
    }
    // A directory's listing begins (its prefix, ending in "/"). For progress displays.
    virtual void DirectoryEntered(const std::string& prefix) { (void)prefix; }
    // A folder (its prefix) that could not be listed for want of descriptors (`error`, its
    // errno): its files are missing from the scan. Other folders that cannot be listed (denied,
    // gone) are skipped without a word.
    virtual void FolderSkipped(const std::string& prefix, int error)
    {
        (void)prefix;
        (void)error;
    }
    // The scan waits for a file visited earlier (its path) whose read has not ended yet: for
    // a status display, which would otherwise name a later file during a long read.
    virtual void FileAwaited(const std::string& path) { (void)path; }
    // Asked between the blocks of a file being read, so that a window can handle its input in
    // a large file: false ends that read at once, the file is not listed, and the scan ends.
    virtual bool KeepReading() { return true; }
};

} // namespace ferret
