// The index of what files held: entries come back exactly, only for the same file in the same
// state read the same way; every fault of the database is told once and never gives a wrong
// answer.
#include "scan/index/FileIndex.h"
#include "scan/index/IndexBlob.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

namespace ferret {
namespace {

using test::TempDir;

// Times in FileState are nanoseconds.
constexpr std::int64_t kSecond = 1'000'000'000;
// File times long before any read the tests make.
constexpr std::int64_t kPast = 1'600'000'000 * kSecond;

// The state of entry n: device 7, inode 1000+n, size 10+n, mtime kPast+n and ctime 5 ns later.
// Each n gives its own inode and size, so the states of different entries never match each other.
FileState Old(std::uint64_t n)
{
    return {7, 1000 + n, 10 + n, kPast + static_cast<std::int64_t>(n),
            kPast + static_cast<std::int64_t>(n) + 5};
}

// text is the part after "://", and scheme may be empty; containers and encoding default to none.
UrlOccurrence Occ(std::string text, std::string scheme, std::uint64_t offset, std::uint64_t line,
                  std::vector<ContainerStep> containers = {}, std::string encoding = "")
{
    return {std::move(text),       std::move(scheme),  offset, line,
            std::move(containers), std::move(encoding)};
}

// Renders every field a lookup must bring back into one string, so a mismatch shows up as a
// readable diff. Unreadable files show their errno, and a container step with no member shows only
// its kind.
std::string Show(const IndexedFile& f)
{
    std::string out = f.readable ? "readable" : "unreadable errno " + std::to_string(f.error);
    for (const UrlOccurrence& o : f.occurrences) {
        out += "\n  [" + o.scheme + "://" + o.text + "] @" + std::to_string(o.offset) + " line " +
               std::to_string(o.line) + " " + o.encoding;
        for (const ContainerStep& s : o.containers)
            out += " <" + s.kind + (s.member ? ":" + *s.member : std::string()) + ">";
    }
    return out;
}

// The entries of the round trip: everything a read can find.
struct Entry
{
    const char* name;
    std::string path;
    IndexedFile file;
};
// Six entries cover the edge cases: no occurrences, unreadable with and without an errno, high and
// NUL bytes in paths and texts, an empty text, and repeats that differ only in offset or in the
// case of the scheme. They also cover container steps with no member or an empty one, offsets that
// go back, and one offset above 2^63. Tests rely on the order: entries 3, 4 and 5 hold
// occurrences.
std::vector<Entry> Entries()
{
    const std::vector<ContainerStep> zip = {{"zip", "word/document.xml"}};
    const std::vector<ContainerStep> nested = {
        {"gzip", std::nullopt}, {"tar", "a/b\xff.html"}, {"zip", ""}};
    return {
        {"holds nothing", "/r/empty.txt", {}},
        {"unreadable with errno", "/r/secret", {false, EACCES, {}}},
        {"unreadable, errno unknown", "/r/io", {false, 0, {}}},
        {"one URL", "/r/one.html", {true, 0, {Occ("example.org/", "http", 0, 1)}}},
        {"texts of any bytes, repeated",
         "/r/bytes\xfe\xff.bin",
         {true,
          0,
          {Occ("ex\xff\xfe.org/\x01", "http", 10, 1), Occ(std::string("a\0b", 3), "", 300, 4),
           Occ("ex\xff\xfe.org/\x01", "http", 900, 9), Occ("", "", 901, 9),
           Occ("ex\xff\xfe.org/\x01", "HTTPS", 950, 9)}}},
        {"containers and encodings, offsets going back",
         "/r/deep.docx",
         {true,
          0,
          {Occ("a.org/", "http", 5000, 70), Occ("b.org/", "ftp", 12, 1, zip),
           Occ("b.org/", "ftp", 13, 1, nested, "utf-16le"),
           Occ("c.org/", "", (1ull << 63) + 5, 1ull << 40, nested, "utf-16be"),
           Occ("d.org/", "http", 0, 1)}}},
    };
}

// Show covers every field. The texts are compared one by one as well, so a failure names the
// occurrence index. A missing result stops the helper at once.
void ExpectSame(const IndexedFile& want, const std::optional<IndexedFile>& got,
                const std::string& what)
{
    ASSERT_TRUE(got.has_value()) << what << ": not found";
    EXPECT_EQ(Show(*got), Show(want)) << what;
    ASSERT_EQ(got->occurrences.size(), want.occurrences.size()) << what;
    for (std::size_t i = 0; i < want.occurrences.size(); ++i)
        EXPECT_EQ(got->occurrences[i].text, want.occurrences[i].text) << what << " #" << i;
}

// Both a null index and any problem text fail the test.
std::unique_ptr<FileIndex> OpenOk(const std::string& path, FileIndex::Options options = {})
{
    std::string problem;
    auto index = FileIndex::Open(path, problem, std::move(options));
    EXPECT_TRUE(index) << problem;
    EXPECT_EQ(problem, "");
    return index;
}

// The key of a plain read with default options. A raw read ignores limits, so other limits give
// this same key.
const std::string kRaw = ReaderKey(ReadOptions{});

// Stores `entries` under root "/r" in one scan, read a minute after their files' times.
void StoreAll(FileIndex& index, const std::vector<Entry>& entries, const std::string& key = kRaw)
{
    index.BeginScan("/r", key);
    for (std::size_t i = 0; i < entries.size(); ++i)
        index.Store(entries[i].path, Old(i), Old(i), kPast + 60 * kSecond, entries[i].file);
    index.EndScan();
}

// Opens the database file with SQLite itself, bypassing FileIndex, to change its contents. Any
// error text from exec is shown together with the statement.
void Sql(const std::string& db, const std::string& sql)
{
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << " in " << sql;
    sqlite3_free(error);
    sqlite3_close(raw);
}

TEST(FileIndexRoundTrip, EveryEntryComesBackExactlyAfterReopening)
{
    TempDir dir;
    // The cache folders do not exist yet, so Open has to create them.
    const std::string db = dir.file("cache/ferret/index.sqlite");
    const auto entries = Entries();
    StoreAll(*OpenOk(db), entries);

    struct stat st
    {
    };
    ASSERT_EQ(::stat(db.c_str(), &st), 0);
    // The index file may be read and written by its owner only, and the folder Open made is
    // private to its owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.file("cache/ferret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A fresh handle, so entries must come from the file and not from anything the first handle
    // kept.
    auto index = OpenOk(db);
    index->BeginScan("/r", kRaw);
    // Readers on several threads at once, as a scan's pool asks.
    std::vector<std::thread> threads;
    // Four threads look up every entry at once, through one handle inside one scan.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (std::size_t i = 0; i < entries.size(); ++i)
                ExpectSame(entries[i].file, index->Find(entries[i].path, Old(i)), entries[i].name);
        });
    for (std::thread& t : threads) t.join();
    // A path that was never stored is not found, and lookups alone report no problem.
    EXPECT_FALSE(index->Find("/r/never-stored", Old(0)));
    EXPECT_EQ(index->Describe().entries, entries.size());
    EXPECT_EQ(index->Problem(), "");
}

TEST(FileIndexLookup, AnyChangeOfStateOrReaderIsNotFound)
{
    TempDir dir;
    auto index = OpenOk(dir.file("index.sqlite"));
    const IndexedFile file{true, 0, {Occ("example.org/", "http", 3, 1)}};
    StoreAll(*index, {{"file", "/r/f", file}});

    struct Case
    {
        const char* what;
        FileState state;
        std::string key;
        bool found;
    };
    // Copies Old(0) and applies one change, so each case differs from the stored state in a single
    // field.
    const auto changed = [](auto change) {
        FileState s = Old(0);
        change(s);
        return s;
    };
    // A deep reader with default limits and one with depth 4 each need a key of their own.
    ReadOptions deep{true, {}};
    ReadOptions deeper = deep;
    deeper.limits.depth = 4;
    const Case cases[] = {
        {"the same", Old(0), kRaw, true},
        {"device", changed([](FileState& s) { ++s.device; }), kRaw, false},
        {"inode", changed([](FileState& s) { ++s.inode; }), kRaw, false},
        {"size", changed([](FileState& s) { --s.size; }), kRaw, false},
        {"mtime by 1 ns", changed([](FileState& s) { ++s.mtimeNs; }), kRaw, false},
        {"ctime by 1 ns", changed([](FileState& s) { --s.ctimeNs; }), kRaw, false},
        {"deep reader", Old(0), ReaderKey(deep), false},
        {"deep reader, other limits", Old(0), ReaderKey(deeper), false},
    };
    for (const Case& c : cases) {
        // Each lookup runs in its own scan with that case's reader key. EndScan(false) ends the
        // scan as stopped, which ages nothing, so earlier cases cannot drop the entry.
        index->BeginScan("/r", c.key);
        EXPECT_EQ(index->Find("/r/f", c.state).has_value(), c.found) << c.what;
        index->EndScan(false);
    }
}

TEST(FileIndexLookup, ReaderKeysDifferForEveryChoiceOfReader)
{
    std::vector<std::pair<const char*, ReadOptions>> options = {{"raw", {}}, {"deep", {true, {}}}};
    const auto deepWith = [](auto change) {
        ReadOptions o{true, {}};
        change(o.limits);
        return o;
    };
    options.emplace_back("memberBytes", deepWith([](DeepLimits& l) { ++l.memberBytes; }));
    options.emplace_back("fileBytes", deepWith([](DeepLimits& l) { ++l.fileBytes; }));
    options.emplace_back("members", deepWith([](DeepLimits& l) { ++l.members; }));
    options.emplace_back("depth", deepWith([](DeepLimits& l) { ++l.depth; }));
    options.emplace_back("decoderBytes", deepWith([](DeepLimits& l) { ++l.decoderBytes; }));
    // Every pair among raw, deep, and deep with one limit raised by one must give distinct keys.
    for (std::size_t i = 0; i < options.size(); ++i)
        for (std::size_t j = i + 1; j < options.size(); ++j)
            EXPECT_NE(ReaderKey(options[i].second), ReaderKey(options[j].second))
                << options[i].first << " vs " << options[j].first;
    // Limits do not matter to a raw read.
    EXPECT_EQ(ReaderKey(ReadOptions{false, {1, 2, 3, 4, 5}}), kRaw);
}

// A file changed within the same tick as its read may look unchanged later: such entries are
// not kept, and a file changed while it was read is not stored at all.
TEST(FileIndexStore, RacyOrChangedWhileReadIsNotUsed)
{
    struct Case
    {
        const char* what;
        // Positive values put the time before the read began, negative ones after it.
        std::int64_t mtimeBeforeRead, ctimeBeforeRead; // how long before the read began
        bool changedWhileRead;
        bool found;
    };
    // The limit is strict: times 2 s + 1 ns before the read are trusted, but exactly 2 s is not. A
    // ctime only 1 ns before the read is enough to distrust an entry even when its mtime is old.
    const Case cases[] = {
        {"times long before the read", 60 * kSecond, 60 * kSecond, false, true},
        {"times just over 2 s before", 2 * kSecond + 1, 2 * kSecond + 1, false, true},
        {"modified 2 s before", 2 * kSecond, 60 * kSecond, false, false},
        {"modified in the same second", 300'000'000, 60 * kSecond, false, false},
        {"changed (ctime) in the same second", 60 * kSecond, 1, false, false},
        {"modified after the read began", -kSecond, -kSecond, false, false},
        {"changed while read", 60 * kSecond, 60 * kSecond, true, false},
    };
    TempDir dir;
    auto index = OpenOk(dir.file("index.sqlite"));
    const IndexedFile file{true, 0, {Occ("example.org/", "http", 0, 1)}};
    // One read time serves all cases, and each state is placed relative to it.
    const std::int64_t readAt = IndexClockNs();
    for (const Case& c : cases) {
        const FileState before{1, 2, 3, readAt - c.mtimeBeforeRead, readAt - c.ctimeBeforeRead};
        index->BeginScan("/r", kRaw);
        FileState after = before;
        // A size that differs between the states taken before and after the read stands for a file
        // changed while it was read.
        if (c.changedWhileRead) after.size += 1;
        index->Store("/r/f", before, after, readAt, file);
        index->EndScan();
        index->BeginScan("/r", kRaw);
        EXPECT_EQ(index->Find("/r/f", before).has_value(), c.found) << c.what;
        // When the file changed during the read, the state after the read must not find the entry
        // either.
        EXPECT_FALSE(index->Find("/r/f", after).has_value() && c.changedWhileRead) << c.what;
        index->EndScan(false);
        // Drops what this case stored, so the next case starts from an empty index.
        index->Forget("/r");
    }

    // The stored time is of the read, not of the lookup: a racy entry stays untrusted later.
    const FileState racy{1, 2, 3, readAt - kSecond, readAt - kSecond};
    index->BeginScan("/r", kRaw);
    index->Store("/r/g", racy, racy, readAt, file);
    index->EndScan();
    index->BeginScan("/r", kRaw);
    EXPECT_FALSE(index->Find("/r/g", racy));
    index->EndScan();
}

// A scan of one root ages and drops only the entries at and below it; Forget drops the same.
TEST(FileIndexScans, OtherRootsAreUntouched)
{
    TempDir dir;
    FileIndex::Options options;
    // Entries go once two finished scans of their root have passed without them.
    options.keepScans = 2;
    auto index = OpenOk(dir.file("index.sqlite"), options);
    const std::vector<std::string> inside = {"/data/a", "/data/sub/b", "/data"};
    // These paths share a string prefix with /data, or like /dat are a prefix of it, but none is
    // at or below /data.
    const std::vector<std::string> outside = {"/data-old/c", "/data0", "/database", "/dat", "/x/d"};
    const IndexedFile file{true, 0, {Occ("example.org/", "http", 0, 1)}};
    std::size_t n = 0;
    // Each path is stored in a scan rooted at the path itself, with state Old(n), where n counts
    // all paths in order.
    for (const auto* paths : {&inside, &outside}) {
        for (const std::string& path : *paths) {
            index->BeginScan(path, kRaw);
            index->Store(path, Old(n), Old(n), kPast + 60 * kSecond, file);
            index->EndScan();
            ++n;
        }
    }
    // Looks an entry up in a stopped scan of root, so the check itself ages nothing.
    const auto found = [&](const std::string& root, const std::string& path, std::size_t i) {
        index->BeginScan(root, kRaw);
        const bool got = index->Find(path, Old(i)).has_value();
        index->EndScan(false);
        return got;
    };
    // Two scans of /data that see nothing.
    for (int scan = 0; scan < 2; ++scan) {
        // Both scans finish and see nothing, so with keepScans 2 every entry at or below /data
        // goes, /data itself included.
        index->BeginScan("/data", kRaw);
        index->EndScan();
    }
    for (std::size_t i = 0; i < inside.size(); ++i)
        EXPECT_FALSE(found("/data", inside[i], i)) << inside[i];
    for (std::size_t i = 0; i < outside.size(); ++i)
        EXPECT_TRUE(found("/", outside[i], inside.size() + i)) << outside[i];

    // Forgetting /x drops /x/d, the last one stored (n-1), and keeps /dat (n-2), whose path merely
    // shares letters.
    ASSERT_TRUE(index->Forget("/x"));
    EXPECT_FALSE(found("/", "/x/d", n - 1));
    EXPECT_TRUE(found("/", "/dat", n - 2));
    // Clear empties the whole index, every root included.
    ASSERT_TRUE(index->Clear());
    EXPECT_EQ(index->Describe().entries, 0u);
}

TEST(FileIndexBounds, EntriesGoAfterTheLastScansWithoutThem)
{
    TempDir dir;
    FileIndex::Options options;
    options.keepScans = 3;
    auto index = OpenOk(dir.file("index.sqlite"), options);
    const IndexedFile file{true, 0, {Occ("example.org/", "http", 0, 1)}};
    // Stored by stopped scans, which age nothing.
    const auto store = [&](const std::string& path, std::size_t n, const std::string& key) {
        index->BeginScan("/r", key);
        index->Store(path, Old(n), Old(n), kPast + 60 * kSecond, file);
        index->EndScan(false);
    };
    store("/r/seen", 0, kRaw);
    store("/r/gone", 1, kRaw);
    // The deep key differs from kRaw, so raw scans never look this entry up.
    const std::string deep = ReaderKey(ReadOptions{true, {}});
    store("/r/read-deep", 2, deep);
    // A scan of /r that looks up only /r/seen; it returns the entry count after the scan ends,
    // whether finished or stopped.
    const auto scanSeeing = [&](bool finished) {
        index->BeginScan("/r", kRaw);
        EXPECT_TRUE(index->Find("/r/seen", Old(0)));
        index->EndScan(finished);
        return index->Describe().entries;
    };
    // Five stopped scans keep all three entries.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(scanSeeing(false), 3u) << "a stopped scan ages nothing";
    // /r/gone (not looked up) and the deep entry (of another reader) go with the third finished
    // scan without them.
    EXPECT_EQ(scanSeeing(true), 3u);
    EXPECT_EQ(scanSeeing(true), 3u);
    // /r/gone and the deep entry were last seen before the first finished scan. The third finished
    // scan without them drops them, leaving only /r/seen, which every scan looks up.
    EXPECT_EQ(scanSeeing(true), 1u);
    EXPECT_EQ(scanSeeing(true), 1u);
}

TEST(FileIndexBounds, PastTheSizeCapTheOldestEntriesGo)
{
    TempDir dir;
    FileIndex::Options options;
    // The cap is 256 KB, that is 262144 bytes.
    options.sizeCap = 256 << 10;
    const std::string db = dir.file("index.sqlite");
    auto index = OpenOk(db, options);
    // Ten scans of 40 files of 2 KB of URL text each: 800 KB in all, the last ones kept.
    const auto fileOf = [](int scan, int i) {
        IndexedFile f;
        for (int u = 0; u < 20; ++u)
            f.occurrences.push_back(Occ("host" + std::to_string(scan * 1000 + i) + ".example/" +
                                            std::string(80, 'a' + u),
                                        "http", static_cast<std::uint64_t>(u) * 100, 1));
        return f;
    };
    // Each scan has its own root, so no later scan ages the entries of earlier ones; only the size
    // cap makes room.
    for (int scan = 0; scan < 10; ++scan) {
        index->BeginScan("/r" + std::to_string(scan), kRaw);
        for (int i = 0; i < 40; ++i)
            index->Store("/r" + std::to_string(scan) + "/f" + std::to_string(i), Old(i), Old(i),
                         kPast + (60 + scan) * kSecond, fileOf(scan, i));
        index->EndScan();
    }
    // The database may pass the cap by up to 64 KB.
    EXPECT_LE(index->Describe().bytes, options.sizeCap + (64 << 10));
    const auto found = [&](int scan, int i) {
        index->BeginScan("/r" + std::to_string(scan), kRaw);
        auto got = index->Find("/r" + std::to_string(scan) + "/f" + std::to_string(i), Old(i));
        index->EndScan(false);
        return got;
    };
    // The first entry of the first scan is gone, while the last entry of the last scan comes back
    // whole.
    EXPECT_FALSE(found(0, 0));
    ExpectSame(fileOf(9, 39), found(9, 39), "newest entry");
    // Dropping entries for size is not reported as a problem.
    EXPECT_EQ(index->Problem(), "");
}

TEST(FileIndexBlob, DamagedOrMisplacedBytesNeverDecode)
{
    // Entry 5 is the richest one: it has containers, encodings and large offsets.
    const std::vector<UrlOccurrence> occurrences = Entries()[5].file.occurrences;
    // The bytes are bound to 42, so decoding them under any other binding must fail.
    const std::string bytes = EncodeOccurrences(occurrences, 42);
    std::vector<UrlOccurrence> out;
    ASSERT_TRUE(DecodeOccurrences(bytes, 42, out));
    EXPECT_EQ(out.size(), occurrences.size());
    EXPECT_FALSE(DecodeOccurrences(bytes, 43, out)) << "another entry's binding";
    // A failed decode leaves out empty rather than holding the earlier result.
    EXPECT_TRUE(out.empty());
    // Every proper prefix of the bytes is refused, the empty one included.
    for (std::size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(DecodeOccurrences(std::string_view(bytes).substr(0, n), 42, out))
            << "cut to " << n;
    // Flipping a single bit (0x10) at any one position is refused.
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        EXPECT_FALSE(DecodeOccurrences(damaged, 42, out)) << "byte " << at << " changed";
    }
}

// A scan that takes what the index holds for each file and reads the others lists, round after
// round of changes to real files (appended, rewritten with the same size and time, deleted,
// renamed over another, touched, added), exactly what reading every file lists.
TEST(FileIndexRescan, RandomChangesNeverGiveAStaleAnswer)
{
    TempDir dir;
    const std::string root = dir.file("tree");
    // A fixed seed makes the sequence of changes repeat from run to run.
    std::mt19937 random(24);
    const auto content = [&] {
        std::string text;
        // Each file gets one to six lines, each with a URL to one of 50 hosts, so texts repeat
        // across files.
        for (int i = 0, n = 1 + static_cast<int>(random() % 6); i < n; ++i)
            text += "see http://host" + std::to_string(random() % 50) + ".example/" +
                    std::to_string(random() % 1000) + " and filler\n";
        return text;
    };
    for (int i = 0; i < 40; ++i) test::WriteFile(root + "/f" + std::to_string(i), content());
    // Files untouched for more than 2 s are trusted from the index.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));

    const FileReader reader;
    // Reads a file in full with a default FileReader and packs the result as the index stores it.
    // Every answer is checked against this read.
    const auto read = [&](const std::string& path) {
        IndexedFile file;
        const VisitResult result =
            reader.Visit(path, "", [&](const UrlOccurrence& o) { file.occurrences.push_back(o); });
        file.readable = result.readable;
        file.error = result.error;
        return file;
    };
    const auto stateOf = [](const std::string& path) {
        struct stat st
        {
        };
        ::stat(path.c_str(), &st);
        return StateOf(st);
    };
    auto index = OpenOk(dir.file("index.sqlite"));
    int fromIndex = 0;
    // Round 0 makes no changes, so the first scan reads and stores every file. Each later round
    // makes up to four changes before it scans.
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        for (int change = 0; change < 4 && round > 0; ++change) {
            // names is listed before the changes, so a chosen path may already be gone; such a
            // pick is skipped.
            const std::string path = root + "/" + names[random() % names.size()];
            if (!std::filesystem::exists(path)) continue;
            struct stat st
            {
            };
            ::stat(path.c_str(), &st);
            switch (random() % 6) {
            case 0: // appended
                test::WriteFile(path, test::ReadFile(path) + "http://appended.example/\n");
                break;
            case 1: { // rewritten in place: same size, times put back
                std::string text = test::ReadFile(path);
                if (const auto at = text.find("host"); at != std::string::npos) text[at] = 'H';
                test::WriteFile(path, text);
                // Same size and the old mtime again. Setting the times is itself a change of
                // status, so only ctime moves, and the index must miss on ctime alone.
                const timespec times[2] = {st.st_atim, st.st_mtim};
                ::utimensat(AT_FDCWD, path.c_str(), times, 0);
                break;
            }
            case 2:
                std::filesystem::remove(path);
                break;
            case 3: // another renamed over it
                // The path now holds another file's content and inode.
                std::filesystem::rename(root + "/" + names[random() % names.size()], path);
                break;
            case 4:
                ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
                break;
            default:
                // Adds a file whose name comes from the round and the change, so each name is new.
                test::WriteFile(root + "/new" + std::to_string(round * 10 + change), content());
            }
        }
        index->BeginScan(root, kRaw);
        for (const auto& entry : std::filesystem::directory_iterator(root)) {
            const std::string path = entry.path().string();
            const FileState before = stateOf(path);
            // A hit is used as the answer without reading the file.
            std::optional<IndexedFile> got = index->Find(path, before);
            if (got) {
                ++fromIndex;
            } else {
                // The read time is taken before the read, and the state both before and after it,
                // which is what Store needs to tell a racy or changing file.
                const std::int64_t began = IndexClockNs();
                got = read(path);
                index->Store(path, before, stateOf(path), began, *got);
            }
            // Whether it came from the index or from a read, the answer must equal a fresh read.
            EXPECT_EQ(Show(*got), Show(read(path))) << path << " in round " << round;
        }
        index->EndScan();
    }
    // Files left alone across rounds must have been served from the index at least once.
    EXPECT_GT(fromIndex, 0) << "the index was never used";
    EXPECT_EQ(index->Problem(), "");
}

// Bytes of an entry that were damaged, or handed to another entry, are never decoded into
// occurrences: the entry is not found, the others still are.
TEST(FileIndexLookup, DamagedOrMisplacedOccurrencesAreNotFound)
{
    TempDir dir;
    const std::string db = dir.file("index.sqlite");
    const auto entries = Entries();
    // Stores all six entries and closes the handle before the database is edited.
    StoreAll(*OpenOk(db), entries);
    // Entries 3, 4 and 5 hold occurrences: 3 gets damaged bytes, 4 and 5 each other's.
    // (Without the trigger that drops a replaced blob: both are to stay, in the wrong places.)
    Sql(db,
        "DROP TRIGGER files_replaced;"
        "UPDATE blobs SET data = zeroblob(1) || substr(data, 2) WHERE id = (SELECT blob FROM "
        "files WHERE CAST(name AS TEXT) = 'one.html');"
        "CREATE TEMP TABLE ids AS SELECT (SELECT blob FROM files WHERE CAST(name AS TEXT) = "
        "'deep.docx') AS deep, (SELECT blob FROM files WHERE CAST(name AS TEXT) LIKE 'bytes%') "
        "AS bytes;"
        "UPDATE files SET blob = (SELECT bytes FROM ids) WHERE CAST(name AS TEXT) = 'deep.docx';"
        "UPDATE files SET blob = (SELECT deep FROM ids) WHERE CAST(name AS TEXT) LIKE 'bytes%';");
    // Reopened after the edits. Entries 0 to 2 still come back whole. Entry 3 has a damaged first
    // byte, and 4 and 5 hold blobs bound to each other, so none of the three is found.
    auto index = OpenOk(db);
    index->BeginScan("/r", kRaw);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto got = index->Find(entries[i].path, Old(i));
        if (i >= 3)
            EXPECT_FALSE(got) << entries[i].name << ": " << (got ? Show(*got) : "");
        else
            ExpectSame(entries[i].file, got, entries[i].name);
    }
    index->EndScan();
    // A damaged entry is simply not found; it is not reported as a problem.
    EXPECT_EQ(index->Problem(), "");
}

// ---- Faults ----

struct Outcome
{
    std::string openProblem;       // Open's problem when it gave no index
    std::vector<std::string> told; // what onProblem was told
    bool foundRight = true;        // every Find answered nothing or the stored entry
    bool storedNew = false;        // an entry stored after opening was found again
};

// Opens the index at `db`, looks up the entry StoreAll made of Entries()[3], stores a new entry
// and looks it up: what a scan does, whatever the state of the file.
Outcome UseIndex(const std::string& db, FileIndex::Options options = {})
{
    // The callback holds the list through a shared pointer, so the list lives as long as any copy
    // of the callback.
    Outcome outcome;
    auto told = std::make_shared<std::vector<std::string>>();
    options.onProblem = [told](const std::string& p) { told->push_back(p); };
    options.busyMilliseconds = 200;
    auto index = FileIndex::Open(db, outcome.openProblem, options);
    if (!index) return outcome;
    const Entry entry = Entries()[3];
    // URL texts of 3000 bytes make each stored entry large, so the page limit of the full-disk
    // case is soon reached.
    const IndexedFile big{true, 0, {Occ(std::string(3000, 'x'), "http", 0, 1)}};
    // Each of the three rounds looks up entry 3's state and then stores 50 new entries under /r,
    // the first one holding entry 3's file.
    for (int round = 0; round < 3; ++round) {
        index->BeginScan("/r", kRaw);
        if (auto got = index->Find(entry.path, Old(3)))
            outcome.foundRight = outcome.foundRight && Show(*got) == Show(entry.file);
        for (int i = 0; i < 50; ++i)
            index->Store("/r/new" + std::to_string(i), Old(100 + i), Old(100 + i),
                         kPast + 60 * kSecond, i == 0 ? entry.file : big);
        index->EndScan();
    }
    index->BeginScan("/r", kRaw);
    // /r/new0 holds entry 3's file, so a hit must show exactly that file.
    if (auto got = index->Find("/r/new0", Old(100))) {
        outcome.storedNew = true;
        outcome.foundRight = outcome.foundRight && Show(*got) == Show(entry.file);
    }
    index->EndScan();
    outcome.told = *told;
    // Problem() must return the first message that was reported.
    if (!outcome.told.empty()) {
        EXPECT_EQ(index->Problem(), outcome.told.front());
    }
    return outcome;
}

// Runs `body` in a child process, `asNobody` as the user nobody when this one is root (so that
// file permissions hold), and returns what it wrote to the pipe it is handed.
std::string InChild(const std::function<std::string()>& body, bool asNobody)
{
    // EXPECT failures in the child never reach this process, so results come back as text through
    // a pipe.
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // As root, drops the extra groups, then the group ids, then the user ids. Groups go first
        // because giving up the user id first would forbid changing them. Any failure ends the
        // child with status 3.
        if (asNobody && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
             ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(3);
        const std::string out = body();
        // _exit ends the child at once, without running test teardown or destructors in its copy
        // of the process.
        [[maybe_unused]] const auto n = ::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    // Reads until the child's end closes when it exits.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return out;
}

// An outcome as lines, to come back from a child process, and read again.
std::string Lines(const Outcome& o)
{
    // Four lines: Open's problem, how many messages were told, the first of them, and two flag
    // characters. Only the first message travels, and FromLines repeats it count times. For
    // example, no open problem, one message "m", found right and stored new gives "\n1\nm\n11".
    std::string out = o.openProblem + "\n" + std::to_string(o.told.size()) + "\n" +
                      (o.told.empty() ? std::string() : o.told.front()) + "\n" +
                      (o.foundRight ? "1" : "0") + (o.storedNew ? "1" : "0");
    return out;
}
Outcome FromLines(const std::string& text)
{
    std::vector<std::string> lines(1);
    for (const char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(c);
    }
    Outcome o;
    // Any other shape, such as a message holding a newline or a child that wrote nothing, becomes
    // an open problem with foundRight false. The test then fails with the text shown.
    if (lines.size() != 4 || lines[3].size() != 2) {
        o.openProblem = "unreadable answer: " + text;
        o.foundRight = false;
        return o;
    }
    o.openProblem = lines[0];
    o.told.assign(std::stoul(lines[1]), lines[2]);
    o.foundRight = lines[3][0] == '1';
    o.storedNew = lines[3][1] == '1';
    return o;
}

std::string Describe(const Outcome& o)
{
    std::string out = "open: " + o.openProblem + "; told " + std::to_string(o.told.size()) + ":";
    for (const std::string& t : o.told) out += " [" + t + "]";
    return out + "; found right: " + (o.foundRight ? "yes" : "no") +
           "; stored new: " + (o.storedNew ? "yes" : "no");
}

TEST(FileIndexFaults, EachIsToldOnceAndNeverGivesAWrongAnswer)
{
    struct Case
    {
        const char* what;
        std::function<void(const std::string& db)> setUp;
        bool refused;     // told once, by Open or later; else the index works (made anew)
        const char* says; // what the message holds
        bool asNobody = false;
    };
    // Declared outside the cases so the lock taken in set-up lasts until the child has run; it is
    // released after each case.
    sqlite3* holder = nullptr;
    const Case cases[] = {
        {"garbage bytes",
         [](const std::string& db) { test::WriteFile(db, std::string(65536, '\x5a')); }, true,
         "damaged"},
        {"pages damaged behind a sound header",
         [](const std::string& db) {
             // Keeps the first 4096 bytes and overwrites every later byte with a pattern made from
             // its position. The file must exceed 8192 bytes so that some pages lie past the
             // header.
             StoreAll(*OpenOk(db), Entries());
             std::string bytes = test::ReadFile(db);
             ASSERT_GT(bytes.size(), 8192u);
             for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
             test::WriteFile(db, bytes);
         },
         true, "damaged"},
        {"locked by another writer",
         [&](const std::string& db) {
             StoreAll(*OpenOk(db), Entries());
             ASSERT_EQ(sqlite3_open(db.c_str(), &holder), SQLITE_OK);
             // BEGIN IMMEDIATE takes the write lock and holds it until the ROLLBACK after the
             // child has run.
             ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
                       SQLITE_OK);
         },
         true, "locked"},
        {"a read-only folder and file",
         [](const std::string& db) {
             // The child runs as nobody, so these modes hold even when the test itself runs as
             // root.
             StoreAll(*OpenOk(db), Entries());
             ::chmod(db.c_str(), 0444);
             ::chmod(std::filesystem::path(db).parent_path().c_str(), 0555);
         },
         true, "not used", true},
        {"a full disk", [](const std::string& db) { StoreAll(*OpenOk(db), Entries()); }, true,
         "full"},
        {"a schema of a later version",
         [](const std::string& db) {
             // A database with an unrelated files table, extra objects and user_version 99. The
             // index must start anew here, not refuse.
             std::filesystem::create_directories(std::filesystem::path(db).parent_path());
             Sql(db, "CREATE TABLE files(x TEXT, y BLOB); CREATE TABLE later(z); "
                     "CREATE VIEW v AS SELECT 1; CREATE TRIGGER t AFTER INSERT ON later BEGIN "
                     "SELECT 1; END; INSERT INTO files VALUES('/r/one.html', x'00'); "
                     "PRAGMA user_version=99;");
         },
         false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755); // for the child that runs as nobody
        const std::string db = dir.file("cache/index.sqlite");
        c.setUp(db);
        FileIndex::Options options;
        // The full-disk case is made by capping the database at 12 pages.
        if (std::string(c.says) == "full") options.maxPages = 12;
        // Through a child process, for the permissions of another user to hold.
        const Outcome o =
            FromLines(InChild([&] { return Lines(UseIndex(db, options)); }, c.asNobody));
        // Releases the writer's lock once the child has finished.
        if (holder) {
            sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
            holder = nullptr;
        }
        ::chmod(std::filesystem::path(db).parent_path().c_str(), 0700);
        const std::string seen = Describe(o);
        // In every case each lookup gave either nothing or the stored entry.
        EXPECT_TRUE(o.foundRight) << seen;
        if (!c.refused) {
            EXPECT_EQ(o.openProblem, "") << seen;
            EXPECT_TRUE(o.told.empty()) << seen;
            EXPECT_TRUE(o.storedNew) << seen;
            continue;
        }
        // A refused index stores nothing that can be found later.
        EXPECT_FALSE(o.storedNew) << seen;
        // Told once: by Open, or by the first fault met after it.
        const std::string message = o.openProblem.empty() && o.told.size() == 1 ? o.told[0]
                                    : o.told.empty()                            ? o.openProblem
                                                                                : "";
        // Exactly one message is required: either Open's with nothing told afterwards, or one told
        // after a clean Open. Both at once, or more than one, leave message empty and fail.
        EXPECT_NE(message, "") << seen;
        EXPECT_NE(message.find(c.says), std::string::npos) << seen;
        // The user empties it (the Options dialog's button) and the index works again.
        std::string problem;
        // Remove deletes the database, and a fresh UseIndex then creates and uses a new one.
        EXPECT_TRUE(FileIndex::Remove(db, problem)) << problem;
        EXPECT_TRUE(UseIndex(db).storedNew);
    }
}

// A process killed while it writes leaves an index that opens and holds what was committed.
TEST(FileIndexFaults, KilledWhileWritingLeavesAUsableIndex)
{
    TempDir dir;
    const std::string db = dir.file("index.sqlite");
    const auto entries = Entries();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string problem;
        FileIndex::Options options;
        // Small, quick batches, so several of them are committed before the kill.
        options.batchEntries = 50;
        options.batchMilliseconds = 5;
        auto index = FileIndex::Open(db, problem, options);
        if (!index) ::_exit(2);
        StoreAll(*index, entries);
        // Signals the parent only after StoreAll's scan has ended, so the six entries are
        // committed by then.
        if (::write(fds[1], "x", 1) != 1) ::_exit(3);
        index->BeginScan("/r", kRaw);
        // Stores forever inside a scan that never ends, so only the kill stops it.
        for (std::uint64_t i = 0;; ++i)
            index->Store("/r/more" + std::to_string(i), Old(i), Old(i), kPast + 60 * kSecond,
                         entries[i % entries.size()].file);
    }
    ::close(fds[1]);
    char ready = 0;
    ASSERT_EQ(::read(fds[0], &ready, 1), 1);
    ::close(fds[0]);
    // Killed once batches of the loop are being written (or after half a minute).
    for (int wait = 0; wait < 1500; ++wait) {
        sqlite3* raw = nullptr;
        sqlite3_stmt* count = nullptr;
        std::int64_t rows = 0;
        // Polls a read-only count every 20 ms, up to 1500 times or 30 s, until more than 100 rows
        // past the six are committed.
        if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(raw, "SELECT count(*) FROM files", -1, &count, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW)
            rows = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
        sqlite3_close(raw);
        if (rows > static_cast<std::int64_t>(entries.size()) + 100) break;
        ::usleep(20'000);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child must have died by the signal, not exited on its own.
    ASSERT_TRUE(WIFSIGNALED(status));

    auto index = OpenOk(db);
    index->BeginScan("/r", kRaw);
    for (std::size_t i = 0; i < entries.size(); ++i)
        ExpectSame(entries[i].file, index->Find(entries[i].path, Old(i)), entries[i].name);
    EXPECT_GT(index->Describe().entries, entries.size()) << "no batch was written in the loop";
    index->EndScan();
    EXPECT_EQ(index->Problem(), "");
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    // SQLite checks the structure of the whole file.
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(raw);
}

// The window and ferret-scan may use one index at once.
TEST(FileIndexShared, TwoUsersWriteAtOnce)
{
    TempDir dir;
    const std::string db = dir.file("index.sqlite");
    // Two handles on one file, each used by its own thread, scan different roots at the same time.
    auto first = OpenOk(db);
    auto second = OpenOk(db);
    const IndexedFile file{true, 0, {Occ("example.org/", "http", 0, 1)}};
    const auto scan = [&](FileIndex& index, const std::string& root) {
        index.BeginScan(root, kRaw);
        for (std::uint64_t i = 0; i < 3000; ++i)
            index.Store(root + "/f" + std::to_string(i), Old(i), Old(i), kPast + 60 * kSecond,
                        file);
        index.EndScan();
    };
    std::thread a([&] { scan(*first, "/a"); });
    std::thread b([&] { scan(*second, "/b"); });
    a.join();
    b.join();
    EXPECT_EQ(first->Problem(), "");
    EXPECT_EQ(second->Problem(), "");
    // Through one handle, both its own entries and the other handle's are found.
    second->BeginScan("/", kRaw);
    EXPECT_TRUE(second->Find("/a/f2999", Old(2999)));
    EXPECT_TRUE(second->Find("/b/f0", Old(0)));
    second->EndScan(false);
    // 6000 means 3000 from each handle, with none lost.
    EXPECT_EQ(second->Describe().entries, 6000u);
}

TEST(FileIndexPath, DefaultPathFollowsTheCacheFolder)
{
    struct Case
    {
        const char* xdg;
        const char* home;
        const char* path;
    };
    // An absolute XDG_CACHE_HOME is used, with a trailing slash dropped. A relative or empty one
    // gives way to HOME/.cache, and with neither variable set there is no path.
    const Case cases[] = {
        {"/c", "/h", "/c/ferret/index.sqlite"},
        {"/c/", "/h", "/c/ferret/index.sqlite"},
        {nullptr, "/h", "/h/.cache/ferret/index.sqlite"},
        {"relative", "/h", "/h/.cache/ferret/index.sqlite"},
        {"", "/h", "/h/.cache/ferret/index.sqlite"},
        {nullptr, nullptr, ""},
    };
    // Saves the environment so it can be put back after the cases.
    const std::string xdg = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const Case& c : cases) {
        if (c.xdg)
            ::setenv("XDG_CACHE_HOME", c.xdg, 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
        if (c.home)
            ::setenv("HOME", c.home, 1);
        else
            ::unsetenv("HOME");
        EXPECT_EQ(FileIndex::DefaultPath(), c.path)
            << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
    }
    if (xdg.empty())
        ::unsetenv("XDG_CACHE_HOME");
    else
        ::setenv("XDG_CACHE_HOME", xdg.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
}

} // namespace
} // namespace ferret
