// The walk of one drive: depth-first in listing order, at most 64 levels, names beginning
// with "." skipped, one filesystem. Links are followed, and each directory (device and inode)
// is entered at most once per run, by the first path that reaches it within the 64 levels, so
// neither a link cycle nor a web of links to the same folders makes the walk endless; a file is
// listed by every name it has in the directories entered. The main window and ferret-scan both
// run this very walk through a WalkSink.
#pragma once

#include <cstdint>
#include <string>

namespace ferret {

// What the walk reports to and asks of its owner. All calls come from the walking thread.
class WalkSink
{
public:
    virtual ~WalkSink() = default;
    // The run flag, tested at the check points: entering a directory, returning from one,
    // and after each accepted file. false ends the walk there.
    virtual bool Running() = 0;
    // A file is being visited: its full path and the running byte total, this file included.
    // The GUI sets its status and progress here and pumps its messages.
    virtual void FileVisited(const std::string& path, std::int64_t totalBytes) = 0;
    // Whether the file is to be read. It must depend on the path alone: the walk asks it before
    // FileVisited, so that an accepted file is opened just once and a rejected one never.
    virtual bool IsFileAccepted(const std::string& path) = 0;
    // The substring filter, asked again for every accepted file.
    virtual std::string Substring() = 0;
    // A result: the file holds a passing URL, or (unreadable) it could not be read.
    virtual void FileListed(const std::string& path, bool unreadable) = 0;
    // A directory's listing begins (its prefix, ending in "/"). For progress displays.
    virtual void DirectoryEntered(const std::string& prefix) { (void)prefix; }
};

inline constexpr int kWalkDepth = 64;

// Walks the tree below `root` (a folder; see DriveRoot) and returns the byte total of the
// files visited. A root or directory that cannot be listed is skipped silently; a file that
// cannot be read is listed as unreadable. Only regular files are opened. An exception thrown by
// the sink or the file system leaves the walk with every listing closed.
std::int64_t ScanDirectory(const std::string& root, WalkSink& sink);

} // namespace ferret
