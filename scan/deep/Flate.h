// The one door to zlib: gzip streams, and the Flate streams of PDF files. Internal to
// scan/deep/.
#pragma once

#include "scan/deep/Decoders.h"
#include "scan/deep/DeepRead.h"

#include <cstddef>
#include <memory>

namespace ferret::deep {

// gzip with zlib, which checks every field of the header; members that follow each other are
// read as one stream, as gzip itself reads them.
std::unique_ptr<Decoder> NewGzipDecoder();

// The Flate streams of a PDF file handed over in pieces: each stream whose dictionary names
// /FlateDecode is inflated (zlib, capped) and searched as a stream of its own, one level below
// the file; what a stream holds is not opened further. The keywords are found in one pass: the
// last "/FlateDecode", "endstream" and "endobj" before each "stream" keyword are tracked as the
// search moves forward, so a file made of keywords costs no more than any other.
class PdfStreams
{
public:
    virtual ~PdfStreams() = default;
    // The next bytes of the PDF file.
    virtual void Feed(const unsigned char* p, std::size_t n) = 0;
    // After the last bytes: a stream still open is ended and searched.
    virtual void Finish() = 0;
};

// The PDF reader of one file, feeding `deep`, which must outlive it.
std::unique_ptr<PdfStreams> NewPdfStreams(DeepRead& deep);

} // namespace ferret::deep
