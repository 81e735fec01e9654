/*
 * Chooses between the raw and the deep reader for each question (check, list, list with schemes,
 * visit), going only by options_.deep, and gives each deep call options_.limits as well. Each
 * method is a thin dispatch with no state of its own, so a FileReader can be copied freely. The
 * path overloads open the file themselves through the FileAccess they are given, while the
 * ScannedFile overloads expect a file that is already opened, along with its open result.
 */
#include "scan/FileReader.h"

namespace ferret {

int FileReader::Check(ScannedFile& file, ScannedFile::OpenResult opened, std::string_view substring,
                      const KeepReading& keepReading) const
{
    if (options_.deep)
        return CheckFileUrlsDeep(file, opened, substring, keepReading, options_.limits);
    return CheckFileUrls(file, opened, substring, keepReading);
}

int FileReader::Check(const std::string& path, std::string_view substring, FileAccess& fs) const
{
    // `file` closes its descriptor when it goes out of scope, which is after the check has
    // finished.
    ScannedFile file(fs);
    const ScannedFile::OpenResult opened = file.open(path);
    // No KeepReading is passed here, so the check always reads the whole file or stops at the
    // first match.
    return Check(file, opened, substring);
}

std::vector<std::string> FileReader::List(const std::string& path, std::string_view substring,
                                          FileAccess& fs, const KeepReading& keepReading) const
{
    if (options_.deep) return ListFileUrlsDeep(path, substring, keepReading, fs, options_.limits);
    // The raw lister only hands texts to a callback, so each view is copied into a string here,
    // because the bytes stop being valid once the callback returns.
    std::vector<std::string> texts;
    ListFileUrls(
        path, substring, [&](std::string_view text) { texts.emplace_back(text); }, fs, keepReading);
    return texts;
}

void FileReader::List(const std::string& path, std::string_view substring,
                      const std::function<void(std::string_view)>& onText, FileAccess& fs,
                      const KeepReading& keepReading) const
{
    // The deep reader has no callback form, so its whole list is built before the first text
    // reaches onText.
    if (!options_.deep) return ListFileUrls(path, substring, onText, fs, keepReading);
    for (const std::string& text :
         ListFileUrlsDeep(path, substring, keepReading, fs, options_.limits))
        onText(text);
}

std::vector<SchemedUrl> FileReader::ListWithSchemes(const std::string& path,
                                                    std::string_view substring, FileAccess& fs,
                                                    const KeepReading& keepReading) const
{
    if (options_.deep)
        return ListFileUrlsDeepWithSchemes(path, substring, keepReading, fs, options_.limits);
    return ListFileUrlsWithSchemes(path, substring, fs, keepReading);
}

VisitResult FileReader::Visit(const std::string& path, std::string_view substring,
                              const OnOccurrence& onOccurrence, FileAccess& fs,
                              const KeepReading& keepReading) const
{
    // The deep functions take keepReading before fs, and the limits last, so their argument order
    // differs from the raw ones.
    if (options_.deep)
        return VisitFileUrlsDeep(path, substring, onOccurrence, keepReading, fs, options_.limits);
    return VisitFileUrls(path, substring, onOccurrence, fs, keepReading);
}

VisitResult FileReader::Visit(ScannedFile& file, ScannedFile::OpenResult opened,
                              std::string_view substring, const OnOccurrence& onOccurrence,
                              const KeepReading& keepReading) const
{
    // This is the same dispatch for a file that is already open; no FileAccess is involved because
    // the file holds its own descriptor.
    if (options_.deep)
        return VisitFileUrlsDeep(file, opened, substring, onOccurrence, keepReading,
                                 options_.limits);
    return VisitFileUrls(file, opened, substring, onOccurrence, keepReading);
}

} // namespace ferret
