#include "results/CsvExport.h"

#include "base/Error.h"
#include "results/Csv.h"

namespace ferret {

bool SaveCsvExport(const std::string& file, const std::vector<std::string>& paths,
                   const VisitOccurrences& visit, const std::function<bool()>& keepWriting,
                   FileAccess& fs)
{
    OutputFile out(fs);
    if (!out.Create(file)) {
        const std::string reason = RefusedLinkReason(file, fs);
        throw Error("Cannot create file " + file + (reason.empty() ? "" : ": " + reason));
    }
    if (!out.Write(CsvHeader())) throw Error("Stream write error");
    std::string rows;
    for (const std::string& path : paths) {
        // One piece per file: a file's rows are written only once its read ended well.
        rows.clear();
        const bool whole =
            visit(path, [&](const UrlOccurrence& occurrence) { rows += CsvRow(path, occurrence); });
        if (!whole || !keepWriting()) return false; // `out` removes its temporary file
        if (!out.Write(rows)) throw Error("Stream write error");
    }
    if (!out.Commit()) throw Error("Stream write error");
    return true;
}

} // namespace ferret
