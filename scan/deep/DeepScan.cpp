#include "scan/deep/DeepScan.h"

#include "base/TextCompare.h"
#include "scan/UrlScan.h"
#include "scan/deep/Utf16Scan.h"

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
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

// The file as the raw read sees it: never past where the raw read would stop for the size the
// file had when it was opened, so a file that grows, or one whose size says 0 but that yields
// bytes for ever (a proc file), is read no further than the raw read reads it.
class FileBytes : public RandomBytes
{
public:
    explicit FileBytes(ScannedFile& file) : file_(file), end_(RawReadEnd(file.size())) {}
    std::uint64_t Size() const override { return file_.size(); }
    long ReadAt(unsigned char* buf, std::size_t n, std::uint64_t offset) override
    {
        if (offset >= end_) return 0;
        return file_.readAt(buf, std::min<std::uint64_t>(n, end_ - offset), offset);
    }

private:
    ScannedFile& file_;
    std::uint64_t end_;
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

// Files whose streams need a large decoder (xz, lzip, zstd: their window is set by the stream
// and may be many MiB) take one of a few places for as long as they are read, so that the whole
// process holds at most kHeavyFiles times DeepLimits::decoderBytes of such windows however many
// threads read. A thread waits for a place; it holds at most one, so no two wait on each other.
constexpr int kHeavyFiles = 4;
// The most that deflate makes of one byte.
constexpr std::uint64_t kInflateRatio = 1032;

class HeavyPlaces
{
public:
    void Take()
    {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [this] { return taken_ < kHeavyFiles; });
        ++taken_;
    }
    void Give()
    {
        {
            std::lock_guard lock(mutex_);
            --taken_;
        }
        freed_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    int taken_ = 0;
};

HeavyPlaces& Heavy()
{
    static HeavyPlaces places;
    return places;
}

// The state of one file's deep read: where texts go, whether the read is to end, the budgets.
class DeepRead
{
public:
    // `keepReading` must outlive the read.
    DeepRead(std::function<bool(std::string_view)> onText, const KeepReading& keepReading,
             const DeepLimits& limits)
        : onText_(std::move(onText)), keepReading_(keepReading), limits_(limits)
    {
    }
    ~DeepRead()
    {
        if (heavy_) Heavy().Give();
    }
    DeepRead(const DeepRead&) = delete;
    DeepRead& operator=(const DeepRead&) = delete;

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
        if (!Ended() && keepReading_ && !keepReading_()) interrupted_ = true;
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

    // Decoder memory: what a new decoder may still use (the decoders open at once in one file
    // share DeepLimits::decoderBytes), and what one in use reports it holds.
    std::uint64_t DecoderRoom() const
    {
        return limits_.decoderBytes > decoderHeld_ ? limits_.decoderBytes - decoderHeld_ : 0;
    }
    void DecoderHolds(std::uint64_t before, std::uint64_t now)
    {
        decoderHeld_ = decoderHeld_ - std::min(decoderHeld_, before) + now;
    }
    // Compressed bytes that a reader may still pull while it passes over entries it will not
    // hand out (see ReadArchive): inflating them makes at most kInflateRatio times as much.
    std::uint64_t& PassOverInput() { return passOverInput_; }
    // Called before a large decoder starts: takes the file's place among kHeavyFiles, waiting
    // for one when need be (once per file).
    void NeedHeavyPlace()
    {
        if (heavy_) return;
        Heavy().Take();
        heavy_ = true;
    }

private:
    std::function<bool(std::string_view)> onText_;
    const KeepReading& keepReading_;
    DeepLimits limits_;
    bool stopped_ = false;
    bool interrupted_ = false;
    std::uint64_t decompressed_ = 0;
    std::uint32_t members_ = 0;
    bool fileReadFailed_ = false;
    std::uint64_t decoderHeld_ = 0;
    bool heavy_ = false;
    std::uint64_t passOverInput_ = limits_.fileBytes / kInflateRatio;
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
    Gzip,     // read with zlib
    Xz,       // read with liblzma
    Lzip,     // read with liblzma
    Zstd,     // read with libzstd
    Filtered, // bzip2, compress (.Z) or lz4, read with libarchive's filters
    Zip,
    Tar,
    Cpio,
    Pdf
};

Kind Sniff(const unsigned char* b, std::size_t n)
{
    const auto startsWith = [&](const char* magic, std::size_t len) {
        return n >= len && std::memcmp(b, magic, len) == 0;
    };
    if (startsWith("\x1f\x8b", 2)) return Kind::Gzip;
    if (startsWith("\xfd"
                   "7zXZ\0",
                   6))
        return Kind::Xz;
    if (startsWith("LZIP", 4)) return Kind::Lzip;
    if (startsWith("\x28\xb5\x2f\xfd", 4)) return Kind::Zstd;
    if (startsWith("BZh", 3) && n > 3 && b[3] >= '1' && b[3] <= '9') return Kind::Filtered;
    if (startsWith("\x1f\x9d", 2)) return Kind::Filtered;                       // .Z
    if (startsWith("\x04\x22\x4d\x18", 4) || startsWith("\x02\x21\x4c\x18", 4)) // lz4, legacy
        return Kind::Filtered;
    if (startsWith("PK\x03\x04", 4) || startsWith("PK\x05\x06", 4)) return Kind::Zip;
    if (n >= 262 && std::memcmp(b + 257, "ustar", 5) == 0) return Kind::Tar;
    if (startsWith("070707", 6) || startsWith("070701", 6) || startsWith("070702", 6) ||
        startsWith("\xc7\x71", 2) || startsWith("\x71\xc7", 2))
        return Kind::Cpio;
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

// A stream's bytes handed to a reader (libarchive's or a decoder) in pieces. Next gives the
// next piece: its size, 0 at the end, -1 on an error; the piece stays valid until the next call.
class Pieces
{
public:
    virtual ~Pieces() = default;
    virtual long Next(const unsigned char** piece) = 0;
    // While `budget` is set, each piece is taken from it, and a piece larger than what is left
    // is refused as an error.
    void LimitPieces(std::uint64_t* budget) { budget_ = budget; }

    // libarchive's read callback over Next. A reader that keeps asking after the end (a loop
    // inside the library) is refused after a few asks, whatever it is doing.
    static la_ssize_t ArchiveRead(archive* a, void* self, const void** out)
    {
        auto& in = *static_cast<Pieces*>(self);
        const unsigned char* piece = nullptr;
        long got = in.Next(&piece);
        *out = piece;
        if (got > 0 && in.budget_) {
            if (static_cast<std::uint64_t>(got) > *in.budget_)
                got = -1;
            else
                *in.budget_ -= static_cast<std::uint64_t>(got);
        }
        if (got < 0 || (got == 0 && ++in.endsGiven_ > kEndsAllowed)) {
            archive_set_error(a, EIO, "read error");
            return ARCHIVE_FATAL;
        }
        return got;
    }

private:
    static constexpr int kEndsAllowed = 64;
    int endsGiven_ = 0;
    std::uint64_t* budget_ = nullptr;
};

void SearchStream(Source& src, int level, DeepRead& deep);

// Frees an archive reader.
struct ArchiveFree
{
    void operator()(archive* a) const { archive_read_free(a); }
};

// The data of the entry an archive reader stands on, capped at `cap` bytes and by what the file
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

    // Whether reading ended at a cap, before the entry's end.
    bool Capped() const { return capped_; }

private:
    archive* a_;
    DeepRead& deep_;
    std::uint64_t cap_;
    std::uint64_t read_ = 0;
    bool capped_ = false;
};

// Reads `src` to its end (or a cap, or the end of the read) without searching it.
void PassOver(Source& src, DeepRead& deep)
{
    auto buf = std::make_unique_for_overwrite<unsigned char[]>(kPiece);
    while (!deep.Ended() && src.Read(buf.get(), kPiece) > 0) {
    }
}

// Reads the archive or compressed stream behind `a` (callbacks set, not yet opened) and searches
// each member, `level` being the level of the archive's own bytes. `seeks`: the reader reads the
// file itself and may seek in it.
void ReadArchive(archive* a, Pieces& input, int level, bool seeks, DeepRead& deep)
{
    if (archive_read_open1(a) != ARCHIVE_OK) return;
    int steps = -1;
    bool raw = false, cheapSkip = false, passOver = false;
    while (!deep.Ended()) {
        archive_entry* entry = nullptr;
        // The reader does not hand out the data of an entry that is not a regular file, and to
        // pass over one of unknown size in a zip read as a stream it inflates it to its end.
        // What it pulls meanwhile is limited, for the whole file, to what inflates to no more
        // than the file's cap: past that the archive ends.
        if (passOver) input.LimitPieces(&deep.PassOverInput());
        const int r = archive_read_next_header(a, &entry);
        input.LimitPieces(nullptr);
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
            // Whether passing over the rest of an entry costs no decompression that escapes the
            // caps: a zip read from the file seeks, and a tar or cpio reads through bytes that
            // are counted where they are decompressed (or seeks in the file). A zip read as a
            // stream inflates an entry of unknown size to its end to pass over it, so there
            // every entry, whatever its kind, is read through the caps instead.
            const bool streamedArchive =
                format == ARCHIVE_FORMAT_TAR || format == ARCHIVE_FORMAT_CPIO;
            cheapSkip =
                filters == 0 && (streamedArchive || (seeks && format == ARCHIVE_FORMAT_ZIP));
        }
        if (level + steps > deep.Limits().depth) break;
        const bool regular = archive_entry_filetype(entry) == AE_IFREG;
        passOver = !regular && !cheapSkip && !archive_entry_size_is_set(entry);
        if (!regular && cheapSkip) continue;
        // The content of a bare compressed stream is one whole, such as a tar: only the file's
        // cap applies to it, and the members inside it have their own.
        MemberSource member(a, deep, raw ? UINT64_MAX : deep.Limits().memberBytes);
        if (regular)
            SearchStream(member, level + steps, deep);
        else
            PassOver(member, deep);
        if (deep.FileRoom() == 0) break;
        if (member.Capped() && !cheapSkip) break;
    }
}

// A reader for one kind of container. A compressed stream is read as one bare stream, whatever
// it holds (a tar inside is the next level's business: left to guess, the reader would take
// a stream that starts with zeros for an empty tar). Only the filters built into the library
// are used: programs outside the process are never started. gzip, xz, lzip and zstd are not
// among them: they are decoded here (see Decoder), where their header and memory are checked.
// A zip is read through its central directory when `zipDirectory`, as a stream otherwise.
std::unique_ptr<archive, ArchiveFree> NewReader(Kind kind, bool zipDirectory)
{
    std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
    if (!a) return a;
    switch (kind) {
    case Kind::Filtered:
        archive_read_support_filter_bzip2(a.get());
        archive_read_support_filter_compress(a.get());
        archive_read_support_filter_lz4(a.get());
        archive_read_support_format_raw(a.get());
        break;
    case Kind::Zip:
        if (zipDirectory)
            archive_read_support_format_zip_seekable(a.get());
        else
            archive_read_support_format_zip_streamable(a.get());
        break;
    case Kind::Tar:
        archive_read_support_format_tar(a.get());
        break;
    case Kind::Cpio:
        archive_read_support_format_cpio(a.get());
        break;
    default:
        return nullptr;
    }
    return a;
}

// The file's bytes as a reader's input, with seeking (a zip's directory is at its end).
class FileInput : public Pieces
{
public:
    FileInput(RandomBytes& bytes, DeepRead& deep)
        : bytes_(bytes), deep_(deep), buf_(std::make_unique_for_overwrite<unsigned char[]>(kPiece))
    {
    }
    void Attach(archive* a)
    {
        archive_read_set_read_callback(a, &Pieces::ArchiveRead);
        archive_read_set_seek_callback(a, &FileInput::SeekCb);
        archive_read_set_skip_callback(a, &FileInput::SkipCb);
        archive_read_set_callback_data(a, static_cast<Pieces*>(this));
    }
    long Next(const unsigned char** piece) override
    {
        *piece = buf_.get();
        if (!deep_.Tick()) return 0;
        const long got = bytes_.ReadAt(buf_.get(), kPiece, pos_);
        if (got < 0) {
            deep_.FileReadFailed();
            return -1;
        }
        pos_ += static_cast<std::uint64_t>(got);
        return got;
    }

private:
    static FileInput& Self(void* self)
    {
        return static_cast<FileInput&>(*static_cast<Pieces*>(self));
    }
    static la_int64_t SeekCb(archive*, void* self, la_int64_t offset, int whence)
    {
        FileInput& in = Self(self);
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
        FileInput& in = Self(self);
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

// A stream as a nested reader's input: first the bytes already read to tell what it is, then
// the rest; every byte handed to the reader is also searched as the stream's own.
class StreamInput : public Pieces
{
public:
    StreamInput(const unsigned char* head, std::size_t headSize, Source& src, StreamSearch& search)
        : head_(head), headSize_(headSize), src_(src), search_(search),
          buf_(std::make_unique_for_overwrite<unsigned char[]>(kPiece))
    {
    }
    void Attach(archive* a)
    {
        archive_read_set_read_callback(a, &Pieces::ArchiveRead);
        archive_read_set_callback_data(a, static_cast<Pieces*>(this));
    }
    // Searches what the reader left of the stream.
    void Drain()
    {
        const unsigned char* piece = nullptr;
        while (!ended_) Next(&piece);
    }
    long Next(const unsigned char** piece) override
    {
        if (ended_) return 0;
        if (!headGiven_) {
            headGiven_ = true;
            *piece = head_;
            if (headSize_ > 0) {
                search_.Feed(head_, headSize_);
                return static_cast<long>(headSize_);
            }
        }
        const long got = src_.Read(buf_.get(), kPiece);
        *piece = buf_.get();
        if (got <= 0) {
            ended_ = true;
            return got;
        }
        if (!search_.Feed(buf_.get(), static_cast<std::size_t>(got))) ended_ = true;
        return got;
    }

private:
    const unsigned char* head_;
    std::size_t headSize_;
    Source& src_;
    StreamSearch& search_;
    std::unique_ptr<unsigned char[]> buf_;
    bool headGiven_ = false;
    bool ended_ = false;
};

// A decoder of one compressed format, fed and drained in pieces.
class Decoder
{
public:
    enum Status
    {
        More,  // goes on: more input or output room wanted
        End,   // the end of a stream (of a member, for a format whose members follow each other)
        Failed // damaged, truncated, or more memory needed than allowed
    };
    virtual ~Decoder() = default;
    // Decodes from `in` (`inLen` bytes, both moved past what was taken) into `out`, whose size
    // `outLen` becomes what was made. `last`: no input follows what is given.
    virtual Status Decode(const unsigned char*& in, std::size_t& inLen, unsigned char* out,
                          std::size_t& outLen, bool last) = 0;
    // After End: whether another member starts at `in` (then the decoder is ready for it).
    virtual bool Restart(const unsigned char*, std::size_t) { return false; }
    // The memory the decoder holds now.
    virtual std::uint64_t Holds() const { return 0; }
};

// gzip with zlib, which checks every field of the header; members that follow each other are
// read as one stream, as gzip itself reads them.
class GzipDecoder : public Decoder
{
public:
    GzipDecoder() { ok_ = inflateInit2(&z_, 15 + 16) == Z_OK; }
    ~GzipDecoder() override
    {
        if (ok_) inflateEnd(&z_);
    }
    GzipDecoder(const GzipDecoder&) = delete;
    GzipDecoder& operator=(const GzipDecoder&) = delete;
    Status Decode(const unsigned char*& in, std::size_t& inLen, unsigned char* out,
                  std::size_t& outLen, bool) override
    {
        if (!ok_) return Failed;
        z_.next_in = const_cast<Bytef*>(in);
        z_.avail_in = static_cast<uInt>(std::min<std::size_t>(inLen, UINT32_MAX));
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(outLen);
        const uInt given = z_.avail_in;
        const int r = inflate(&z_, Z_NO_FLUSH);
        in += given - z_.avail_in;
        inLen -= given - z_.avail_in;
        outLen -= z_.avail_out;
        if (r == Z_STREAM_END) return End;
        return r == Z_OK || r == Z_BUF_ERROR ? More : Failed;
    }
    bool Restart(const unsigned char* in, std::size_t n) override
    {
        return ok_ && in[0] == 0x1f && (n < 2 || in[1] == 0x8b) && inflateReset(&z_) == Z_OK;
    }
    std::uint64_t Holds() const override { return 48 * 1024; }

private:
    z_stream z_{};
    bool ok_ = false;
};

// xz or lzip with liblzma, whose dictionary may not take more than `memlimit`.
class LzmaDecoder : public Decoder
{
public:
    LzmaDecoder(bool lzip, std::uint64_t memlimit)
    {
        const std::uint64_t limit = std::max<std::uint64_t>(memlimit, 1);
        ok_ = (lzip ? lzma_lzip_decoder(&s_, limit, LZMA_CONCATENATED)
                    : lzma_stream_decoder(&s_, limit, LZMA_CONCATENATED)) == LZMA_OK;
    }
    ~LzmaDecoder() override { lzma_end(&s_); }
    LzmaDecoder(const LzmaDecoder&) = delete;
    LzmaDecoder& operator=(const LzmaDecoder&) = delete;
    Status Decode(const unsigned char*& in, std::size_t& inLen, unsigned char* out,
                  std::size_t& outLen, bool last) override
    {
        if (!ok_) return Failed;
        s_.next_in = in;
        s_.avail_in = inLen;
        s_.next_out = out;
        s_.avail_out = outLen;
        const lzma_ret r = lzma_code(&s_, last ? LZMA_FINISH : LZMA_RUN);
        in = s_.next_in;
        inLen = s_.avail_in;
        outLen -= s_.avail_out;
        if (r == LZMA_STREAM_END) return End;
        return r == LZMA_OK || r == LZMA_BUF_ERROR ? More : Failed;
    }
    std::uint64_t Holds() const override { return lzma_memusage(&s_); }

private:
    lzma_stream s_ = LZMA_STREAM_INIT;
    bool ok_ = false;
};

// zstd with libzstd, whose window may not take more than `memlimit`; frames that follow each
// other are read as one stream.
class ZstdDecoder : public Decoder
{
public:
    explicit ZstdDecoder(std::uint64_t memlimit) : d_(ZSTD_createDStream())
    {
        // A window of 2^log bytes, and room besides for the decoder's own tables and buffers.
        int log = 10; // the least window the format knows
        while (log < 31 && (std::uint64_t{1} << (log + 1)) + (2u << 20) <= memlimit) ++log;
        ok_ = d_ && !ZSTD_isError(ZSTD_DCtx_setParameter(d_, ZSTD_d_windowLogMax, log));
    }
    ~ZstdDecoder() override { ZSTD_freeDStream(d_); }
    ZstdDecoder(const ZstdDecoder&) = delete;
    ZstdDecoder& operator=(const ZstdDecoder&) = delete;
    Status Decode(const unsigned char*& in, std::size_t& inLen, unsigned char* out,
                  std::size_t& outLen, bool last) override
    {
        if (!ok_) return Failed;
        ZSTD_inBuffer input{in, inLen, 0};
        ZSTD_outBuffer output{out, outLen, 0};
        const std::size_t r = ZSTD_decompressStream(d_, &output, &input);
        in += input.pos;
        inLen -= input.pos;
        outLen = output.pos;
        if (ZSTD_isError(r)) return Failed;
        return r == 0 && inLen == 0 && last ? End : More;
    }
    std::uint64_t Holds() const override { return ZSTD_sizeof_DStream(d_); }

private:
    ZSTD_DStream* d_;
    bool ok_ = false;
};

// The decoder for `kind`, given the decoder memory the file has left; null for a kind that is
// not decoded here. A large decoder first takes the file's place among the few that may hold
// one at once.
std::unique_ptr<Decoder> NewDecoder(Kind kind, DeepRead& deep)
{
    switch (kind) {
    case Kind::Gzip:
        return std::make_unique<GzipDecoder>();
    case Kind::Xz:
    case Kind::Lzip:
        deep.NeedHeavyPlace();
        return std::make_unique<LzmaDecoder>(kind == Kind::Lzip, deep.DecoderRoom());
    case Kind::Zstd:
        deep.NeedHeavyPlace();
        return std::make_unique<ZstdDecoder>(deep.DecoderRoom());
    default:
        return nullptr;
    }
}

// What a decoder makes of its input: a bare compressed stream, capped by what the file may
// still decompress. Ends (0) at the stream's end, -1 on damage.
class DecodedSource : public Source
{
public:
    DecodedSource(Pieces& in, std::unique_ptr<Decoder> decoder, DeepRead& deep)
        : in_(in), decoder_(std::move(decoder)), deep_(deep)
    {
    }
    ~DecodedSource() override { deep_.DecoderHolds(held_, 0); }
    DecodedSource(const DecodedSource&) = delete;
    DecodedSource& operator=(const DecodedSource&) = delete;

    long Read(unsigned char* buf, std::size_t n) override
    {
        if (ended_ || deep_.Ended() || (made_ > 0 && !deep_.Tick())) return 0;
        const std::uint64_t room = deep_.FileRoom();
        if (room == 0) {
            ended_ = true;
            return 0;
        }
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, room));
        for (;;) {
            if (inLen_ == 0 && !last_) {
                const long got = in_.Next(&inPtr_);
                if (got < 0) {
                    ended_ = true;
                    return -1;
                }
                if (got == 0)
                    last_ = true;
                else
                    inLen_ = static_cast<std::size_t>(got);
            }
            if (atEnd_) {
                if (inLen_ == 0 || !decoder_->Restart(inPtr_, inLen_)) {
                    ended_ = true;
                    return 0;
                }
                atEnd_ = false;
            }
            std::size_t outLen = n;
            const std::size_t inBefore = inLen_;
            const Decoder::Status status = decoder_->Decode(inPtr_, inLen_, buf, outLen, last_);
            const std::uint64_t held = decoder_->Holds();
            deep_.DecoderHolds(held_, held);
            held_ = held;
            if (status == Decoder::Failed) ended_ = true;
            if (status == Decoder::End) atEnd_ = true;
            if (outLen > 0) {
                made_ += outLen;
                deep_.Decompressed(outLen);
                return static_cast<long>(outLen);
            }
            if (ended_) return -1;
            // Nothing taken and nothing made from input that is all there is: truncated.
            if (!atEnd_ && inLen_ == inBefore && (last_ || inLen_ > 0)) {
                ended_ = true;
                return -1;
            }
        }
    }

private:
    Pieces& in_;
    std::unique_ptr<Decoder> decoder_;
    DeepRead& deep_;
    const unsigned char* inPtr_ = nullptr;
    std::size_t inLen_ = 0;
    bool last_ = false;
    bool atEnd_ = false;
    bool ended_ = false;
    std::uint64_t made_ = 0;
    std::uint64_t held_ = 0;
};

// Whether a zip file's central directory is small enough to be read whole: the reader keeps
// every entry of it in memory before the first member, and reads entries from where the
// directory starts up to its end record (found, like the reader finds it, in the file's last
// 64 KiB). A larger directory (or none found) means the file is read as a stream instead,
// where the member cap applies entry by entry.
bool ZipDirectoryFits(RandomBytes& bytes, std::uint64_t maxDirectory)
{
    const std::uint64_t size = bytes.Size();
    const std::uint64_t tailSize = std::min<std::uint64_t>(size, 65536 + 22);
    std::string tail(tailSize, '\0');
    for (std::uint64_t done = 0; done < tailSize;) {
        const long got = bytes.ReadAt(reinterpret_cast<unsigned char*>(tail.data()) + done,
                                      tailSize - done, size - tailSize + done);
        if (got <= 0) return false;
        done += static_cast<std::uint64_t>(got);
    }
    const auto le = [&](std::size_t at, int n) {
        std::uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(tail[at + i]);
        return v;
    };
    const std::size_t eocd = tail.rfind("PK\x05\x06");
    if (eocd == std::string::npos || eocd + 22 > tail.size()) return false;
    const std::uint64_t eocdAt = size - tailSize + eocd;
    // The directory starts where the record says, or where its size puts it before the record;
    // the earlier of the two bounds what the reader may walk. A zip64 record (fields all ones)
    // puts the start at 0: the whole file counts.
    std::uint64_t start = std::min(le(eocd + 16, 4), eocdAt - std::min(eocdAt, le(eocd + 12, 4)));
    return eocdAt - std::min(eocdAt, start) <= maxDirectory;
}

// A zip whose central directory is larger than this is read as a stream (see ZipDirectoryFits).
constexpr std::uint64_t kMaxZipDirectory = 2u << 20;

// The Flate streams of a PDF file handed over in pieces: each stream whose dictionary names
// /FlateDecode is inflated (zlib, capped) and searched as a stream of its own, one level below
// the file; what a stream holds is not opened further. The keywords are found in one pass: the
// last "/FlateDecode", "endstream" and "endobj" before each "stream" keyword are tracked as the
// search moves forward, so a file made of keywords costs no more than any other.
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
        while (!in.empty() && !deep_.Ended()) {
            if (inflating_) {
                in.remove_prefix(Inflate(in));
                continue;
            }
            tail_.append(in);
            in = {};
            while (!deep_.Ended()) {
                std::size_t dataAt = 0;
                if (!FindStreamData(&dataAt)) {
                    Trim();
                    break;
                }
                StartStream();
                std::size_t used = 0;
                if (inflating_) {
                    used = Inflate(std::string_view(tail_).substr(dataAt));
                    if (inflating_) { // it took all there is and wants more
                        tail_.clear();
                        SetFloor(0);
                        break;
                    }
                }
                // The stream ended within the bytes held: the search goes on after it, and
                // no dictionary before it counts for a later keyword.
                SetFloor(dataAt + used);
            }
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
    // The last occurrence of a word in tail_ that ends at or before a position, found by a
    // search that only moves forward.
    struct Last
    {
        std::string_view word;
        std::size_t scan = 0;                    // no occurrence starts in [floor, scan) unseen
        std::size_t at = std::string_view::npos; // the last one found
        void Advance(std::string_view t, std::size_t limit)
        {
            for (;;) {
                const std::size_t f = t.find(word, scan);
                if (f == std::string_view::npos) {
                    scan = std::max(scan, t.size() >= word.size() ? t.size() - word.size() + 1 : 0);
                    return;
                }
                if (f + word.size() > limit) {
                    scan = f;
                    return;
                }
                at = f;
                scan = f + 1;
            }
        }
    };

    // Looks in tail_ for the keyword "stream" after a dictionary that names /FlateDecode; sets
    // `dataAt` to the first byte of the data after its line end. The dictionary is what lies
    // between the last "endstream" or "endobj" and the keyword, at most kLookBack bytes.
    bool FindStreamData(std::size_t* dataAt)
    {
        const std::string_view t(tail_);
        for (std::size_t i = t.find("stream", scanFrom_); i != std::string_view::npos;
             i = t.find("stream", i + 1)) {
            if (i > floor_ && std::isalpha(static_cast<unsigned char>(t[i - 1])))
                continue; // endstream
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
            std::size_t from = std::max(floor_, i > kLookBack ? i - kLookBack : 0);
            for (Last* end : {&endstream_, &endobj_}) {
                end->Advance(t, i);
                if (end->at != std::string_view::npos && end->at >= from) from = end->at;
            }
            flate_.Advance(t, i);
            if (flate_.at == std::string_view::npos || flate_.at < from) continue;
            *dataAt = at;
            return true;
        }
        scanFrom_ = std::max(floor_, t.size() > 8 ? t.size() - 8 : 0);
        return false;
    }
    // Nothing before `floor` counts any more.
    void SetFloor(std::size_t floor)
    {
        floor_ = floor;
        scanFrom_ = std::max(scanFrom_, floor);
        if (floor == 0) scanFrom_ = 0;
        for (Last* last : {&flate_, &endstream_, &endobj_}) {
            last->at = std::string_view::npos;
            last->scan = floor == 0 ? 0 : std::max(last->scan, floor);
        }
    }
    // Keeps the end of tail_ that a later keyword may need.
    void Trim()
    {
        if (tail_.size() <= 2 * kLookBack) return;
        const std::size_t drop = tail_.size() - kLookBack - 16;
        tail_.erase(0, drop);
        const auto shift = [drop](std::size_t& at) { at = at > drop ? at - drop : 0; };
        shift(scanFrom_);
        shift(floor_);
        for (Last* last : {&flate_, &endstream_, &endobj_}) {
            shift(last->scan);
            if (last->at != std::string_view::npos)
                last->at = last->at >= drop ? last->at - drop : std::string_view::npos;
        }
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
    std::size_t floor_ = 0; // where the bytes that still count begin in tail_
    Last flate_{"/FlateDecode"}, endstream_{"endstream"}, endobj_{"endobj"};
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

// Reads the container of `kind` whose bytes `input` hands over, found at `level`: a compressed
// stream through its decoder, an archive through libarchive.
void ReadContainer(Kind kind, Pieces& input, int level, bool seeks, bool zipDirectory,
                   DeepRead& deep)
{
    if (auto decoder = NewDecoder(kind, deep)) {
        DecodedSource decoded(input, std::move(decoder), deep);
        SearchStream(decoded, level + 1, deep);
        return;
    }
    if (auto a = NewReader(kind, zipDirectory)) {
        if (seeks)
            static_cast<FileInput&>(input).Attach(a.get());
        else
            static_cast<StreamInput&>(input).Attach(a.get());
        ReadArchive(a.get(), input, level, seeks, deep);
    }
}

bool IsContainer(Kind kind)
{
    return kind != Kind::Plain && kind != Kind::Pdf;
}

// Searches a stream found at `level` (a member, a decompressed stream) and, when it is a
// container and the levels allow, what it holds.
void SearchStream(Source& src, int level, DeepRead& deep)
{
    StreamSearch search(deep);
    auto head = std::make_unique_for_overwrite<unsigned char[]>(kPiece);
    const std::size_t headSize = ReadHead(src, head.get(), kPiece);
    const Kind kind = level < deep.Limits().depth ? Sniff(head.get(), headSize) : Kind::Plain;
    if (IsContainer(kind)) {
        StreamInput input(head.get(), headSize, src, search);
        ReadContainer(kind, input, level, false, false, deep);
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
    if (IsContainer(kind)) {
        FileInput input(bytes, deep);
        const bool zipDirectory = kind == Kind::Zip && ZipDirectoryFits(bytes, kMaxZipDirectory);
        ReadContainer(kind, input, 0, true, zipDirectory, deep);
    } else if (kind == Kind::Pdf) {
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
    }
    return deep.FileUnreadable() ? FileEnd::ReadFailed : FileEnd::Done;
}

} // namespace

int CheckFileUrlsDeep(ScannedFile& file, ScannedFile::OpenResult opened, std::string_view substring,
                      const KeepReading& keepReading, const DeepLimits& limits)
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
                  keepReading, limits);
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
    return CheckFileUrlsDeep(file, opened, substring, {}, limits);
}

std::vector<std::string> ListFileUrlsDeep(const std::string& path, std::string_view substring,
                                          const KeepReading& keepReading, FileAccess& fs,
                                          const DeepLimits& limits)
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
        keepReading, limits);
    FileBytes bytes(file);
    ReadDeep(bytes, deep);
    seen.clear();
    return SortUniqueNoCase(std::move(texts));
}

std::vector<std::string> ListFileUrlsDeep(const std::string& path, std::string_view substring,
                                          FileAccess& fs, const DeepLimits& limits)
{
    return ListFileUrlsDeep(path, substring, {}, fs, limits);
}

std::vector<std::string> FindContentUrlsDeep(std::string_view content, const DeepLimits& limits)
{
    std::vector<std::string> texts;
    const KeepReading always;
    DeepRead deep(
        [&](std::string_view t) {
            texts.emplace_back(t);
            return true;
        },
        always, limits);
    MemoryBytes bytes(content);
    ReadDeep(bytes, deep);
    return texts;
}

} // namespace ferret
