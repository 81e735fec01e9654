// How a file is read, chosen once: raw (its bytes as they are) or deep (its bytes and what it
// holds, see DeepScan.h). The value is made where the user makes the choice and carried, as it
// is, to every place that reads a file: the scan, the URL view and the exports.
#pragma once

#include "base/FileAccess.h"
#include "scan/UrlOccurrence.h"
#include "scan/UrlScan.h"
#include "scan/deep/DeepScan.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ferret {

// The choice itself: deep or raw, and the caps of a deep read.
struct ReadOptions
{
    bool deep = false;
    DeepLimits limits;
};

// Reads files one way (a copyable value; holds no file). Every answer is what the raw or the
// deep reader of UrlScan.h and DeepScan.h answers for the same file.
class FileReader
{
public:
    FileReader() = default; // raw
    explicit FileReader(const ReadOptions& options) : options_(options) {}

    const ReadOptions& Options() const { return options_; }
    bool Deep() const { return options_.deep; }

    // Whether the opened file (`opened` is what open or openAt answered) holds a URL text that
    // passes `substring`: 1 yes (the read stops there), 0 no, -1 unreadable, kCheckInterrupted
    // when `keepReading` (asked between the pieces read, when not empty) answered false.
    // Blocks for as long as the read takes; never throws for I/O failures.
    int Check(ScannedFile& file, ScannedFile::OpenResult opened, std::string_view substring,
              const KeepReading& keepReading = {}) const;
    // The same for the file at `path`, opened through `fs`.
    int Check(const std::string& path, std::string_view substring, FileAccess& fs = RealFs()) const;

    // Every URL text of the file at `path` that passes `substring`, sorted by the locale-aware
    // comparison that ignores case and free of repeats under it. Empty when the file cannot be
    // opened; the texts found so far after a read error, or once `keepReading` (when not empty)
    // answered false.
    std::vector<std::string> List(const std::string& path, std::string_view substring,
                                  FileAccess& fs = RealFs(),
                                  const KeepReading& keepReading = {}) const;
    // The same texts in the same order, each handed to `onText` (the bytes are valid only
    // during the call). A raw read then holds no string per text.
    void List(const std::string& path, std::string_view substring,
              const std::function<void(std::string_view)>& onText, FileAccess& fs = RealFs(),
              const KeepReading& keepReading = {}) const;

    // The same texts in the same order as List(), each with the scheme written before its
    // "://" where the text was found first (see SchemedUrl). The scheme is looked for only here:
    // Check and List never pay for it.
    std::vector<SchemedUrl> ListWithSchemes(const std::string& path, std::string_view substring,
                                            FileAccess& fs = RealFs(),
                                            const KeepReading& keepReading = {}) const;

    // Every occurrence of a URL text in the file at `path` whose text passes `substring`, in the
    // order found (file order; a deep read: the file's own bytes first, then each stream as it
    // is read), each exactly once (the block overlap never reports a place twice), with its
    // scheme, offset, line, containers and encoding (see UrlOccurrence). The occurrence handed
    // to `onOccurrence` is valid only during the call. Blocks for the read; an unreadable file
    // is told in the result, never thrown.
    VisitResult Visit(const std::string& path, std::string_view substring,
                      const OnOccurrence& onOccurrence, FileAccess& fs = RealFs(),
                      const KeepReading& keepReading = {}) const;
    // The same for a file opened already (`opened` is what open or openAt answered). A file
    // that holds a URL text passing `substring` has at least one occurrence: Check answers 1
    // for it, whatever the visit met after it.
    VisitResult Visit(ScannedFile& file, ScannedFile::OpenResult opened, std::string_view substring,
                      const OnOccurrence& onOccurrence, const KeepReading& keepReading = {}) const;

private:
    ReadOptions options_;
};

} // namespace ferret
