// How a scan reads (see ScanTree): a plain value the caller fills.
#pragma once

#include "base/FileAccess.h"
#include "scan/FileReader.h"
#include "scan/Gatherer.h"

namespace ferret {

// How a scan reads: the threads that read accepted files, the file access every call goes
// through, the reader, and whether hidden files are walked.
struct ScanOptions
{
    // 1 reads each accepted file on the calling thread; more spread the opening, reading and
    // searching of accepted files over that many threads (see ScanTree).
    unsigned jobs = 1;
    // Never null; must outlive the scan. With jobs > 1 it is called from the worker threads too
    // (openat, fstat, fstatat, pread, close), so it must be safe to call from several threads at
    // once, as the real one is.
    FileAccess* fs = &RealFs();
    FileReader reader; // raw unless made deep
    // Entries whose names begin with "." are walked and read like any other ("." and ".."
    // never); off, they are passed over.
    bool hidden = false;
    // When set (it must outlive the scan), each accepted file is read whole, every occurrence
    // of a URL text that passes the substring going to the gatherer where the file is read, and
    // the sink gets what was gathered (ScanSink::FileGathered) before the file's listing. The
    // files listed are the same as without it.
    const Gatherer* gatherer = nullptr;
};

} // namespace ferret
