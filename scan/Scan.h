// One scan, composed in one place: walk the tree, ask the accept rule for each file, read and
// search each accepted file, report what was found. The main window and ferret-scan both run
// this function; each only receives what happened through its ScanSink.
#pragma once

#include "groups/AcceptRule.h"
#include "scan/ScanOptions.h"
#include "scan/ScanSink.h"

#include <cstdint>
#include <functional>
#include <string>

namespace ferret {

// Scans the tree below `root` (a folder; see DriveRoot): every file that `rule` accepts is read
// by `options.reader` and searched for a URL containing `substring()`, which is asked again for
// each accepted file (the user may change it during a run). Returns the byte total of the files
// visited. A root or directory that cannot be listed is skipped; a file that cannot be read is
// listed as unreadable. Every file system call goes through `options.fs`. An exception thrown
// by the sink or the file system leaves the scan with every listing closed.
//
// With options.jobs > 1 the opening, reading and searching of accepted files is spread over
// that many threads. The walk, the accept test, the substring and every call of the sink stay on
// the calling thread, in walk order: the sink sees the same FileVisited and FileListed calls as
// with one thread, the listings later (as each file's turn comes) but never out of order; the
// byte total of FileVisited counts a file that a worker opens once its answer is taken (the
// returned total is complete). At most a small window of files is in flight at once, whatever
// the size of the tree, and never more descriptors are held than the process may open beside
// the walk's own folders (with too few to spare, or threads that cannot be started, the scan
// reads on the calling thread). Running() is asked at the same check points; when it answers
// false, the files visited so far are still listed and nothing after them is read.
// KeepReading() is asked every few milliseconds while the calling thread waits for a file in
// flight; a false answer ends every large read in flight at once (small files are read to their
// end), lists the files whose reads had finished up to the first that had not, and nothing from
// that one on, and ends the scan.
std::int64_t ScanTree(const std::string& root, const AcceptRule& rule,
                      const std::function<std::string()>& substring, ScanSink& sink,
                      const ScanOptions& options = {});

} // namespace ferret
