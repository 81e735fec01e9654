// The one door to libarchive: zip, tar and cpio archives, and the streams compressed with bzip2,
// compress (.Z) or lz4, read through the deep reader's caps. Internal to scan/deep/.
#pragma once

#include "scan/deep/DeepRead.h"
#include "scan/deep/Sniff.h"

#include <functional>

namespace ferret::deep {

// A regular member of an archive (or the content of a compressed stream): its data, read through
// the caps, and its level below the file. Valid only during the call.
using OnMember = std::function<void(Source& member, int level)>;

// Reads the container of `kind` whose bytes `input` hands over, found at `level`, and hands each
// regular member to `onMember`, in archive order, until the read ends, a cap is reached or the
// levels run out. `seeks`: `input` is the file itself and can seek (see Pieces::Seek). A zip is
// read through its central directory when `zipDirectory`, as a stream otherwise. False, with
// nothing read, when `kind` is not one that libarchive reads here.
bool ReadArchive(Kind kind, Pieces& input, int level, bool seeks, bool zipDirectory, DeepRead& deep,
                 const OnMember& onMember);

} // namespace ferret::deep
