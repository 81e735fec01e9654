// The CSV form of a results list saved to a file: the header, then a row for every place a URL
// text was found in each listed file, written as ferret-scan --csv writes them (see Csv.h).
#pragma once

#include "base/FileAccess.h"
#include "scan/UrlOccurrence.h"

#include <functional>
#include <string>
#include <vector>

namespace ferret {

// Hands each occurrence found in the file at `path` to `onOccurrence`, in file order; false
// when the read was ended before the file was read whole (what it handed over is then dropped).
using VisitOccurrences = std::function<bool(
    const std::string& path, const std::function<void(const UrlOccurrence&)>& onOccurrence)>;

// Saves the CSV form of `paths` to `file`, which is replaced only once the whole form is written
// (see OutputFile). `keepWriting` is asked before each file's rows are written; when it answers
// false, or a visit was ended, the export ends there without a word, the old file is left as it
// was, no temporary file stays, and the answer is false (true when the file was written whole).
// Throws Error("Cannot create file <file>") when it cannot be created, before anything is
// written (": <reason>" added for a link that RefusedLinkReason refuses), and
// Error("Stream write error") when a write or the final replace fails.
bool SaveCsvExport(const std::string& file, const std::vector<std::string>& paths,
                   const VisitOccurrences& visit, const std::function<bool()>& keepWriting,
                   FileAccess& fs = RealFs());

} // namespace ferret
