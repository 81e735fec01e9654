// What the parts of the deep reader share: the state of one file's read (texts, caps, the end),
// the search of one stream, and the two shapes a stream's bytes come in (read forward, or
// handed over in pieces). Internal to scan/deep/.
#pragma once

#include "scan/UrlScan.h"
#include "scan/deep/DeepLimits.h"
#include "scan/deep/Utf16Scan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

namespace ferret::deep {

// The size of every piece read, raw or decompressed.
constexpr std::size_t kPiece = 64 * 1024;
// The most that deflate makes of one byte.
constexpr std::uint64_t kInflateRatio = 1032;

// The bytes of the file being read, at any offset: the file itself, or bytes in memory.
class RandomBytes
{
public:
    virtual ~RandomBytes() = default;
    virtual std::uint64_t Size() const = 0;
    // Bytes read at `offset`: >0, 0 at the end, -1 on an error.
    virtual long ReadAt(unsigned char* buf, std::size_t n, std::uint64_t offset) = 0;
};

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
    // A read whose texts come with their schemes (see SchemedUrl): `onText` gets each text and
    // the scheme written before its "://" in the same stream and encoding.
    DeepRead(std::function<bool(std::string_view, std::string_view)> onText,
             const KeepReading& keepReading, const DeepLimits& limits)
        : onSchemed_(std::move(onText)), keepReading_(keepReading), limits_(limits)
    {
    }
    // A read that hands over every occurrence that passes `substring`, with its place (see
    // FileReader::Visit); `onOccurrence` must outlive the read.
    DeepRead(const OnOccurrence& onOccurrence, std::string_view substring,
             const KeepReading& keepReading, const DeepLimits& limits)
        : onOccurrence_(&onOccurrence), substring_(substring), keepReading_(keepReading),
          limits_(limits)
    {
    }
    ~DeepRead();
    DeepRead(const DeepRead&) = delete;
    DeepRead& operator=(const DeepRead&) = delete;

    const DeepLimits& Limits() const { return limits_; }
    // True once the texts are no longer wanted or the caller asked to stop.
    bool Ended() const { return stopped_ || interrupted_; }
    bool Stopped() const { return stopped_; }
    bool Interrupted() const { return interrupted_; }
    // Whether the texts are wanted with their schemes (then Text with a scheme is called).
    bool WantsSchemes() const { return static_cast<bool>(onSchemed_); }
    // Whether occurrences are wanted with their places (then Occurrence is called instead of
    // Text, and the containers of the streams are kept).
    bool WantsPlaces() const { return onOccurrence_ != nullptr; }
    // An occurrence whose place `o` holds (all but its text and containers), found in a stream
    // held by `containers`: handed over when its text passes the filter.
    void Occurrence(std::string_view text, UrlOccurrence& o,
                    const std::vector<ContainerStep>& containers)
    {
        if (stopped_ || !PassesSubstring(text, substring_)) return;
        o.text.assign(text);
        o.containers = containers;
        (*onOccurrence_)(o);
    }
    // A text found where its place is not reported (see StreamSearch::KeepPlacesToMembers):
    // remembered when it passes the filter.
    void UnplacedText(std::string_view text)
    {
        if (!stopped_ && PassesSubstring(text, substring_)) unplaced_ = true;
    }
    bool HadUnplacedText() const { return unplaced_; }
    // The streams read from here on lie inside one more container (only kept with places).
    void Enter(ContainerStep step) { chain_.push_back(std::move(step)); }
    void Leave(std::size_t steps = 1)
    {
        chain_.resize(chain_.size() - std::min(steps, chain_.size()));
    }
    const std::vector<ContainerStep>& Chain() const { return chain_; }
    bool Text(std::string_view text)
    {
        if (!stopped_ && !(onText_ ? onText_(text) : onSchemed_(text, {}))) stopped_ = true;
        return !stopped_;
    }
    bool Text(std::string_view text, std::string_view scheme)
    {
        if (!stopped_ && !onSchemed_(text, scheme)) stopped_ = true;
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
    void NeedHeavyPlace();

private:
    std::function<bool(std::string_view)> onText_;
    std::function<bool(std::string_view, std::string_view)> onSchemed_;
    const OnOccurrence* onOccurrence_ = nullptr;
    std::string_view substring_;
    std::vector<ContainerStep> chain_;
    const KeepReading& keepReading_;
    DeepLimits limits_;
    bool stopped_ = false;
    bool interrupted_ = false;
    std::uint64_t decompressed_ = 0;
    std::uint32_t members_ = 0;
    bool fileReadFailed_ = false;
    bool unplaced_ = false; // see UnplacedText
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
        : deep_(deep), schemes_(deep.WantsSchemes() || deep.WantsPlaces()),
          storage_(
              std::make_unique_for_overwrite<unsigned char[]>(kSchemeLookBack + kUrlBlockSize)),
          block_(storage_.get() + kSchemeLookBack), floor_(block_), utf16_(NewUtf16Search())
    {
        if (deep.WantsPlaces()) containers_ = deep.Chain();
    }
    // The stream is an archive whose members are read too: its places are not reported, so
    // that a URL of a member is visited once, in its member (an uncompressed member's bytes
    // stand in the archive's own bytes as well). Texts and checks are not affected.
    void KeepPlacesToMembers() { quiet_ = deep_.WantsPlaces(); }
    bool Feed(const unsigned char* p, std::size_t n)
    {
        if (deep_.Ended() || !utf16_.Feed(p, n)) return false;
        while (n > 0) {
            const std::size_t k = std::min(n, kUrlBlockSize - fill_);
            std::memcpy(block_ + fill_, p, k);
            fill_ += k;
            p += k;
            n -= k;
            if (fill_ < kUrlBlockSize) break;
            if (!Search(true)) return false;
            offset_ += kUrlBlockStride;
            // A scheme may begin before the next block: its last bytes before it are kept.
            if (schemes_) {
                std::memcpy(storage_.get(), block_ + kUrlBlockStride - kSchemeLookBack,
                            kSchemeLookBack);
                floor_ = storage_.get();
            }
            std::memmove(block_, block_ + kUrlBlockStride, kUrlBlockSize - kUrlBlockStride);
            fill_ = kUrlBlockSize - kUrlBlockStride;
        }
        return true;
    }
    bool Finish()
    {
        if (deep_.Ended()) return false;
        return Search(false) && utf16_.Finish();
    }

private:
    Utf16UrlSearch NewUtf16Search()
    {
        DeepRead& deep = deep_;
        if (deep.WantsPlaces())
            return Utf16UrlSearch(
                [this, &deep, containers = deep.Chain()](const Utf16Place& place) {
                    if (quiet_) {
                        deep.UnplacedText(place.text);
                        return !deep.Ended();
                    }
                    UrlOccurrence o;
                    o.scheme.assign(place.scheme);
                    o.offset = place.offset;
                    o.line = place.line;
                    o.encoding = place.little ? "utf-16le" : "utf-16be";
                    deep.Occurrence(place.text, o, containers);
                    return !deep.Ended();
                });
        if (!deep.WantsSchemes())
            return Utf16UrlSearch([&deep](std::string_view t) { return deep.Text(t); });
        return Utf16UrlSearch(
            [&deep](std::string_view t, std::string_view scheme) { return deep.Text(t, scheme); });
    }
    bool Search(bool full)
    {
        if (deep_.WantsPlaces()) {
            places_.BlockRead(block_, fill_, offset_, floor_);
            const bool goOn = SearchUrlBlock(block_, fill_, full, [this](std::string_view t) {
                if (quiet_)
                    deep_.UnplacedText(t);
                else if (places_.Place(t, occurrence_))
                    deep_.Occurrence(t, occurrence_, containers_);
                return !deep_.Ended();
            });
            places_.BlockDone();
            return goOn;
        }
        if (!schemes_)
            return SearchUrlBlock(block_, fill_, full,
                                  [this](std::string_view t) { return deep_.Text(t); });
        return SearchUrlBlock(block_, fill_, full, [this](std::string_view t) {
            const auto* separator = reinterpret_cast<const unsigned char*>(t.data()) - 3;
            return deep_.Text(t, SchemeBefore(separator, floor_));
        });
    }

    DeepRead& deep_;
    bool schemes_;
    bool quiet_ = false; // see KeepPlacesToMembers
    // The block, with room before it for the bytes that precede it in the stream.
    std::unique_ptr<unsigned char[]> storage_;
    unsigned char* block_;
    const unsigned char* floor_; // the first byte a scheme may be read back to
    std::size_t fill_ = 0;
    Utf16UrlSearch utf16_;
    // With places: the containers of this stream, its place keeping, and the stream offset of
    // the block.
    std::vector<ContainerStep> containers_;
    OccurrencePlaces places_;
    UrlOccurrence occurrence_;
    std::uint64_t offset_ = 0;
};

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

    // Next for a reader that may loop: the piece is taken from the budget (see LimitPieces), and
    // a reader that keeps asking after the end (a loop inside a library) is refused after a few
    // asks, whatever it is doing. -1 for a refusal.
    long Take(const unsigned char** piece)
    {
        long got = Next(piece);
        if (got > 0 && budget_) {
            if (static_cast<std::uint64_t>(got) > *budget_)
                got = -1;
            else
                *budget_ -= static_cast<std::uint64_t>(got);
        }
        if (got < 0 || (got == 0 && ++endsGiven_ > kEndsAllowed)) return -1;
        return got;
    }
    // For input that is the file itself: moves the position as lseek would (`whence` SEEK_SET,
    // SEEK_CUR or SEEK_END); the new position, or -1. Other input cannot seek.
    virtual std::int64_t Seek(std::int64_t offset, int whence)
    {
        (void)offset;
        (void)whence;
        return -1;
    }
    // Moves the position forward by up to `request` bytes, within the input; how far it went.
    virtual std::int64_t Skip(std::int64_t request)
    {
        (void)request;
        return 0;
    }

private:
    static constexpr int kEndsAllowed = 64;
    int endsGiven_ = 0;
    std::uint64_t* budget_ = nullptr;
};

} // namespace ferret::deep
