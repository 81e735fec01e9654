#include "scan/deep/DeepScan.h"

#include "base/TextCompare.h"
#include "scan/deep/Archive.h"
#include "scan/deep/Decoders.h"
#include "scan/deep/DeepRead.h"
#include "scan/deep/Flate.h"
#include "scan/deep/Sniff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace ferret {
namespace {

using namespace deep;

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
        const long got = file_.readAt(buf, std::min<std::uint64_t>(n, end_ - offset), offset);
        if (got > 0) read_ += static_cast<std::uint64_t>(got);
        return got;
    }
    // The bytes read so far, those read again for what the file holds included.
    std::uint64_t BytesRead() const { return read_; }

private:
    ScannedFile& file_;
    std::uint64_t end_;
    std::uint64_t read_ = 0;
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

void SearchStream(Source& src, int level, DeepRead& deep);

// The file's bytes as a reader's input, with seeking (a zip's directory is at its end).
class FileInput : public Pieces
{
public:
    FileInput(RandomBytes& bytes, DeepRead& deep)
        : bytes_(bytes), deep_(deep), buf_(std::make_unique_for_overwrite<unsigned char[]>(kPiece))
    {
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

    std::int64_t Seek(std::int64_t offset, int whence) override
    {
        const std::int64_t size = static_cast<std::int64_t>(bytes_.Size());
        std::int64_t to = offset;
        if (whence == SEEK_CUR) to += static_cast<std::int64_t>(pos_);
        if (whence == SEEK_END) to += size;
        if (to < 0) return -1;
        pos_ = static_cast<std::uint64_t>(to);
        return to;
    }
    std::int64_t Skip(std::int64_t request) override
    {
        const std::uint64_t size = bytes_.Size();
        const std::uint64_t left = size > pos_ ? size - pos_ : 0;
        const std::uint64_t k = std::min<std::uint64_t>(left, request > 0 ? request : 0);
        pos_ += k;
        return static_cast<std::int64_t>(k);
    }

private:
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

// The decoder for `kind`, given the decoder memory the file has left; null for a kind that is
// not decoded here. A large decoder first takes the file's place among the few that may hold
// one at once.
std::unique_ptr<Decoder> NewDecoder(Kind kind, DeepRead& deep)
{
    switch (kind) {
    case Kind::Gzip:
        return NewGzipDecoder();
    case Kind::Xz:
    case Kind::Lzip:
        deep.NeedHeavyPlace();
        return NewLzmaDecoder(kind == Kind::Lzip, deep.DecoderRoom());
    case Kind::Zstd:
        deep.NeedHeavyPlace();
        return NewZstdDecoder(deep.DecoderRoom());
    default:
        return nullptr;
    }
}

// The name of a compression that NewDecoder reads, as a container step says it.
const char* DecoderName(Kind kind)
{
    switch (kind) {
    case Kind::Gzip:
        return "gzip";
    case Kind::Xz:
        return "xz";
    case Kind::Lzip:
        return "lzip";
    case Kind::Zstd:
        return "zstd";
    default:
        return "stream";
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
        if (deep.WantsPlaces()) deep.Enter({DecoderName(kind), std::nullopt});
        SearchStream(decoded, level + 1, deep);
        if (deep.WantsPlaces()) deep.Leave();
        return;
    }
    ReadArchive(
        kind, input, level, seeks, zipDirectory, deep,
        [&deep](Source& member, int memberLevel) { SearchStream(member, memberLevel, deep); });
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
        if (IsArchive(kind)) search.KeepPlacesToMembers();
        StreamInput input(head.get(), headSize, src, search);
        ReadContainer(kind, input, level, false, false, deep);
        if (!deep.Ended()) input.Drain();
    } else {
        std::unique_ptr<PdfStreams> pdf;
        if (kind == Kind::Pdf) pdf = NewPdfStreams(deep);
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
                // A file that is an archive, read below member by member, visits each URL there.
                if (headSize == kSniffBytes || static_cast<std::size_t>(got) < kPiece)
                    if (deep.Limits().depth > 0 && IsArchive(Sniff(head, headSize)))
                        search.KeepPlacesToMembers();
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
        const std::unique_ptr<PdfStreams> pdf = NewPdfStreams(deep);
        for (std::uint64_t offset = 0; !deep.Ended();) {
            if (!deep.Tick()) break;
            const long got = bytes.ReadAt(piece.get(), kPiece, offset);
            if (got < 0) deep.FileReadFailed();
            if (got <= 0) break;
            pdf->Feed(piece.get(), static_cast<std::size_t>(got));
            offset += static_cast<std::uint64_t>(got);
        }
        pdf->Finish();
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

namespace {

// Texts held in a vector, each named by its index, for the sort that says which it keeps.
class IndexedTexts : public TextSource
{
public:
    explicit IndexedTexts(const std::vector<SchemedUrl>& urls) : urls_(urls) {}
    std::size_t Count() const override { return urls_.size(); }
    void ForEach(const std::function<void(std::uint64_t)>& each) const override
    {
        for (std::size_t i = 0; i < urls_.size(); ++i) each(i);
    }
    std::string_view Text(std::uint64_t handle) const override
    {
        return urls_[static_cast<std::size_t>(handle)].text;
    }

private:
    const std::vector<SchemedUrl>& urls_;
};

} // namespace

std::vector<SchemedUrl> ListFileUrlsDeepWithSchemes(const std::string& path,
                                                    std::string_view substring,
                                                    const KeepReading& keepReading, FileAccess& fs,
                                                    const DeepLimits& limits)
{
    // In order of discovery, each text once with the scheme it was first found with.
    std::vector<SchemedUrl> found;
    std::unordered_set<std::string> seen;
    ScannedFile file(fs);
    if (file.open(path) != ScannedFile::Opened) return found;
    DeepRead deep(
        [&](std::string_view t, std::string_view scheme) {
            if (PassesSubstring(t, substring) && seen.emplace(t).second)
                found.push_back({std::string(t), std::string(scheme)});
            return true;
        },
        keepReading, limits);
    FileBytes bytes(file);
    ReadDeep(bytes, deep);
    seen.clear();
    std::vector<SchemedUrl> urls;
    SortUniqueNoCase(IndexedTexts(found),
                     [&](std::uint64_t i) { urls.push_back(found[static_cast<std::size_t>(i)]); });
    return urls;
}

VisitResult VisitFileUrlsDeep(const std::string& path, std::string_view substring,
                              const OnOccurrence& onOccurrence, const KeepReading& keepReading,
                              FileAccess& fs, const DeepLimits& limits)
{
    ScannedFile file(fs);
    const ScannedFile::OpenResult opened = file.open(path);
    return VisitFileUrlsDeep(file, opened, substring, onOccurrence, keepReading, limits);
}

VisitResult VisitFileUrlsDeep(ScannedFile& file, ScannedFile::OpenResult opened,
                              std::string_view substring, const OnOccurrence& onOccurrence,
                              const KeepReading& keepReading, const DeepLimits& limits)
{
    VisitResult result;
    switch (opened) {
    case ScannedFile::Opened:
        break;
    case ScannedFile::NotRegular:
        return result;
    case ScannedFile::Failed:
        result.readable = false;
        result.error = file.error();
        return result;
    }
    DeepRead deep(onOccurrence, substring, keepReading, limits);
    FileBytes bytes(file);
    if (ReadDeep(bytes, deep) == FileEnd::ReadFailed) {
        result.readable = false;
        result.error = file.error();
    }
    result.bytesRead = bytes.BytesRead();
    result.interrupted = deep.Interrupted();
    result.unplacedText = deep.HadUnplacedText();
    return result;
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
