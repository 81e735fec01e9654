#include "scan/deep/Archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

namespace ferret::deep {
namespace {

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

// Tells `deep` the containers that the member `entry` lies in, outermost first: each compression
// the reader undid, then the archive with the member's name (none for a bare compressed
// stream). Returns how many were entered.
std::size_t EnterSteps(archive* a, archive_entry* entry, DeepRead& deep)
{
    std::size_t entered = 0;
    // The reader counts its filters from the innermost; the last is the file itself.
    for (int i = archive_filter_count(a) - 1; i >= 0; --i) {
        const int code = archive_filter_code(a, i);
        if (code == ARCHIVE_FILTER_NONE) continue;
        std::string name = code == ARCHIVE_FILTER_COMPRESS ? "compress" : archive_filter_name(a, i);
        deep.Enter({std::move(name), std::nullopt});
        ++entered;
    }
    const char* kind = nullptr;
    switch (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_ZIP:
        kind = "zip";
        break;
    case ARCHIVE_FORMAT_TAR:
        kind = "tar";
        break;
    case ARCHIVE_FORMAT_CPIO:
        kind = "cpio";
        break;
    case ARCHIVE_FORMAT_RAW:
        break;
    default:
        kind = archive_format_name(a);
        break;
    }
    if (kind) {
        const char* name = archive_entry_pathname(entry);
        deep.Enter({kind, std::string(name ? name : "")});
        ++entered;
    }
    return entered;
}

// Reads the archive or compressed stream behind `a` (callbacks set, not yet opened) and hands
// each regular member to `onMember`, `level` being the level of the archive's own bytes.
// `seeks`: the reader reads the file itself and may seek in it.
void ReadEntries(archive* a, Pieces& input, int level, bool seeks, DeepRead& deep,
                 const OnMember& onMember)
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
        if (regular) {
            const std::size_t entered = deep.WantsPlaces() ? EnterSteps(a, entry, deep) : 0;
            onMember(member, level + steps);
            deep.Leave(entered);
        } else
            PassOver(member, deep);
        if (deep.FileRoom() == 0) break;
        if (member.Capped() && !cheapSkip) break;
    }
}

// A reader for one kind of container. A compressed stream is read as one bare stream, whatever
// it holds (a tar inside is the next level's business: left to guess, the reader would take
// a stream that starts with zeros for an empty tar). Only the filters built into the library
// are used: programs outside the process are never started. gzip, xz, lzip and zstd are not
// among them: they are decoded by the deep reader (Decoders.h, Flate.h), where their header and
// memory are checked.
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

// libarchive's callbacks over Pieces.
la_ssize_t ReadCallback(archive* a, void* self, const void** out)
{
    const unsigned char* piece = nullptr;
    const long got = static_cast<Pieces*>(self)->Take(&piece);
    *out = piece;
    if (got < 0) {
        archive_set_error(a, EIO, "read error");
        return ARCHIVE_FATAL;
    }
    return got;
}

la_int64_t SeekCallback(archive*, void* self, la_int64_t offset, int whence)
{
    const std::int64_t to = static_cast<Pieces*>(self)->Seek(offset, whence);
    return to < 0 ? ARCHIVE_FATAL : to;
}

la_int64_t SkipCallback(archive*, void* self, la_int64_t request)
{
    return static_cast<Pieces*>(self)->Skip(request);
}

} // namespace

bool ReadArchive(Kind kind, Pieces& input, int level, bool seeks, bool zipDirectory, DeepRead& deep,
                 const OnMember& onMember)
{
    const std::unique_ptr<archive, ArchiveFree> a = NewReader(kind, zipDirectory);
    if (!a) return false;
    archive_read_set_read_callback(a.get(), &ReadCallback);
    if (seeks) {
        archive_read_set_seek_callback(a.get(), &SeekCallback);
        archive_read_set_skip_callback(a.get(), &SkipCallback);
    }
    archive_read_set_callback_data(a.get(), &input);
    ReadEntries(a.get(), input, level, seeks, deep, onMember);
    return true;
}

} // namespace ferret::deep
