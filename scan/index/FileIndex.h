// The index of what each file held: for every file a scan read, its identity and state, the
// reader that read it and every URL occurrence it held (or that it could not be read), kept in
// an SQLite database so that a later scan uses the entry of an unchanged file instead of reading
// it again. An entry is used only when it cannot differ from a new read: the same file (device,
// inode), the same state (size, modification and change times to the nanosecond), the same
// reader, and times far enough from when the entry was made that a change in the same clock tick
// cannot hide (racily clean entries are read again).
//
// The index is a cache: any fault (a damaged file, another writer holding it past a short wait,
// a read-only place, a full disk) is reported once and the index then answers "not found" and
// stores nothing, so the scan reads every file as without it. SQLite is called from this folder
// alone.
#pragma once

#include "scan/FileReader.h"
#include "scan/UrlOccurrence.h"

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ferret {

// A file's identity and state, as fstat tells them.
struct FileState
{
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t mtimeNs = 0, ctimeNs = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};
FileState StateOf(const struct stat& st);

// The wall clock in nanoseconds since the epoch, the clock file times are given in. Read it just
// before a file is read and hand it to Store.
std::int64_t IndexClockNs();

// Which reader read an entry: raw, or deep with its limits, and the revision of the URL search
// itself; an entry read by another key is never used.
std::string ReaderKey(const ReadOptions& options);

// What one read of a file found: every occurrence, not filtered by any substring (the scan
// filters the stored texts), in the order found; or that the file could not be read (`error`
// its errno, 0 when none is known).
struct IndexedFile
{
    bool readable = true;
    int error = 0;
    std::vector<UrlOccurrence> occurrences;
};

class FileIndex
{
public:
    struct Options
    {
        int keepScans = 5;                   // an entry not seen in this many scans of a root goes
        std::uint64_t sizeCap = 1ull << 30;  // bytes of the database file; oldest entries go first
        std::size_t batchEntries = 4000;     // entries written in one transaction at most
        int batchMilliseconds = 1000;        // queued entries wait at most this long
        int busyMilliseconds = 3000;         // how long a lock of another process is waited for
        std::uint64_t queueBytes = 64 << 20; // Store waits while this much is queued
        // The database may not grow past this many pages (0: no bound): a write past it fails
        // as a full disk would.
        std::uint32_t maxPages = 0;
        // Told the first fault, once, on the thread that met it (a scan's reader, the writer or
        // the caller of BeginScan/EndScan); may be empty.
        std::function<void(const std::string& problem)> onProblem;
    };

    // $XDG_CACHE_HOME/ferret/index.sqlite (default ~/.cache/ferret/index.sqlite); empty when
    // neither variable gives an absolute folder.
    static std::string DefaultPath();

    // Opens or creates the index at `path`, making its folder (0700) when missing; the file is
    // made 0600. Returns nullptr and a one-line `problem` when it cannot be used (damaged,
    // locked past the busy wait, a read-only place, ...). An index of another version of this
    // form is emptied and made anew.
    static std::unique_ptr<FileIndex> Open(const std::string& path, std::string& problem);
    static std::unique_ptr<FileIndex> Open(const std::string& path, std::string& problem,
                                           Options options);
    // Removes the index file at `path` with its journal, even one too damaged to open; false
    // (with `problem`) when a file is there and cannot be removed.
    static bool Remove(const std::string& path, std::string& problem);

    FileIndex(const FileIndex&) = delete;
    FileIndex& operator=(const FileIndex&) = delete;
    // Writes what is queued first.
    ~FileIndex();

    // A scan of `root` (a path as the walk gives them, without a trailing "/" unless it is "/")
    // read with `readerKey` begins: what lookups need for the entries of the files at and below
    // root is loaded into memory in one query, so that a lookup is a hash probe. Ends a scan
    // still open.
    void BeginScan(const std::string& root, const std::string& readerKey);

    // Thread-safe. The stored entry for `path` when its state equals `state` and it is not
    // racy (the file's modification or change time 2 s or less before the read that made the
    // entry began); nothing otherwise, after a fault, outside a scan, or when the stored bytes
    // do not decode. Reads the database only for entries that hold occurrences.
    std::optional<IndexedFile> Find(const std::string& path, const FileState& state);

    // Thread-safe; queues the entry (the caller's thread packs it, one writer thread writes the
    // batches). `before` and `after` are what fstat gave before and after the read, begun at
    // `readBeganNs` (IndexClockNs()): when they differ, the file changed while being read and
    // nothing is stored. Waits only while Options::queueBytes are queued.
    void Store(const std::string& path, const FileState& before, const FileState& after,
               std::int64_t readBeganNs, IndexedFile entry);

    // The scan ended: writes what is queued, records which entries of the root this scan saw,
    // drops those not seen in the last Options::keepScans scans of the root and, past
    // Options::sizeCap, the oldest entries. A scan that did not finish (stopped) ages nothing.
    // Blocks for those writes.
    void EndScan(bool finished = true);

    // Writes what is queued and waits for it (a scan's entries are then visible to others).
    void Flush();

    // The database file, its size in bytes (with its journal) and its number of entries.
    struct Info
    {
        std::string path;
        std::uint64_t bytes = 0;
        std::uint64_t entries = 0;
    };
    Info Describe();
    // Drops the entries of `root` and below (every reader); false after a fault.
    bool Forget(const std::string& root);
    // Drops every entry and gives the space back; false after a fault.
    bool Clear();

    // The first fault met, empty while none; once set, the index finds and stores nothing.
    std::string Problem() const;

    class Impl;

private:
    explicit FileIndex(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace ferret
