/*
 * Keeps an SQLite file of per-file read results, keyed by reader key, folder and name, so a later
 * scan can reuse a file's occurrences while its device, inode, size and times are unchanged. Open
 * makes or rebuilds the tables and Start runs a writer thread; BeginScan then loads one reader's
 * entries under a root into an in-memory map, Find answers from that map and fetches packed
 * occurrences through pooled read connections, and Store queues new entries that the writer
 * commits in batches. EndScan flushes the queue, resets or raises each entry's count of scans
 * without its file, drops entries missed too often and trims the file to its size cap. Find and
 * Store do nothing outside a BeginScan and EndScan pair. The first SQLite fault is recorded once
 * by Fail and turns the index off, after which its database work is skipped.
 */
#include "scan/index/FileIndex.h"

#include "scan/index/IndexBlob.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>

#ifndef FERRET_VERSION
// The version string is part of ReaderKey, so entries written by a build with another version
// string sit under another reader key and are never looked up by this one.
#define FERRET_VERSION "dev"
#endif

namespace ferret {

namespace {

// The layout of the tables below; an index of any other layout is emptied and made anew.
constexpr int kSchemaVersion = 2;
// Raised whenever what a reader finds in the same bytes changes (URL detection, schemes, deep
// formats): entries made by an older search are then never used.
constexpr int kSearchRevision = 1;
// A file whose modification or change time is this close to the start of the read that made its
// entry may have changed again within the same tick of a coarse clock: its entry is not used.
constexpr std::int64_t kRacyNs = 2'000'000'000;

// Entries are keyed by reader, folder and name: a folder's path (up to and with its last "/")
// is stored once, and entries are added at the end of the table as a walk meets new folders,
// which keeps its pages full. Their occurrences live apart, in `blobs`, so that the rows walked
// when a scan begins stay small; the triggers drop a blob with its entry. Blob and folder ids
// are never reused (AUTOINCREMENT), so a process holding an old id never reads another entry's
// occurrences (the binding of the packed form checks that too).
constexpr const char* kSchema = R"sql(
CREATE TABLE readers(id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE);
CREATE TABLE blobs(id INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL);
CREATE TABLE folders(id INTEGER PRIMARY KEY AUTOINCREMENT, path BLOB NOT NULL UNIQUE);
CREATE TABLE files(
  reader INTEGER NOT NULL,
  folder INTEGER NOT NULL,
  name BLOB NOT NULL,
  device INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  size INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  ctime INTEGER NOT NULL,
  stamp INTEGER NOT NULL,
  missed INTEGER NOT NULL DEFAULT 0,
  error INTEGER,
  blob INTEGER,
  PRIMARY KEY(reader, folder, name)) WITHOUT ROWID;
CREATE TRIGGER files_dropped AFTER DELETE ON files WHEN old.blob IS NOT NULL
BEGIN DELETE FROM blobs WHERE id = old.blob; END;
CREATE TRIGGER files_replaced AFTER UPDATE OF blob ON files
WHEN old.blob IS NOT NULL AND old.blob IS NOT new.blob
BEGIN DELETE FROM blobs WHERE id = old.blob; END;
)sql";

// Deleter for Db: sqlite3_close_v2 lets the connection close even while statements of it are still
// unfinalized, finishing the close once they are.
struct DbClose
{
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbClose>;
// Deleter for Stmt; Prepare hands back a null Stmt on failure, which unique_ptr never passes to
// it.
struct StmtFinalize
{
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

// Resets a statement (and its bindings) when a use of it ends, however it ends.
class Use
{
public:
    explicit Use(sqlite3_stmt* stmt) : stmt_(stmt) {}
    // Resets the statement and clears its bindings, so the next use of a persistent statement
    // starts from its first row with every parameter NULL. upsertFile_ binds ?9 and ?10 only for
    // some entries; without the clearing, one entry's error or blob id would carry over to the
    // next.
    ~Use()
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

private:
    sqlite3_stmt* stmt_;
};

// Why SQLite failed, in the words a user reads.
std::string Why(int code, sqlite3* db)
{
    // The connection's own message when there is one, which names the failing step; without a
    // connection only the generic text of the code is available.
    std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    // Extended result codes are on (see Open and TakeReader), so only the low byte is the primary
    // code; an extended busy or I/O code is grouped with its primary one here.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "another program keeps it locked (" + detail + ")";
    case SQLITE_FULL:
        return "the disk is full (" + detail + ")";
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return "it cannot be written here (" + detail + ")";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return "it is damaged (" + detail + ")";
    case SQLITE_CANTOPEN:
        return "it cannot be opened (" + detail + ")";
    default:
        return detail;
    }
}

// SQLITE_STATIC: SQLite does not copy the bytes, so they must outlive the step; every caller binds
// views of strings that live until the statement is reset.
void BindBytes(sqlite3_stmt* stmt, int column, std::string_view bytes)
{
    // Never a null pointer: SQLite would bind NULL, not empty bytes.
    sqlite3_bind_blob64(stmt, column, bytes.data() ? bytes.data() : "", bytes.size(),
                        SQLITE_STATIC);
}

// The view points into SQLite's memory and is valid only until the statement steps again or is
// reset; callers copy it first (BeginScan assigns it to `path`). A NULL column gives an empty
// view.
std::string_view ColumnBytes(sqlite3_stmt* stmt, int column)
{
    const void* data = sqlite3_column_blob(stmt, column);
    const int size = sqlite3_column_bytes(stmt, column);
    return data ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size))
                : std::string_view();
}

// A path as stored: its folder (up to and with its last "/") and its name.
std::pair<std::string_view, std::string_view> Split(std::string_view path)
{
    // Example: "/a/b/c.txt" gives "/a/b/" and "c.txt"; "c.txt" gives "" and "c.txt"; "/a/" gives
    // "/a/" and an empty name.
    const std::size_t slash = path.rfind('/');
    const std::size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
    return {path.substr(0, cut), path.substr(cut)};
}

// The entries of a root: the file that is the root itself (?1 its folder, ?4 its name), and
// those of the folders in [low, high) (?2, ?3), those below "root/". Statements that use it
// number their own parameters from ?5.
struct RootRange
{
    std::string root, low, high;
    std::string_view folder, name;
    explicit RootRange(std::string path) : root(std::move(path))
    {
        // Folder paths are compared as blobs, byte by byte, so [low, high) holds exactly the paths
        // that start with low. Example: root "/home/u" gives low "/home/u/" and high "/home/u0"
        // (the byte after '/'); "/home/u/x/" is inside, "/home/u2/" is above high and "/home/u-x/"
        // below low.
        low = root.ends_with('/') ? root : root + "/";
        high = low;
        high.back() = static_cast<char>('/' + 1);
        // The root itself may be a file: root "/home/u/a.txt" is matched through folder "/home/u/"
        // and name "a.txt" as well as through the range.
        std::tie(folder, name) = Split(root);
    }
    RootRange(const RootRange&) = delete; // folder and name point into root
    // Uses ?1 to ?4 exactly as Bind numbers them; each statement built on it must bind the root
    // range before stepping.
    static constexpr const char* kWhere =
        "(folder IN (SELECT id FROM folders WHERE path >= ?2 AND path < ?3) OR (folder IN "
        "(SELECT id FROM folders WHERE path = ?1) AND name = ?4))";
    void Bind(sqlite3_stmt* stmt) const
    {
        BindBytes(stmt, 1, folder);
        BindBytes(stmt, 2, low);
        BindBytes(stmt, 3, high);
        BindBytes(stmt, 4, name);
    }
};

// An entry is unusable when the file's newer time falls at or after two seconds before the read
// began. Example: read began at 10 s, mtime 8.5 s, ctime 7 s: 8.5 >= 8, so racy. Store applies it
// with the read's start and Find with the stamp stored from that start.
bool Racy(const FileState& state, std::int64_t readBeganNs)
{
    return std::max(state.mtimeNs, state.ctimeNs) >= readBeganNs - kRacyNs;
}

// What ties a packed form to its entry: the reader, the path and the state it was read in.
std::uint64_t Binding(const std::string& readerKey, const std::string& path, const FileState& s)
{
    // The key is the reader key, a zero byte, the path, a zero byte, then the five state fields,
    // each as eight bytes low byte first, so the value does not depend on the host's byte order.
    // Store packs occurrences with it and Find must rebuild the same value from the stored slot
    // for DecodeOccurrences.
    std::string key = readerKey;
    key.push_back('\0');
    key += path;
    key.push_back('\0');
    for (const std::uint64_t v : {s.device, s.inode, s.size, static_cast<std::uint64_t>(s.mtimeNs),
                                  static_cast<std::uint64_t>(s.ctimeNs)})
        for (int i = 0; i < 8; ++i) key.push_back(static_cast<char>(v >> (8 * i)));
    return HashBytes(key);
}

// Makes `folder` and the folders above it that are missing, each 0700.
bool MakeFolders(const std::string& folder)
{
    // Nothing to make for an empty folder, which is what the recursion reaches for a relative path
    // without a slash.
    if (folder.empty()) return true;
    struct stat st
    {
    };
    // An existing non-folder fails with errno set to ENOTDIR, so the caller's strerror message
    // names the cause.
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
    const std::size_t slash = folder.find_last_of('/');
    // Parents first; the slash > 0 test stops before the root "/" of an absolute path.
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash)))
        return false;
    // EEXIST counts as success, so a folder made by another process between the stat above and
    // this mkdir is accepted.
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// SQLite stores signed 64-bit integers; the cast keeps all 64 bits, and Uint turns them back, so
// an inode of 2^63 is stored as a negative number and read back unchanged.
std::int64_t Int(std::uint64_t v)
{
    return static_cast<std::int64_t>(v);
}
std::uint64_t Uint(sqlite3_stmt* stmt, int column)
{
    return static_cast<std::uint64_t>(sqlite3_column_int64(stmt, column));
}

} // namespace

// Times become nanoseconds since the epoch: 3 s and 5 ns give 3000000005. These are the values
// Racy compares with read start times.
FileState StateOf(const struct stat& st)
{
    FileState state;
    state.device = static_cast<std::uint64_t>(st.st_dev);
    state.inode = static_cast<std::uint64_t>(st.st_ino);
    state.size = static_cast<std::uint64_t>(st.st_size);
    state.mtimeNs = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    state.ctimeNs = std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
    return state;
}

// Wall-clock time, on the same scale as the file times StateOf reports.
std::int64_t IndexClockNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Any difference in version, search revision, mode or a deep limit gives another key, hence
// another readers row whose entries are never shared. A raw reader of a build with the default
// version gets "ferret dev search 1 raw".
std::string ReaderKey(const ReadOptions& options)
{
    std::string key = std::string("ferret ") + FERRET_VERSION + " search " +
                      std::to_string(kSearchRevision) + (options.deep ? " deep" : " raw");
    if (options.deep) {
        const DeepLimits& l = options.limits;
        key += " member " + std::to_string(l.memberBytes) + " file " + std::to_string(l.fileBytes) +
               " members " + std::to_string(l.members) + " depth " + std::to_string(l.depth) +
               " decoders " + std::to_string(l.decoderBytes);
    }
    return key;
}

class FileIndex::Impl
{
public:
    Impl(std::string path, Options options) : path_(std::move(path)), options_(std::move(options))
    {
        options_.onProblem = nullptr; // told from Start on; Open's fault goes to its caller
    }
    // stop_ is set under the queue lock and every waiter is woken: the writer leaves only once the
    // queue is empty, so entries already queued are written before the join, and a Store waiting
    // for room is released.
    ~Impl()
    {
        {
            std::lock_guard lock(queueMutex_);
            stop_ = true;
        }
        queueChanged_.notify_all();
        if (writer_.joinable()) writer_.join();
    }

    // Opens the write connection and readies the tables; false with `problem`.
    bool Open(std::string& problem);
    // Starts the writer; later faults are told to `onProblem`.
    void Start(std::function<void(const std::string&)> onProblem)
    {
        onProblem_ = std::move(onProblem);
        // The thread uses this object, so the destructor joins it before any member is destroyed.
        writer_ = std::thread([this] { WriterLoop(); });
    }

    void BeginScan(const std::string& root, const std::string& readerKey);
    std::optional<IndexedFile> Find(const std::string& path, const FileState& state);
    void Store(const std::string& path, const FileState& before, const FileState& after,
               std::int64_t readBeganNs, IndexedFile entry);
    void EndScan(bool finished);
    void Flush();
    Info Describe();
    bool Forget(const std::string& root);
    bool Clear();
    std::string Problem() const
    {
        std::lock_guard lock(problemMutex_);
        return problem_;
    }

private:
    // What a lookup needs of one stored entry.
    struct Slot
    {
        FileState state;
        std::int64_t stamp = 0;
        std::int64_t folder = 0;
        std::int64_t blob = 0; // 0: holds no occurrence
        // How many finished scans in a row went without this file, as last stored.
        std::int64_t missed = 0;
        int error = 0;
        // False when the row holds an error code; `error` is then that code.
        bool readable = true;
        // Set by Find and Store when the file is met, read by EndScan to tell seen entries from
        // missed ones; atomic, so setting it needs no lock.
        std::atomic<bool> seen{false};
    };
    struct Scan
    {
        explicit Scan(const std::string& root, const std::string& key) : range(root), readerKey(key)
        {
        }
        // Holds the root string its views point into; Scan is kept behind a unique_ptr and never
        // copied.
        RootRange range;
        std::string readerKey;
        std::int64_t readerId = 0;
        // Filled by BeginScan only; Find and Store look paths up and set `seen`, adding no keys.
        std::unordered_map<std::string, Slot> slots;
    };
    // An entry waiting for the writer.
    struct Pending
    {
        std::int64_t readerId = 0;
        std::string path;
        FileState state;
        std::int64_t stamp = 0;
        std::optional<int> error; // set: unreadable
        std::string blob;         // empty: no occurrence
        // The memory an entry holds while queued, counted against options_.queueBytes.
        std::size_t Bytes() const { return path.size() + blob.size() + sizeof(Pending); }
    };
    // A connection for reading occurrences, one per thread that reads at a time.
    struct Reader
    {
        // A connection of its own, so fetching occurrences needs neither writeMutex_ nor the write
        // connection; with the WAL journal it can read while the writer commits.
        Db db;
        Stmt fetch;
    };

    // Acquire pairs with the release in Fail, so a thread that sees the flag also sees problem_.
    bool Failed() const { return failed_.load(std::memory_order_acquire); }
    // Records the first fault, tells it once, and turns the index off.
    void Fail(const std::string& reason);
    void FailWith(int code, sqlite3* db, const char* doing)
    {
        Fail(std::string(doing) + ": " + Why(code, db));
    }
    bool Exec(const char* sql, const char* doing);
    Stmt Prepare(sqlite3* db, const char* sql, const char* doing);
    void WriterLoop();
    void WriteBatch(std::deque<Pending>& batch);
    void ApplySizeCap();
    bool DropEmptyFolders(const char* doing);
    std::unique_ptr<Reader> TakeReader();
    void GiveBack(std::unique_ptr<Reader> reader);

    const std::string path_;
    Options options_;
    std::function<void(const std::string&)> onProblem_;

    mutable std::mutex problemMutex_;
    std::string problem_;
    // Set only once, by the first Fail; nothing clears it for this object.
    std::atomic<bool> failed_{false};

    // The write connection and its statements, used under writeMutex_ (the writer thread, and
    // the callers of BeginScan, EndScan and the rest).
    std::mutex writeMutex_;
    Db db_;
    Stmt insertBlob_, upsertFile_, addFolder_, findFolder_;

    std::unique_ptr<Scan> scan_; // set between BeginScan and EndScan

    std::mutex readersMutex_;
    std::vector<std::unique_ptr<Reader>> readers_;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<Pending> queue_;
    // Bytes of the entries queued plus those of the batch being written; the writer subtracts a
    // batch only after writing it.
    std::uint64_t queuedBytes_ = 0;
    // Entries ever queued and ever handled by the writer; flushWanted_ is the largest queued count
    // a Flush waits for, and the writer ends its batch wait early while done_ is below it.
    std::uint64_t enqueued_ = 0, done_ = 0, flushWanted_ = 0;
    bool stop_ = false;
    std::thread writer_;
};

// Only the first reason is kept and told. The callback runs after problemMutex_ is released, so it
// may call Problem() without locking the mutex twice.
void FileIndex::Impl::Fail(const std::string& reason)
{
    std::string message;
    {
        std::lock_guard lock(problemMutex_);
        if (!problem_.empty()) return;
        problem_ = "The file index " + path_ + " is not used: " + reason;
        message = problem_;
        failed_.store(true, std::memory_order_release);
    }
    if (onProblem_) onProblem_(message);
}

bool FileIndex::Impl::Exec(const char* sql, const char* doing)
{
    // sqlite3_exec runs every statement in `sql` in turn and stops at the first that fails.
    const int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return true;
    FailWith(rc, db_.get(), doing);
    return false;
}

Stmt FileIndex::Impl::Prepare(sqlite3* db, const char* sql, const char* doing)
{
    sqlite3_stmt* stmt = nullptr;
    // PERSISTENT tells SQLite the statement will be used many times. On failure the statement, if
    // any, is finalized, the fault is recorded through Fail and a null Stmt is returned.
    const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        FailWith(rc, db, doing);
        return nullptr;
    }
    return Stmt(stmt);
}

bool FileIndex::Impl::Open(std::string& problem)
{
    const std::size_t slash = path_.find_last_of('/');
    // Only a path with a folder part other than "/" needs folders made; "/index.sqlite" or
    // "index.sqlite" skips this.
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path_.substr(0, slash))) {
        problem = "The file index " + path_ + " is not used: its folder cannot be made (" +
                  std::strerror(errno) + ")";
        return false;
    }
    // Made here, so that it is private from the start: SQLite gives its journal files the
    // permissions of the database file.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        problem = "The file index " + path_ + " is not used: it cannot be opened (" +
                  std::strerror(errno) + ")";
        return false;
    }
    struct stat st
    {
    };
    // An existing file of this user that group or others may access is narrowed to 0600; a file of
    // another user is left as it is.
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) && st.st_uid == ::geteuid()) ::fchmod(fd, 0600);
    ::close(fd);

    sqlite3* raw = nullptr;
    // Opened without SQLite's own mutexes; this connection is used under writeMutex_ only.
    int rc =
        sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    db_.reset(raw);
    if (rc != SQLITE_OK) {
        problem = "The file index " + path_ + " is not used: " + Why(rc, db_.get());
        return false;
    }
    // Extended codes give more precise messages; Why reduces them to their primary code to choose
    // its words.
    sqlite3_extended_result_codes(db_.get(), 1);
    // A lock held by another process is waited for up to this many milliseconds before SQLITE_BUSY
    // is returned.
    sqlite3_busy_timeout(db_.get(), options_.busyMilliseconds);

    // Every step below fails through Fail(); its message is the problem.
    const auto failed = [&] {
        problem = Problem();
        return false;
    };
    // user_version is 0 in a file no tables were made in, so a new file always takes the making
    // path below.
    int version = -1;
    {
        Stmt stmt = Prepare(db_.get(), "PRAGMA user_version", "reading its version");
        if (!stmt) return failed();
        rc = sqlite3_step(stmt.get());
        if (rc != SQLITE_ROW) {
            FailWith(rc, db_.get(), "reading its version");
            return failed();
        }
        version = sqlite3_column_int(stmt.get(), 0);
    }
    // Pages freed by dropped entries go back to the file system (see ApplySizeCap); this takes
    // effect only in a file that holds no table yet, so it comes before anything is written.
    if (version != kSchemaVersion && !Exec("PRAGMA auto_vacuum=INCREMENTAL", "making its tables"))
        return failed();
    if (!Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", "choosing its journal"))
        return failed();
    if (version != kSchemaVersion) {
        // An empty file, or one made by another version: made anew under the write lock, after
        // looking again (another process may have made it meanwhile).
        if (!Exec("BEGIN IMMEDIATE", "making its tables")) return failed();
        Stmt stmt = Prepare(db_.get(), "PRAGMA user_version", "reading its version");
        if (!stmt) return failed();
        rc = sqlite3_step(stmt.get());
        version = rc == SQLITE_ROW ? sqlite3_column_int(stmt.get(), 0) : -1;
        stmt.reset();
        if (version != kSchemaVersion) {
            // The list is read to its end and its statement finished before any DROP runs, as
            // SQLite refuses to drop a table while a statement of the same connection is still
            // reading.
            std::vector<std::pair<std::string, std::string>> objects;
            Stmt list = Prepare(db_.get(),
                                "SELECT type, name FROM sqlite_schema WHERE name NOT LIKE "
                                "'sqlite_%' AND type IN ('table', 'view', 'trigger')",
                                "emptying an index of another version");
            if (!list) return failed();
            while ((rc = sqlite3_step(list.get())) == SQLITE_ROW)
                objects.emplace_back(
                    reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 0)),
                    reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 1)));
            list.reset();
            std::string sql;
            // Each name is quoted with inner quotes doubled: a"b becomes "a""b". IF EXISTS covers
            // triggers already dropped with their table.
            for (const auto& [type, name] : objects) {
                std::string quoted = "\"";
                for (const char c : name)
                    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
                sql += "DROP " +
                       std::string(type == "table"  ? "TABLE"
                                   : type == "view" ? "VIEW"
                                                    : "TRIGGER") +
                       " IF EXISTS " + quoted + "\";";
            }
            // The new tables and the version are written in the same transaction, so a file holds
            // either its old layout or the complete new one.
            sql += kSchema;
            sql += "PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
            if (!Exec(sql.c_str(), "making its tables")) {
                sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
                return failed();
            }
        }
        if (!Exec("COMMIT", "making its tables")) {
            sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            return failed();
        }
    }
    // Past this many pages a write fails with SQLITE_FULL, which turns the index off with the
    // disk-full message of Why.
    if (options_.maxPages) {
        const std::string sql = "PRAGMA max_page_count=" + std::to_string(options_.maxPages);
        if (!Exec(sql.c_str(), "bounding its size")) return failed();
    }
    insertBlob_ = Prepare(db_.get(), "INSERT INTO blobs(data) VALUES(?1)", "readying its writes");
    addFolder_ =
        Prepare(db_.get(), "INSERT OR IGNORE INTO folders(path) VALUES(?1)", "readying its writes");
    findFolder_ =
        Prepare(db_.get(), "SELECT id FROM folders WHERE path = ?1", "readying its writes");
    // Parameters are numbered by their binding in WriteBatch: ?11 is the folder id, and ?9 (error)
    // and ?10 (blob) stay NULL unless bound. Updating `blob` fires files_replaced, which deletes
    // the previous blob row.
    upsertFile_ = Prepare(
        db_.get(),
        "INSERT INTO files(reader, folder, name, device, inode, size, mtime, ctime, stamp, missed, "
        "error, blob) VALUES(?1, ?11, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?9, ?10) "
        "ON CONFLICT(reader, folder, name) DO UPDATE SET device = excluded.device, inode = "
        "excluded.inode, size = excluded.size, mtime = excluded.mtime, ctime = excluded.ctime, "
        "stamp = excluded.stamp, missed = 0, error = excluded.error, blob = excluded.blob",
        "readying its writes");
    if (!insertBlob_ || !upsertFile_ || !addFolder_ || !findFolder_) return failed();
    return true;
}

void FileIndex::Impl::BeginScan(const std::string& root, const std::string& readerKey)
{
    // A scan left open is ended as unfinished, so nothing is aged by it.
    if (scan_) EndScan(false);
    if (Failed()) return;
    // Built before the lock; scan_ is set only at the end, so any failure below leaves no scan and
    // Find and Store do nothing.
    auto scan = std::make_unique<Scan>(root, readerKey);
    std::lock_guard lock(writeMutex_);
    {
        Stmt find = Prepare(db_.get(), "SELECT id FROM readers WHERE key = ?1", "beginning a scan");
        if (!find) return;
        sqlite3_bind_text(find.get(), 1, readerKey.data(), static_cast<int>(readerKey.size()),
                          SQLITE_STATIC);
        int rc = sqlite3_step(find.get());
        if (rc == SQLITE_ROW) {
            scan->readerId = sqlite3_column_int64(find.get(), 0);
        } else if (rc == SQLITE_DONE) {
            // Another process may add the same key at the same time: the id is read back.
            Stmt add = Prepare(db_.get(), "INSERT OR IGNORE INTO readers(key) VALUES(?1)",
                               "beginning a scan");
            if (!add) return;
            sqlite3_bind_text(add.get(), 1, readerKey.data(), static_cast<int>(readerKey.size()),
                              SQLITE_STATIC);
            rc = sqlite3_step(add.get());
            if (rc != SQLITE_DONE) return FailWith(rc, db_.get(), "beginning a scan");
            sqlite3_reset(find.get());
            rc = sqlite3_step(find.get());
            if (rc != SQLITE_ROW) return FailWith(rc, db_.get(), "beginning a scan");
            scan->readerId = sqlite3_column_int64(find.get(), 0);
        } else {
            return FailWith(rc, db_.get(), "beginning a scan");
        }
    }
    // CROSS JOIN keeps folders as the outer loop, so the path range is walked first and each
    // folder's entries are reached through the files key (reader, folder, name).
    Stmt load = Prepare(
        db_.get(),
        "SELECT d.path, f.name, f.device, f.inode, f.size, f.mtime, f.ctime, f.stamp, f.missed, "
        "f.error, f.blob, f.folder FROM folders d CROSS JOIN files f ON f.reader = ?5 AND "
        "f.folder = d.id WHERE (d.path >= ?2 AND d.path < ?3) OR (d.path = ?1 AND f.name = ?4)",
        "beginning a scan");
    if (!load) return;
    scan->range.Bind(load.get());
    sqlite3_bind_int64(load.get(), 5, scan->readerId);
    int rc;
    std::string path;
    while ((rc = sqlite3_step(load.get())) == SQLITE_ROW) {
        // The full path is the folder with its trailing "/" and the name joined, the same form
        // Find and Store receive.
        path.assign(ColumnBytes(load.get(), 0));
        path.append(ColumnBytes(load.get(), 1));
        auto [at, added] = scan->slots.try_emplace(path);
        Slot& slot = at->second;
        slot.folder = sqlite3_column_int64(load.get(), 11);
        slot.state = {Uint(load.get(), 2), Uint(load.get(), 3), Uint(load.get(), 4),
                      sqlite3_column_int64(load.get(), 5), sqlite3_column_int64(load.get(), 6)};
        slot.stamp = sqlite3_column_int64(load.get(), 7);
        slot.missed = sqlite3_column_int64(load.get(), 8);
        // The error column is NULL for a readable file.
        slot.readable = sqlite3_column_type(load.get(), 9) == SQLITE_NULL;
        slot.error = slot.readable ? 0 : sqlite3_column_int(load.get(), 9);
        slot.blob = sqlite3_column_type(load.get(), 10) == SQLITE_NULL
                        ? 0
                        : sqlite3_column_int64(load.get(), 10);
    }
    if (rc != SQLITE_DONE) return FailWith(rc, db_.get(), "beginning a scan");
    scan_ = std::move(scan);
}

// Pooled connections are reused; a new one is opened only when every pooled one is in use, so the
// pool grows to the largest number of Finds fetching at the same time.
std::unique_ptr<FileIndex::Impl::Reader> FileIndex::Impl::TakeReader()
{
    {
        std::lock_guard lock(readersMutex_);
        if (!readers_.empty()) {
            auto reader = std::move(readers_.back());
            readers_.pop_back();
            return reader;
        }
    }
    auto reader = std::make_unique<Reader>();
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    reader->db.reset(raw);
    // A connection that cannot be opened turns the whole index off, not just this lookup.
    if (rc != SQLITE_OK) {
        FailWith(rc, reader->db.get(), "reading an entry");
        return nullptr;
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, options_.busyMilliseconds);
    reader->fetch = Prepare(raw, "SELECT data FROM blobs WHERE id = ?1", "reading an entry");
    if (!reader->fetch) return nullptr;
    return reader;
}

void FileIndex::Impl::GiveBack(std::unique_ptr<Reader> reader)
{
    std::lock_guard lock(readersMutex_);
    readers_.push_back(std::move(reader));
}

// Returns an entry only when the stored state equals `state` and the stored entry is not racy; any
// other case, or a fetch or decode failure, is a miss and the file is read again.
std::optional<IndexedFile> FileIndex::Impl::Find(const std::string& path, const FileState& state)
{
    if (!scan_ || Failed()) return std::nullopt;
    const auto at = scan_->slots.find(path);
    if (at == scan_->slots.end()) return std::nullopt;
    Slot& slot = at->second;
    slot.seen.store(true, std::memory_order_relaxed); // the file is still there
    if (!(slot.state == state) || Racy(slot.state, slot.stamp)) return std::nullopt;
    IndexedFile found;
    found.readable = slot.readable;
    found.error = slot.error;
    // With no blob the found entry carries no occurrences, only readable and error.
    if (slot.blob) {
        std::unique_ptr<Reader> reader = TakeReader();
        if (!reader) return std::nullopt;
        bool decoded = false;
        {
            // The statement is reset when this scope ends, before the reader goes back to the pool
            // where another thread may take it.
            Use use(reader->fetch.get());
            sqlite3_bind_int64(reader->fetch.get(), 1, slot.blob);
            const int rc = sqlite3_step(reader->fetch.get());
            if (rc == SQLITE_ROW) {
                // The binding is rebuilt from the stored state, which equals `state` at this
                // point, so a blob packed for another path, reader or state does not decode.
                decoded = DecodeOccurrences(ColumnBytes(reader->fetch.get(), 0),
                                            Binding(scan_->readerKey, path, slot.state),
                                            found.occurrences);
            } else if (rc != SQLITE_DONE) {
                // SQLITE_DONE: another process replaced or dropped the entry meanwhile.
                FailWith(rc, reader->db.get(), "reading an entry");
            }
        }
        GiveBack(std::move(reader));
        if (!decoded) return std::nullopt;
    }
    return found;
}

// Entries go to the writer's queue and reach the table later; EndScan, Flush, Forget and Clear
// wait for them.
void FileIndex::Impl::Store(const std::string& path, const FileState& before,
                            const FileState& after, std::int64_t readBeganNs, IndexedFile entry)
{
    // A file that changed while it was read, or whose times are too close to the read for a
    // later change to show, gives an entry that could never be used.
    if (!scan_ || Failed() || !(before == after) || Racy(before, readBeganNs)) return;
    Pending pending;
    pending.readerId = scan_->readerId;
    pending.path = path;
    pending.state = before;
    pending.stamp = readBeganNs;
    // An unreadable file stores its error and no blob; a readable one with no occurrences stores
    // neither, which is read back as an empty result.
    if (!entry.readable)
        pending.error = entry.error;
    else if (!entry.occurrences.empty())
        pending.blob =
            EncodeOccurrences(entry.occurrences, Binding(scan_->readerKey, path, before));
    // Without this mark a finished EndScan would count a file stored in this scan as missed and
    // overwrite the zero the upsert wrote with its old count plus one.
    if (const auto at = scan_->slots.find(path); at != scan_->slots.end())
        at->second.seen.store(true, std::memory_order_relaxed);
    const std::size_t bytes = pending.Bytes();
    {
        std::unique_lock lock(queueMutex_);
        // Back-pressure: a caller waits while the queue holds queueBytes or more. An entry is
        // admitted whenever the total is below the cap, even if it goes over. After stop or a
        // fault it is queued without waiting and the writer skips writing it.
        queueChanged_.wait(lock,
                           [&] { return queuedBytes_ < options_.queueBytes || stop_ || Failed(); });
        queuedBytes_ += bytes;
        queue_.push_back(std::move(pending));
        ++enqueued_;
    }
    queueChanged_.notify_all();
}

void FileIndex::Impl::WriterLoop()
{
    std::unique_lock lock(queueMutex_);
    for (;;) {
        queueChanged_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return; // stopped with nothing left
        // After the first entry arrives, more are collected for up to batchMilliseconds, unless a
        // stop, a Flush or a full batch ends the wait.
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(options_.batchMilliseconds);
        queueChanged_.wait_until(lock, deadline, [&] {
            return stop_ || flushWanted_ > done_ || queue_.size() >= options_.batchEntries;
        });
        std::deque<Pending> batch;
        // At most batchEntries are taken. Example: batchEntries 500 and 1200 queued: 500 are
        // written and 700 stay, and the next round does not wait, as the queue is already full
        // enough.
        if (queue_.size() <= options_.batchEntries) {
            batch.swap(queue_);
        } else {
            const auto end = queue_.begin() + static_cast<std::ptrdiff_t>(options_.batchEntries);
            batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(end));
            queue_.erase(queue_.begin(), end);
        }
        lock.unlock();
        std::uint64_t bytes = 0;
        // Bytes are counted before writing and subtracted only after, so Store's cap also counts
        // the batch in flight.
        for (const Pending& p : batch) bytes += p.Bytes();
        if (!Failed()) WriteBatch(batch);
        lock.lock();
        queuedBytes_ -= bytes;
        // done_ grows even when the batch was skipped or failed, so a Flush waiting on it always
        // returns.
        done_ += batch.size();
        queueChanged_.notify_all();
    }
}

void FileIndex::Impl::WriteBatch(std::deque<Pending>& batch)
{
    // The whole batch is one transaction: one commit for many entries, and all or none of them are
    // written.
    std::lock_guard lock(writeMutex_);
    if (Failed() || !Exec("BEGIN IMMEDIATE", "writing entries")) return;
    int rc = SQLITE_DONE;
    // The folder of the entry before: a walk hands the files of a folder one after another.
    std::string_view lastFolder;
    std::int64_t folderId = 0;
    for (const Pending& p : batch) {
        const auto [folder, name] = Split(p.path);
        if (!folderId || folder != lastFolder) {
            {
                // INSERT OR IGNORE leaves an existing folder row as it is, so the SELECT below is
                // what yields the id in both cases.
                Use use(addFolder_.get());
                BindBytes(addFolder_.get(), 1, folder);
                if ((rc = sqlite3_step(addFolder_.get())) != SQLITE_DONE) break;
            }
            Use use(findFolder_.get());
            BindBytes(findFolder_.get(), 1, folder);
            if ((rc = sqlite3_step(findFolder_.get())) != SQLITE_ROW) break;
            folderId = sqlite3_column_int64(findFolder_.get(), 0);
            lastFolder = folder;
            // The SELECT ended on SQLITE_ROW; rc is set back so a batch that ends here counts as
            // done.
            rc = SQLITE_DONE;
        }
        std::int64_t blobId = 0;
        if (!p.blob.empty()) {
            Use use(insertBlob_.get());
            BindBytes(insertBlob_.get(), 1, p.blob);
            if ((rc = sqlite3_step(insertBlob_.get())) != SQLITE_DONE) break;
            // The id SQLite just gave the new blob row on this connection.
            blobId = sqlite3_last_insert_rowid(db_.get());
        }
        sqlite3_stmt* s = upsertFile_.get();
        Use use(s);
        sqlite3_bind_int64(s, 1, p.readerId);
        BindBytes(s, 2, name);
        sqlite3_bind_int64(s, 11, folderId);
        sqlite3_bind_int64(s, 3, Int(p.state.device));
        sqlite3_bind_int64(s, 4, Int(p.state.inode));
        sqlite3_bind_int64(s, 5, Int(p.state.size));
        sqlite3_bind_int64(s, 6, p.state.mtimeNs);
        sqlite3_bind_int64(s, 7, p.state.ctimeNs);
        sqlite3_bind_int64(s, 8, p.stamp);
        if (p.error) sqlite3_bind_int(s, 9, *p.error);
        if (blobId) sqlite3_bind_int64(s, 10, blobId);
        if ((rc = sqlite3_step(s)) != SQLITE_DONE) break;
    }
    // Any failed step rolls back the whole batch and turns the index off.
    if (rc != SQLITE_DONE) {
        FailWith(rc, db_.get(), "writing entries");
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        return;
    }
    if (!Exec("COMMIT", "writing entries"))
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void FileIndex::Impl::Flush()
{
    std::unique_lock lock(queueMutex_);
    // Waits only for entries queued before this call; entries stored during the wait are not
    // awaited.
    const std::uint64_t target = enqueued_;
    flushWanted_ = std::max(flushWanted_, target);
    queueChanged_.notify_all();
    queueChanged_.wait(lock, [&] { return done_ >= target; });
}

void FileIndex::Impl::EndScan(bool finished)
{
    // Every entry stored during the scan is in the table before the counts below are written.
    Flush();
    // Moved out first, so Find and Store do nothing from here on, whatever the outcome below.
    std::unique_ptr<Scan> scan = std::move(scan_);
    if (!scan || Failed()) return;
    std::lock_guard lock(writeMutex_);
    if (!Exec("BEGIN IMMEDIATE", "ending a scan")) return;
    const auto rollBack = [&](int rc, const char* doing) {
        FailWith(rc, db_.get(), doing);
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    };
    {
        // Entries of this reader: those seen start their count again, the others count one
        // more scan without them.
        Stmt mark =
            Prepare(db_.get(),
                    "UPDATE files SET missed = ?3 WHERE reader = ?1 AND folder = ?4 AND name = ?2",
                    "ending a scan");
        if (!mark) return (void)sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        for (const auto& [path, slot] : scan->slots) {
            const bool seen = slot.seen.load(std::memory_order_relaxed);
            // Rows change only where the count changes. Example: seen with missed 2 becomes 0; not
            // seen in a finished scan with missed 2 becomes 3; seen with missed 0, or not seen in
            // an unfinished scan, is skipped.
            if (seen ? slot.missed == 0 : !finished) continue;
            Use use(mark.get());
            sqlite3_bind_int64(mark.get(), 1, scan->readerId);
            BindBytes(mark.get(), 2, Split(path).second);
            sqlite3_bind_int64(mark.get(), 4, slot.folder);
            sqlite3_bind_int64(mark.get(), 3, seen ? 0 : slot.missed + 1);
            if (const int rc = sqlite3_step(mark.get()); rc != SQLITE_DONE)
                return rollBack(rc, "ending a scan");
        }
    }
    // A scan stopped half way saw only some files: nothing is aged by it.
    if (finished) {
        // Entries of other readers count the scan as one without them; then those missing from
        // too many scans go.
        Stmt age = Prepare(db_.get(),
                           (std::string("UPDATE files SET missed = missed + 1 WHERE reader <> ?5 "
                                        "AND ") +
                            RootRange::kWhere)
                               .c_str(),
                           "ending a scan");
        // Entries of any reader under the root missing from keepScans finished scans or more are
        // deleted. Example: keepScans 3 drops an entry after its third finished scan without the
        // file.
        Stmt drop = Prepare(
            db_.get(),
            (std::string("DELETE FROM files WHERE missed >= ?5 AND ") + RootRange::kWhere).c_str(),
            "ending a scan");
        if (!age || !drop)
            return (void)sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        scan->range.Bind(age.get());
        sqlite3_bind_int64(age.get(), 5, scan->readerId);
        scan->range.Bind(drop.get());
        sqlite3_bind_int64(drop.get(), 5, options_.keepScans);
        for (sqlite3_stmt* stmt : {age.get(), drop.get()})
            if (const int rc = sqlite3_step(stmt); rc != SQLITE_DONE)
                return rollBack(rc, "ending a scan");
        // sqlite3_changes reports the DELETE just stepped, so folders are swept only when an entry
        // went.
        if (sqlite3_changes(db_.get()) > 0 && !DropEmptyFolders("ending a scan"))
            return (void)sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    if (!Exec("COMMIT", "ending a scan")) {
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        return;
    }
    // After the commit, still under writeMutex_, as ApplySizeCap requires.
    ApplySizeCap();
}

void FileIndex::Impl::ApplySizeCap()
{
    // Called under writeMutex_. The pages in use, not the file's size: pages freed by earlier
    // deletions are used again before the file grows.
    const auto usedBytes = [&]() -> std::optional<std::uint64_t> {
        std::uint64_t values[3] = {};
        const char* pragmas[3] = {"PRAGMA page_count", "PRAGMA freelist_count", "PRAGMA page_size"};
        for (int i = 0; i < 3; ++i) {
            Stmt stmt = Prepare(db_.get(), pragmas[i], "bounding its size");
            if (!stmt) return std::nullopt;
            const int rc = sqlite3_step(stmt.get());
            if (rc != SQLITE_ROW) {
                FailWith(rc, db_.get(), "bounding its size");
                return std::nullopt;
            }
            values[i] = Uint(stmt.get(), 0);
        }
        // Pages in use times page size. Example: 1000 pages with 200 free at 4096 bytes is 800 *
        // 4096 = 3276800 bytes.
        return (values[0] - std::min(values[0], values[1])) * values[2];
    };
    std::optional<std::uint64_t> used = usedBytes();
    if (!used || *used <= options_.sizeCap) return;
    std::uint64_t entries = 0;
    {
        // The total entry count drives how many entries each round drops.
        Stmt count = Prepare(db_.get(), "SELECT count(*) FROM files", "bounding its size");
        if (!count || sqlite3_step(count.get()) != SQLITE_ROW) return;
        entries = Uint(count.get(), 0);
    }
    // Oldest reads first, by stamp; deleting an entry also deletes its blob through the
    // files_dropped trigger, which frees its pages.
    Stmt drop = Prepare(db_.get(),
                        "DELETE FROM files WHERE (reader, folder, name) IN (SELECT reader, "
                        "folder, name FROM files ORDER BY stamp LIMIT ?1)",
                        "bounding its size");
    if (!drop) return;
    while (used && *used > options_.sizeCap && entries > 0) {
        // The share of entries by which the index is too big, and a tenth more.
        const double share =
            1.0 - static_cast<double>(options_.sizeCap) / static_cast<double>(*used);
        const auto n = std::max<std::uint64_t>(
            1, static_cast<std::uint64_t>(static_cast<double>(entries) * share * 1.1));
        Use use(drop.get());
        sqlite3_bind_int64(drop.get(), 1, Int(n));
        if (const int rc = sqlite3_step(drop.get()); rc != SQLITE_DONE)
            return FailWith(rc, db_.get(), "bounding its size");
        entries -= std::min<std::uint64_t>(entries,
                                           static_cast<std::uint64_t>(sqlite3_changes(db_.get())));
        used = usedBytes();
    }
    if (!DropEmptyFolders("bounding its size")) return;
    // Gives the freed pages back to the file system.
    sqlite3_exec(db_.get(), "PRAGMA incremental_vacuum; PRAGMA wal_checkpoint(TRUNCATE);", nullptr,
                 nullptr, nullptr);
}

// Drops the folders no entry is in any more; called under writeMutex_.
bool FileIndex::Impl::DropEmptyFolders(const char* doing)
{
    // Folders are shared by every reader's entries, so only folders with no entry of any reader
    // go.
    return Exec("DELETE FROM folders WHERE id NOT IN (SELECT folder FROM files)", doing);
}

FileIndex::Info FileIndex::Impl::Describe()
{
    Info info;
    info.path = path_;
    // The main file and its WAL are sized even when the index is off, so a failed index still
    // reports its bytes.
    for (const char* suffix : {"", "-wal"}) {
        struct stat st
        {
        };
        if (::stat((path_ + suffix).c_str(), &st) == 0)
            info.bytes += static_cast<std::uint64_t>(st.st_size);
    }
    if (Failed()) return info;
    std::lock_guard lock(writeMutex_);
    Stmt count = Prepare(db_.get(), "SELECT count(*) FROM files", "counting its entries");
    if (!count) return info;
    if (const int rc = sqlite3_step(count.get()); rc == SQLITE_ROW)
        info.entries = Uint(count.get(), 0);
    else
        FailWith(rc, db_.get(), "counting its entries");
    return info;
}

bool FileIndex::Impl::Forget(const std::string& root)
{
    // Entries queued before the call are written first, so they are deleted with the rest.
    Flush();
    if (Failed()) return false;
    std::lock_guard lock(writeMutex_);
    Stmt drop =
        Prepare(db_.get(), (std::string("DELETE FROM files WHERE ") + RootRange::kWhere).c_str(),
                "forgetting a folder");
    if (!drop) return false;
    // Entries of every reader under the root are deleted, and their blobs go with them through the
    // trigger.
    const RootRange range(root); // bound without a copy: lives until the step
    range.Bind(drop.get());
    if (const int rc = sqlite3_step(drop.get()); rc != SQLITE_DONE) {
        FailWith(rc, db_.get(), "forgetting a folder");
        return false;
    }
    return DropEmptyFolders("forgetting a folder");
}

bool FileIndex::Impl::Clear()
{
    Flush();
    if (Failed()) return false;
    std::lock_guard lock(writeMutex_);
    // One transaction: either every table is emptied or, after the rollback, none is.
    if (!Exec("BEGIN IMMEDIATE; DELETE FROM files; DELETE FROM blobs; DELETE FROM folders; "
              "DELETE FROM readers; COMMIT;",
              "emptying it")) {
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    // As in ApplySizeCap, the emptied pages and the WAL are given back to the file system.
    sqlite3_exec(db_.get(), "PRAGMA incremental_vacuum; PRAGMA wal_checkpoint(TRUNCATE);", nullptr,
                 nullptr, nullptr);
    return true;
}

FileIndex::FileIndex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FileIndex::~FileIndex() = default;

std::string FileIndex::DefaultPath()
{
    // XDG_CACHE_HOME is used only when absolute, otherwise HOME plus "/.cache", and an empty
    // string when neither is absolute. Example: XDG_CACHE_HOME "/tmp/c//" gives
    // "/tmp/c/ferret/index.sqlite" after the trailing slashes are trimmed.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string folder;
    if (cache && cache[0] == '/') {
        folder = cache;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return {};
        folder = std::string(home) + "/.cache";
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + "/ferret/index.sqlite";
}

std::unique_ptr<FileIndex> FileIndex::Open(const std::string& path, std::string& problem)
{
    return Open(path, problem, Options());
}

std::unique_ptr<FileIndex> FileIndex::Open(const std::string& path, std::string& problem,
                                           Options options)
{
    problem.clear();
    // The fault met while opening is the caller's to tell, through `problem`.
    auto onProblem = std::move(options.onProblem);
    auto impl = std::make_unique<Impl>(path, std::move(options));
    if (!impl->Open(problem)) return nullptr;
    impl->Start(std::move(onProblem));
    return std::unique_ptr<FileIndex>(new FileIndex(std::move(impl)));
}

bool FileIndex::Remove(const std::string& path, std::string& problem)
{
    problem.clear();
    // A file that does not exist is no failure; the first other failure stops the removal and is
    // reported with its file name.
    for (const char* suffix : {"-wal", "-shm", ""}) {
        const std::string file = path + suffix;
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
            problem = "The file index " + file + " cannot be removed: " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Each public call forwards to Impl, which holds all state and the writer thread.
void FileIndex::BeginScan(const std::string& root, const std::string& readerKey)
{
    impl_->BeginScan(root, readerKey);
}
std::optional<IndexedFile> FileIndex::Find(const std::string& path, const FileState& state)
{
    return impl_->Find(path, state);
}
void FileIndex::Store(const std::string& path, const FileState& before, const FileState& after,
                      std::int64_t readBeganNs, IndexedFile entry)
{
    impl_->Store(path, before, after, readBeganNs, std::move(entry));
}
void FileIndex::EndScan(bool finished)
{
    impl_->EndScan(finished);
}
void FileIndex::Flush()
{
    impl_->Flush();
}
FileIndex::Info FileIndex::Describe()
{
    return impl_->Describe();
}
bool FileIndex::Forget(const std::string& root)
{
    return impl_->Forget(root);
}
bool FileIndex::Clear()
{
    return impl_->Clear();
}
std::string FileIndex::Problem() const
{
    return impl_->Problem();
}

} // namespace ferret
