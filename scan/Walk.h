// The walk of one drive: depth-first in listing order, at most 64 levels, names beginning
// with "." skipped unless hidden files are asked for ("." and ".." never entered), one
// filesystem. Links are followed, and each directory (device and inode)
// is entered at most once per run, by the first path that reaches it within the 64 levels, so
// neither a link cycle nor a web of links to the same folders makes the walk endless; a file is
// met by every name it has in the directories entered. The walk only walks: what to do with a
// file is its visitor's affair (see ScanTree, which composes a scan from it).
#pragma once

#include "base/FileAccess.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace ferret {

// One file that the walk meets, valid during the visitor's call: its full path, and what the
// walk can learn of it cheaply. Nothing is looked up or opened until asked.
class WalkedFile
{
public:
    WalkedFile(FileAccess& fs, int dirFd, const char* name, unsigned char type,
               const std::string& path)
        : fs_(fs), dirFd_(dirFd), name_(name), type_(type), path_(path)
    {
    }
    const std::string& Path() const { return path_; }
    // Opens the file for reading into `file` when it is a regular file (links followed), with one
    // name lookup: Opened, NotRegular (FIFOs, devices: never opened) or Failed (missing, denied,
    // a broken link).
    ScannedFile::OpenResult Open(ScannedFile& file);
    // Its size in bytes, links followed; 0 when it cannot be looked up. Looked up once.
    std::int64_t Size();
    // The folder it is listed in (a descriptor open during the visit only), its name there and
    // the listing's d_type: for a reader that opens it later relative to its own copy of the
    // folder.
    int DirFd() const { return dirFd_; }
    const char* Name() const { return name_; }
    unsigned char Type() const { return type_; }

private:
    friend class Walker;
    // Looks the file up (links followed) once; true when its status is known.
    bool Lookup();

    FileAccess& fs_;
    int dirFd_;
    const char* name_;
    unsigned char type_; // the listing's d_type
    const std::string& path_;
    struct stat st_
    {
    };
    bool statted_ = false; // st_ holds the file's status
    bool tried_ = false;   // a lookup was made, whether or not it succeeded
    int lookupError_ = 0;  // the errno of a failed lookup
};

// What the walk tells its owner. All calls come from the walking thread.
class WalkVisitor
{
public:
    virtual ~WalkVisitor() = default;
    // Asked at the check points, on entering a directory and on returning from one: false ends
    // the walk there.
    virtual bool Running() = 0;
    // A file (anything that is not a directory). Returns false to end the walk after it.
    virtual bool VisitFile(WalkedFile& file) = 0;
    // A directory's listing begins (its prefix, ending in "/").
    virtual void DirectoryEntered(const std::string& prefix) { (void)prefix; }
    // The process had no descriptor left to open a folder: true when the visitor let some go
    // (the open is then tried once more).
    virtual bool FreeDescriptors() { return false; }
    // A folder (its prefix) that could not be opened for want of descriptors, `error` its errno;
    // its files are not walked.
    virtual void FolderSkipped(const std::string& prefix, int error)
    {
        (void)prefix;
        (void)error;
    }
};

inline constexpr int kWalkDepth = 64;

// Walks the tree below `root` (a folder; see DriveRoot). A root or directory that cannot be
// listed is skipped silently. An exception thrown by the visitor or the file system leaves the
// walk with every listing closed.
// Every file system call goes through `fs`. With `hidden`, entries whose names begin with "."
// (other than "." and "..") are walked and visited like any other; without it they are passed
// over, and nothing below such a folder is seen unless another name leads there.
void Walk(const std::string& root, WalkVisitor& visitor, FileAccess& fs = RealFs(),
          bool hidden = false);

} // namespace ferret
