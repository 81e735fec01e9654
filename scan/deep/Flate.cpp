#include "scan/deep/Flate.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace ferret::deep {
namespace {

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

class FlatePdfStreams : public PdfStreams
{
public:
    explicit FlatePdfStreams(DeepRead& deep)
        : deep_(deep), out_(std::make_unique_for_overwrite<unsigned char[]>(kPiece))
    {
    }
    ~FlatePdfStreams() override { EndStream(); }
    FlatePdfStreams(const FlatePdfStreams&) = delete;
    FlatePdfStreams& operator=(const FlatePdfStreams&) = delete;

    void Feed(const unsigned char* p, std::size_t n) override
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
    void Finish() override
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
        // A PDF stream is one step, "pdf", whose search keeps the steps as they are now.
        if (deep_.WantsPlaces()) deep_.Enter({"pdf", std::nullopt});
        search_ = std::make_unique<StreamSearch>(deep_);
        if (deep_.WantsPlaces()) deep_.Leave();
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

} // namespace

std::unique_ptr<Decoder> NewGzipDecoder()
{
    return std::make_unique<GzipDecoder>();
}

std::unique_ptr<PdfStreams> NewPdfStreams(DeepRead& deep)
{
    return std::make_unique<FlatePdfStreams>(deep);
}

} // namespace ferret::deep
