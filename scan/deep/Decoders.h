// The decoders of bare compressed streams, fed and drained in pieces: xz and lzip (liblzma) and
// zstd (libzstd) here, gzip beside the other zlib reader (Flate.h). Internal to scan/deep/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ferret::deep {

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

// xz (or lzip, when `lzip`) with liblzma, whose dictionary may not take more than `memlimit`;
// streams that follow each other are read as one.
std::unique_ptr<Decoder> NewLzmaDecoder(bool lzip, std::uint64_t memlimit);
// zstd with libzstd, whose window may not take more than `memlimit`; frames that follow each
// other are read as one stream.
std::unique_ptr<Decoder> NewZstdDecoder(std::uint64_t memlimit);

} // namespace ferret::deep
