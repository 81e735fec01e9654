#include "scan/deep/Decoders.h"

#include <lzma.h>
#include <zstd.h>

#include <algorithm>

namespace ferret::deep {
namespace {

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

} // namespace

std::unique_ptr<Decoder> NewLzmaDecoder(bool lzip, std::uint64_t memlimit)
{
    return std::make_unique<LzmaDecoder>(lzip, memlimit);
}

std::unique_ptr<Decoder> NewZstdDecoder(std::uint64_t memlimit)
{
    return std::make_unique<ZstdDecoder>(memlimit);
}

} // namespace ferret::deep
