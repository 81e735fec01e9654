// One scan, composed in one place: walk the tree, ask the accept rule for each file, read and
// search each accepted file, report what was found. The main window and ferret-scan both run
// this function; each only receives what happened through its ScanSink.
#pragma once

#include "base/FileAccess.h"
#include "groups/AcceptRule.h"

#include <cstdint>
#include <functional>
#include <string>

namespace ferret {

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

// Scans the tree below `root` (a folder; see DriveRoot): every file that `rule` accepts is read
// and searched for a URL containing `substring()`, which is asked again for each accepted file
// (the user may change it during a run). Returns the byte total of the files visited. A root
// or directory that cannot be listed is skipped; a file that cannot be read is listed as
// unreadable. Every file system call goes through `fs`. An exception thrown by the sink or the
// file system leaves the scan with every listing closed. With `deep`, each accepted file is
// searched with what it holds as well (CheckFileUrlsDeep); without it, as raw bytes alone.
std::int64_t ScanTree(const std::string& root, const AcceptRule& rule,
                      const std::function<std::string()>& substring, ScanSink& sink,
                      FileAccess& fs = RealFs(), bool deep = false);

// The same scan with the opening, reading and searching of accepted files spread over `jobs`
// threads; jobs <= 1 is ScanTree itself. The walk, the accept test, the substring and every call
// of the sink stay on the calling thread, in walk order: the sink sees the same FileVisited and
// FileListed calls as from ScanTree, the listings later (as each file's turn comes) but never
// out of order; the byte total of FileVisited counts a file that a worker opens once its answer
// is taken (the returned total is complete). At most a small window of files is in flight at
// once, whatever the size of the tree, and never more descriptors are held than the process
// may open beside the walk's own folders (with too few to spare, or threads that cannot be
// started, the scan is ScanTree's). Running() is asked at the same check points; when it answers
// false, the files visited so far are still listed and nothing after them is read.
// KeepReading() is asked every few milliseconds while the calling thread waits for a file in
// flight; a false answer ends every large read in flight at once (small files are read to their
// end), lists the files whose reads had finished up to the first that had not, and nothing from
// that one on, and ends the scan. `fs` is called from the worker threads too (openat, fstat,
// fstatat, pread, close), so it must be safe to call from several threads at once, as the real
// one is.
std::int64_t ScanTreeParallel(const std::string& root, const AcceptRule& rule,
                              const std::function<std::string()>& substring, ScanSink& sink,
                              unsigned jobs, FileAccess& fs = RealFs(), bool deep = false);

} // namespace ferret
