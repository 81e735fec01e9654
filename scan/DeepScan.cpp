#include "scan/DeepScan.h"

#include "base/TextCompare.h"
#include "scan/UrlScan.h"
#include "scan/Utf16Scan.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace ferret {
namespace {

// The size of every piece read, raw or decompressed.
constexpr std::size_t kPiece = 64 * 1024;
// How much of a stream's start is looked at to tell what it is (a tar header's magic lies at
// 257; a PDF may have a few bytes before its header).
constexpr std::size_t kSniffBytes = 1024;

// The bytes of the file being read, at any offset: the file itself, or bytes in memory.
class RandomBytes
{
public:
    virtual ~RandomBytes() = default;
    virtual std::uint64_t Size() const = 0;
    // Bytes read at `offset`: >0, 0 at the end, -1 on an error.
    virtual long ReadAt(unsigned char* buf, std::size_t n, std::uint64_t offset) = 0;
};

class FileBytes : public RandomBytes
{
public:
    explicit FileBytes(ScannedFile& file) : file_(file) {}
    std::uint64_t Size() const override { return file_.size(); }
    long ReadAt(unsigned char* buf, std::size_t n, std::uint64_t offset) override
    {
        return file_.readAt(buf, n, offset);
    }

private:
    ScannedFile& file_;
};

class MemoryBytes : public RandomBytes
{
public:
    explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    long ReadAt(unsigned char* buf, std::size_t n, std::uint64_t offset) override
    {
        if (offset >= bytes_.size()) return 0;
        const std::size_t k = std::min<std::uint64_t>(n, bytes_.size() - offset);
        std::memcpy(buf, bytes_.data() + offset, k);
        return static_cast<long>(k);
    }

private:
    std::string_view bytes_;
};

// The state of one file's deep read: where texts go, whether the read is to end, the budgets.
class DeepRead
{
public:
    DeepRead(std::function<bool(std::string_view)> onText, const std::function<bool()>* between,
             const DeepLimits& limits)
        : onText_(std::move(onText)), between_(between), limits_(limits)
    {
    }
    const DeepLimits& Limits() const { return limits_; }
    // True once the texts are no longer wanted or the caller asked to stop.
    bool Ended() const { return stopped_ || interrupted_; }
    bool Stopped() const { return stopped_; }
    bool Interrupted() const { return interrupted_; }
    bool Text(std::string_view text)
    {
        if (!stopped_ && !onText_(text)) stopped_ = true;
        return !stopped_;
    }
    // Asked before a piece that is not the first: false ends the read.
    bool Tick()
    {
        if (!Ended() && between_ && !(*between_)()) interrupted_ = true;
        return !Ended();
    }
    // Decompressed bytes still allowed for the file.
    std::uint64_t FileRoom() const
    {
        return limits_.fileBytes > decompressed_ ? limits_.fileBytes - decompressed_ : 0;
    }
    void Decompressed(std::uint64_t n) { decompressed_ += n; }
    // Counts a member; false when the file has had its share.
    bool TakeMember() { return members_++ < limits_.members; }
    // A read of the file itself failed while its content was read: the file is unreadable, as
    // when its first read fails, not a file whose damaged content was passed over.
    void FileReadFailed() { fileReadFailed_ = true; }
    bool FileUnreadable() const { return fileReadFailed_; }

private:
    std::function<bool(std::string_view)> onText_;
    const std::function<bool()>* between_;
    DeepLimits limits_;
    bool stopped_ = false;
    bool interrupted_ = false;
    std::uint64_t decompressed_ = 0;
    std::uint32_t members_ = 0;
    bool fileReadFailed_ = false;
};

// Searches one stream handed over in pieces: its bytes as a file of the same content would be
// read (blocks of kUrlBlockSize at a stride of kUrlBlockStride), and its 16-bit texts.
class StreamSearch
{
public:
    explicit StreamSearch(DeepRead& deep)
        : deep_(deep), block_(std::make_unique_for_overwrite<unsigned char[]>(kUrlBlockSize)),
          utf16_([&deep](std::string_view t) { return deep.Text(t); })
    {
    }
    bool Feed(const unsigned char* p, std::size_t n)
    {
        if (deep_.Ended() || !utf16_.Feed(p, n)) return false;
        const auto onText = [this](std::string_view t) { return deep_.Text(t); };
        while (n > 0) {
            const std::size_t k = std::min(n, kUrlBlockSize - fill_);
            std::memcpy(block_.get() + fill_, p, k);
            fill_ += k;
            p += k;
            n -= k;
            if (fill_ < kUrlBlockSize) break;
            if (!SearchUrlBlock(block_.get(), fill_, true, onText)) return false;
            std::memmove(block_.get(), block_.get() + kUrlBlockStride,
                         kUrlBlockSize - kUrlBlockStride);
            fill_ = kUrlBlockSize - kUrlBlockStride;
        }
        return true;
    }
    bool Finish()
    {
        if (deep_.Ended()) return false;
        const auto onText = [this](std::string_view t) { return deep_.Text(t); };
        return SearchUrlBlock(block_.get(), fill_, false, onText) && utf16_.Finish();
    }

private:
    DeepRead& deep_;
    std::unique_ptr<unsigned char[]> block_;
    std::size_t fill_ = 0;
    Utf16UrlSearch utf16_;
};

enum class Kind
{
    Plain,
    Compressed, // gzip, bzip2, xz or zstd
    Zip,
    Tar,
    Pdf
};

Kind Sniff(const unsigned char* b, std::size_t n)
{
    const auto startsWith = [&](const char* magic, std::size_t len) {
        return n >= len && std::memcmp(b, magic, len) == 0;
    };
    if (startsWith("\x1f\x8b", 2)) return Kind::Compressed; // gzip
    if (startsWith("BZh", 3) && n > 3 && b[3] >= '1' && b[3] <= '9') return Kind::Compressed;
    if (startsWith("\xfd"
                   "7zXZ\0",
                   6))
        return Kind::Compressed;                                    // xz
    if (startsWith("\x28\xb5\x2f\xfd", 4)) return Kind::Compressed; // zstd
    if (startsWith("PK\x03\x04", 4) || startsWith("PK\x05\x06", 4)) return Kind::Zip;
    if (n >= 262 && std::memcmp(b + 257, "ustar", 5) == 0) return Kind::Tar;
    const std::string_view head(reinterpret_cast<const char*>(b), std::min(n, kSniffBytes));
    if (head.find("%PDF-") != std::string_view::npos) return Kind::Pdf;
    return Kind::Plain;
}

// A stream read forward: >0 bytes, 0 at its end, -1 on an error.
class Source
{
public:
    virtual ~Source() = default;
    virtual long Read(unsigned char* buf, std::size_t n) = 0;
};

void SearchStream(Source& src, int level, DeepRead& deep);

// Frees an archive reader.
struct ArchiveFree
{
    void operator()(archive* a) const { archive_read_free(a); }
};

// The data of the member an archive reader stands on, capped at `cap` bytes and by what the file
// may still decompress.
class MemberSource : public Source
{
public:
    MemberSource(archive* a, DeepRead& deep, std::uint64_t cap) : a_(a), deep_(deep), cap_(cap) {}
    long Read(unsigned char* buf, std::size_t n) override
    {
        if (deep_.Ended() || (read_ > 0 && !deep_.Tick())) return 0;
        const std::uint64_t room = std::min(cap_ - std::min(cap_, read_), deep_.FileRoom());
        if (room == 0) {
            capped_ = true;
            return 0;
        }
        const la_ssize_t got = archive_read_data(a_, buf, std::min<std::uint64_t>(n, room));
        if (got < 0) return -1;
        read_ += static_cast<std::uint64_t>(got);
        deep_.Decompressed(static_cast<std::uint64_t>(got));
        return static_cast<long>(got);
    }

    // Whether reading ended at a cap, before the member's end.
    bool Capped() const { return capped_; }

private:
    archive* a_;
    DeepRead& deep_;
    std::uint64_t cap_;
    std::uint64_t read_ = 0;
    bool capped_ = false;
};

// Reads the archive or compressed stream behind `a` (callbacks set, not yet opened) and searches
// each member, `level` being the level of the archive's own bytes.
void ReadArchive(archive* a, int level, DeepRead& deep)
{
    if (archive_read_open1(a) != ARCHIVE_OK) return;
    int steps = -1;
    bool raw = false, cheapSkip = false;
    while (!deep.Ended()) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF || r == ARCHIVE_FATAL) break;
        if (!deep.TakeMember()) break;
        if (r == ARCHIVE_RETRY) continue; // a damaged header; the reader looks for the next one
        if (steps < 0) {
            // Each compression the reader undid is a level, and so is an archive format.
            int filters = 0;
            for (int i = 0; i < archive_filter_count(a); ++i)
                if (archive_filter_code(a, i) != ARCHIVE_FILTER_NONE) ++filters;
            const int format = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
            raw = format == ARCHIVE_FORMAT_RAW;
            steps = std::max(1, filters + (raw ? 0 : 1));
            // Whether passing over the rest of a member costs no decompression that escapes the
            // caps: a plain archive read from the file seeks, and a tar read from a stream
            // reads through bytes that are counted where they are decompressed. A compressed
            // stream is one member, and a zip member of unknown size is inflated to its end.
            cheapSkip = filters == 0 && (level == 0 || format == ARCHIVE_FORMAT_TAR);
        }
        if (level + steps > deep.Limits().depth) break;
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        // The content of a bare compressed stream is one whole, such as a tar: only the file's
        // cap applies to it, and the members inside it have their own.
        MemberSource member(a, deep, raw ? UINT64_MAX : deep.Limits().memberBytes);
        SearchStream(member, level + steps, deep);
        if (deep.FileRoom() == 0) break;
        if (member.Capped() && !cheapSkip) break;
    }
}

// A reader for one kind of container. A compressed stream is read as one bare stream, whatever
// it holds (a tar inside is the next level's business: left to guess, the reader would take
// a stream that starts with zeros for an empty tar). Programs outside the process are never
// started.
std::unique_ptr<archive, ArchiveFree> NewReader(Kind kind)
{
    std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
    if (!a) return a;
    switch (kind) {
    case Kind::Compressed:
        archive_read_support_filter_gzip(a.get());
        archive_read_support_filter_bzip2(a.get());
        archive_read_support_filter_xz(a.get());
        archive_read_support_filter_zstd(a.get());
        archive_read_support_format_raw(a.get());
        break;
    case Kind::Zip:
        archive_read_support_format_zip(a.get());
        break;
    case Kind::Tar:
        archive_read_support_format_tar(a.get());
        break;
    case Kind::Plain:
    case Kind::Pdf:
        return nullptr;
    }
    return a;
}

// The file's bytes as an archive reader's input, with seeking (a zip's directory is at its end).
class FileInput
{
public:
    FileInput(RandomBytes& bytes, DeepRead& deep)
        : bytes_(bytes), deep_(deep), buf_(std::make_unique_for_overwrite<unsigned char[]>(kPiece))
    {
    }
    void Attach(archive* a)
    {
        archive_read_set_read_callback(a, &FileInput::ReadCb);
        archive_read_set_seek_callback(a, &FileInput::SeekCb);
        archive_read_set_skip_callback(a, &FileInput::SkipCb);
        archive_read_set_callback_data(a, this);
    }

private:
    static la_ssize_t ReadCb(archive* a, void* self, const void** out)
    {
        auto& in = *static_cast<FileInput*>(self);
        *out = in.buf_.get();
        if (!in.deep_.Tick()) return 0;
        const long got = in.bytes_.ReadAt(in.buf_.get(), kPiece, in.pos_);
        if (got < 0) {
            in.deep_.FileReadFailed();
            archive_set_error(a, EIO, "read error");
            return ARCHIVE_FATAL;
        }
        in.pos_ += static_cast<std::uint64_t>(got);
        return got;
    }
    static la_int64_t SeekCb(archive*, void* self, la_int64_t offset, int whence)
    {
        auto& in = *static_cast<FileInput*>(self);
        const la_int64_t size = static_cast<la_int64_t>(in.bytes_.Size());
        la_int64_t to = offset;
        if (whence == SEEK_CUR) to += static_cast<la_int64_t>(in.pos_);
        if (whence == SEEK_END) to += size;
        if (to < 0) return ARCHIVE_FATAL;
        in.pos_ = static_cast<std::uint64_t>(to);
        return to;
    }
    static la_int64_t SkipCb(archive*, void* self, la_int64_t request)
    {
        auto& in = *static_cast<FileInput*>(self);
        const std::uint64_t size = in.bytes_.Size();
        const std::uint64_t left = size > in.pos_ ? size - in.pos_ : 0;
        const std::uint64_t k = std::min<std::uint64_t>(left, request > 0 ? request : 0);
        in.pos_ += k;
        return static_cast<la_int64_t>(k);
    }

    RandomBytes& bytes_;
    DeepRead& deep_;
    std::unique_ptr<unsigned char[]> buf_;
    std::uint64_t pos_ = 0;
};

// A stream as a nested archive reader's input: first the bytes already read to tell what it
// is, then the rest; every byte handed to the reader is also searched as the stream's own.
class StreamInput
{
public:
    StreamInput(const unsigned char* head, std::size_t headSize, Source& src, StreamSearch& search)
        : head_(head), headSize_(headSize), src_(src), search_(search),
          buf_(std::make_unique_for_overwrite<unsigned char[]>(kPiece))
    {
    }
    void Attach(archive* a)
    {
        archive_read_set_read_callback(a, &StreamInput::ReadCb);
        archive_read_set_callback_data(a, this);
    }
    // Searches what the reader left of the stream.
    void Drain()
    {
        while (!ended_) Next();
    }

private:
    // The next piece, searched: its size, 0 at the end, -1 on an error.
    long Next()
    {
        if (ended_) return 0;
        if (!headGiven_) {
            headGiven_ = true;
            piece_ = head_;
            if (headSize_ > 0) {
                search_.Feed(head_, headSize_);
                return static_cast<long>(headSize_);
            }
        }
        const long got = src_.Read(buf_.get(), kPiece);
        piece_ = buf_.get();
        if (got <= 0) {
            ended_ = true;
            return got;
        }
        if (!search_.Feed(buf_.get(), static_cast<std::size_t>(got))) ended_ = true;
        return got;
    }
    static la_ssize_t ReadCb(archive* a, void* self, const void** out)
    {
        auto& in = *static_cast<StreamInput*>(self);
        const long got = in.Next();
        *out = in.piece_;
        if (got < 0) {
            archive_set_error(a, EIO, "damaged member");
            return ARCHIVE_FATAL;
        }
        return got;
    }

    const unsigned char* head_;
    std::size_t headSize_;
    Source& src_;
    StreamSearch& search_;
    std::unique_ptr<unsigned char[]> buf_;
    const unsigned char* piece_ = nullptr;
    bool headGiven_ = false;
    bool ended_ = false;
};

// The Flate streams of a PDF file handed over in pieces: each stream whose dictionary names
// /FlateDecode is inflated (zlib, capped) and searched as a stream of its own, one level below
// the file; what a stream holds is not opened further.
class PdfStreams
{
public:
    explicit PdfStreams(DeepRead& deep)
        : deep_(deep), out_(std::make_unique_for_overwrite<unsigned char[]>(kPiece))
    {
    }
    ~PdfStreams() { EndStream(); }
    PdfStreams(const PdfStreams&) = delete;
    PdfStreams& operator=(const PdfStreams&) = delete;

    void Feed(const unsigned char* p, std::size_t n)
    {
        std::string_view in(reinterpret_cast<const char*>(p), n);
        std::string rest;
        while (!in.empty() && !deep_.Ended()) {
            if (inflating_) {
                in.remove_prefix(Inflate(in));
                continue;
            }
            tail_.append(in);
            in = {};
            std::size_t dataAt = 0;
            if (!FindStreamData(&dataAt)) {
                Trim();
                break;
            }
            rest = tail_.substr(dataAt);
            tail_.clear();
            scanFrom_ = 0;
            in = rest;
            StartStream();
        }
    }
    void Finish()
    {
        if (inflating_) {
            Inflate({});
            EndStream();
        }
    }

private:
    // Looks in tail_ for the keyword "stream" after a dictionary that names /FlateDecode; sets
    // `dataAt` to the first byte of the data after its line end.
    bool FindStreamData(std::size_t* dataAt)
    {
        const std::string_view t(tail_);
        for (std::size_t i = t.find("stream", scanFrom_); i != std::string_view::npos;
             i = t.find("stream", i + 1)) {
            if (i > 0 && std::isalpha(static_cast<unsigned char>(t[i - 1]))) continue; // endstream
            if (i + 8 > t.size()) {
                scanFrom_ = i; // its line end is still to come
                return false;
            }
            std::size_t at;
            if (t[i + 6] == '\n') {
                at = i + 7;
            } else if (t[i + 6] == '\r') {
                at = t[i + 7] == '\n' ? i + 8 : i + 7;
            } else {
                continue;
            }
            const std::size_t from = i > kLookBack ? i - kLookBack : 0;
            std::string_view dict = t.substr(from, i - from);
            for (const char* end : {"endstream", "endobj"}) {
                const std::size_t e = dict.rfind(end);
                if (e != std::string_view::npos) dict.remove_prefix(e);
            }
            if (dict.find("/FlateDecode") == std::string_view::npos) continue;
            *dataAt = at;
            return true;
        }
        scanFrom_ = t.size() > 8 ? t.size() - 8 : 0;
        return false;
    }
    // Keeps the end of tail_ that a later keyword may need.
    void Trim()
    {
        if (tail_.size() <= 2 * kLookBack) return;
        const std::size_t drop = tail_.size() - kLookBack - 16;
        tail_.erase(0, drop);
        scanFrom_ = scanFrom_ > drop ? scanFrom_ - drop : 0;
    }
    void StartStream()
    {
        z_ = z_stream{};
        if (inflateInit2(&z_, 15 + 32) != Z_OK) return; // zlib or gzip header
        inflating_ = true;
        produced_ = 0;
        search_ = std::make_unique<StreamSearch>(deep_);
    }
    void EndStream()
    {
        if (!inflating_) return;
        inflating_ = false;
        inflateEnd(&z_);
        if (search_) search_->Finish();
        search_.reset();
    }
    // Inflates from `in`; returns how many of its bytes belong to the stream. Ends the stream
    // at its end, on damage or at a cap.
    std::size_t Inflate(std::string_view in)
    {
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z_.avail_in = static_cast<uInt>(in.size());
        for (;;) {
            const std::uint64_t room = std::min(deep_.Limits().memberBytes -
                                                    std::min(deep_.Limits().memberBytes, produced_),
                                                deep_.FileRoom());
            if (room == 0 || (produced_ > 0 && !deep_.Tick())) break;
            z_.next_out = out_.get();
            z_.avail_out = static_cast<uInt>(std::min<std::uint64_t>(kPiece, room));
            const uInt asked = z_.avail_out;
            const int r = inflate(&z_, Z_NO_FLUSH);
            const std::size_t got = asked - z_.avail_out;
            produced_ += got;
            deep_.Decompressed(got);
            if (got > 0 && !search_->Feed(out_.get(), got)) break;
            if (r == Z_STREAM_END || (r != Z_OK && r != Z_BUF_ERROR)) break;
            if (z_.avail_out > 0 && z_.avail_in == 0) {
                // Everything given was taken and nothing is held back: more input is needed.
                return in.size();
            }
            if (got == 0) break; // no progress
        }
        const std::size_t used = in.size() - z_.avail_in;
        EndStream();
        return used;
    }

    static constexpr std::size_t kLookBack = 2048;
    DeepRead& deep_;
    std::string tail_;
    std::size_t scanFrom_ = 0;
    bool inflating_ = false;
    z_stream z_{};
    std::uint64_t produced_ = 0;
    std::unique_ptr<StreamSearch> search_;
    std::unique_ptr<unsigned char[]> out_;
};

// Reads into `buf` until it is full or the stream ends; the bytes read.
std::size_t ReadHead(Source& src, unsigned char* buf, std::size_t n)
{
    std::size_t have = 0;
    while (have < n) {
        const long got = src.Read(buf + have, n - have);
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
    }
    return have;
}

// Searches a stream found at `level` (a member, a decompressed stream) and, when it is a
// container and the levels allow, what it holds.
void SearchStream(Source& src, int level, DeepRead& deep)
{
    StreamSearch search(deep);
    auto head = std::make_unique_for_overwrite<unsigned char[]>(kPiece);
    const std::size_t headSize = ReadHead(src, head.get(), kPiece);
    const Kind kind = level < deep.Limits().depth ? Sniff(head.get(), headSize) : Kind::Plain;
    if (kind == Kind::Compressed || kind == Kind::Zip || kind == Kind::Tar) {
        StreamInput input(head.get(), headSize, src, search);
        if (auto a = NewReader(kind)) {
            input.Attach(a.get());
            ReadArchive(a.get(), level, deep);
        }
        if (!deep.Ended()) input.Drain();
    } else {
        std::unique_ptr<PdfStreams> pdf;
        if (kind == Kind::Pdf) pdf = std::make_unique<PdfStreams>(deep);
        const unsigned char* piece = head.get();
        long got = static_cast<long>(headSize);
        while (got > 0) {
            if (!search.Feed(piece, static_cast<std::size_t>(got))) return;
            if (pdf) pdf->Feed(piece, static_cast<std::size_t>(got));
            got = src.Read(head.get(), kPiece);
        }
        if (pdf) pdf->Finish();
    }
    search.Finish();
}

enum class FileEnd
{
    Done,
    ReadFailed
};

// The deep read of one file: its raw bytes first (the common case ends there), then what it
// holds.
FileEnd ReadDeep(RandomBytes& bytes, DeepRead& deep)
{
    auto piece = std::make_unique_for_overwrite<unsigned char[]>(kPiece);
    unsigned char head[kSniffBytes];
    std::size_t headSize = 0;
    {
        StreamSearch search(deep);
        for (std::uint64_t offset = 0;;) {
            if (offset > 0 && !deep.Tick()) return FileEnd::Done;
            const long got = bytes.ReadAt(piece.get(), kPiece, offset);
            if (got < 0) return FileEnd::ReadFailed;
            if (got == 0) break;
            if (offset < kSniffBytes) {
                const std::size_t k = std::min<std::size_t>(kSniffBytes - offset, got);
                std::memcpy(head + offset, piece.get(), k);
                headSize += k;
            }
            if (!search.Feed(piece.get(), static_cast<std::size_t>(got))) return FileEnd::Done;
            offset += static_cast<std::uint64_t>(got);
        }
        if (!search.Finish()) return FileEnd::Done;
    }
    if (deep.Limits().depth <= 0) return FileEnd::Done;
    const Kind kind = Sniff(head, headSize);
    switch (kind) {
    case Kind::Plain:
        break;
    case Kind::Compressed:
    case Kind::Zip:
    case Kind::Tar: {
        FileInput input(bytes, deep);
        if (auto a = NewReader(kind)) {
            input.Attach(a.get());
            ReadArchive(a.get(), 0, deep);
        }
        break;
    }
    case Kind::Pdf: {
        PdfStreams pdf(deep);
        for (std::uint64_t offset = 0; !deep.Ended();) {
            if (!deep.Tick()) break;
            const long got = bytes.ReadAt(piece.get(), kPiece, offset);
            if (got < 0) deep.FileReadFailed();
            if (got <= 0) break;
            pdf.Feed(piece.get(), static_cast<std::size_t>(got));
            offset += static_cast<std::uint64_t>(got);
        }
        pdf.Finish();
        break;
    }
    }
    return deep.FileUnreadable() ? FileEnd::ReadFailed : FileEnd::Done;
}

} // namespace

int CheckFileUrlsDeep(ScannedFile& file, ScannedFile::OpenResult opened, std::string_view substring,
                      const std::function<bool()>* between, const DeepLimits& limits)
{
    switch (opened) {
    case ScannedFile::Opened:
        break;
    case ScannedFile::NotRegular:
        return 0;
    case ScannedFile::Failed:
        return -1;
    }
    DeepRead deep([substring](std::string_view t) { return !PassesSubstring(t, substring); },
                  between, limits);
    FileBytes bytes(file);
    if (ReadDeep(bytes, deep) == FileEnd::ReadFailed) return -1;
    if (deep.Stopped()) return 1;
    if (deep.Interrupted()) return kCheckInterrupted;
    return 0;
}

int CheckFileUrlsDeep(const std::string& path, std::string_view substring, FileAccess& fs,
                      const DeepLimits& limits)
{
    ScannedFile file(fs);
    const ScannedFile::OpenResult opened = file.open(path);
    return CheckFileUrlsDeep(file, opened, substring, nullptr, limits);
}

std::vector<std::string> ListFileUrlsDeep(const std::string& path, std::string_view substring,
                                          FileAccess& fs, const DeepLimits& limits)
{
    std::vector<std::string> texts;
    std::unordered_set<std::string> seen;
    ScannedFile file(fs);
    if (file.open(path) != ScannedFile::Opened) return texts;
    DeepRead deep(
        [&](std::string_view t) {
            if (PassesSubstring(t, substring)) {
                auto [it, added] = seen.emplace(t);
                if (added) texts.push_back(*it);
            }
            return true;
        },
        nullptr, limits);
    FileBytes bytes(file);
    ReadDeep(bytes, deep);
    seen.clear();
    return SortUniqueNoCase(std::move(texts));
}

std::vector<std::string> FindContentUrlsDeep(std::string_view content, const DeepLimits& limits)
{
    std::vector<std::string> texts;
    DeepRead deep(
        [&](std::string_view t) {
            texts.emplace_back(t);
            return true;
        },
        nullptr, limits);
    MemoryBytes bytes(content);
    ReadDeep(bytes, deep);
    return texts;
}

} // namespace ferret
