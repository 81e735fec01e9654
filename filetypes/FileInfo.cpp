/*
 * Keeps the file-type dictionary as a vector sorted by case-ignoring key, so Add and Find both
 * bisect with LowerBound. Load fills it from the profile file, and GetInfo turns a path or mask
 * into a key. FileExtInfoList holds the one shared instance.
 */
#include "filetypes/FileInfo.h"

#include "base/AppPaths.h"
#include "base/FileAccess.h"
#include "base/ProfileFile.h"

#include <algorithm>

namespace ferret {

std::vector<TFileExtInfoList::Entry>::const_iterator
TFileExtInfoList::LowerBound(const NoCaseKey& key) const
{
    // The first entry whose key is not less than `key`: the equal entry if there is one, else the
    // place where inserting keeps the order.
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [](const Entry& e, const NoCaseKey& k) { return e.sortKey < k; });
}

void TFileExtInfoList::Add(std::string_view key, std::unique_ptr<TFileExtInfo> info)
{
    NoCaseKey sortKey(key);
    auto at = LowerBound(sortKey);
    if (at != entries_.end() && at->sortKey.compare(sortKey) == 0) {
        entries_[static_cast<std::size_t>(at - entries_.begin())].info = std::move(info);
        return;
    }
    entries_.insert(at, Entry{std::string(key), std::move(sortKey), std::move(info)});
}

const TFileExtInfo* TFileExtInfoList::Find(std::string_view key) const
{
    const NoCaseKey sortKey(key);
    auto at = LowerBound(sortKey);
    if (at == entries_.end() || at->sortKey.compare(sortKey) != 0) return nullptr;
    return at->info.get();
}

void TFileExtInfoList::Load(const std::string& path)
{
    std::string bytes;
    if (!ReadWholeFile(path, &bytes)) return;
    const ProfileFile profile = ProfileFile::Parse(bytes);
    // Through Add, a key in Special Files equal to one in Extensions replaces that record.
    for (const char* section : {"Extensions", "Special Files"}) {
        for (const auto& [key, value] : profile.Pairs(section)) {
            if (value.empty()) continue;
            auto info = std::make_unique<TFileExtInfo>();
            info->Info = value.substr(0, 99999);
            Add(key, std::move(info));
        }
    }
}

void TFileExtInfoList::Load()
{
    Load(DataFilePath("Dictionary.dat"));
}

std::string TFileExtInfoList::GetInfo(std::string_view text) const
{
    if (text.empty() || text.back() == '*' || text.back() == '?') return {};
    std::string_view name = text;
    const std::size_t cut = text.find_last_of("*?\\/");
    // For "C:\docs\a.tar.gz" the name is "a.tar.gz": it is looked up whole here, then as ".gz"
    // below.
    if (cut != std::string_view::npos) name = text.substr(cut + 1, 9999);

    std::string_view fileName = name;
    const std::size_t colon = fileName.find_last_of(":");
    if (colon != std::string_view::npos) fileName = fileName.substr(colon + 1);
    if (const TFileExtInfo* info = Find(fileName)) return info->Info;

    const std::size_t dot = name.rfind('.');
    // A colon after the last dot, as in "a.txt:s", leaves no extension to look up.
    if (dot == std::string_view::npos || name.find_first_of(":\\/", dot) != std::string_view::npos)
        return {};
    if (const TFileExtInfo* info = Find(name.substr(dot))) return info->Info;
    return {};
}

TFileExtInfoList& FileExtInfoList()
{
    static TFileExtInfoList list;
    // The static initialiser runs Load once, on the first call, even when several threads call it.
    static const bool loaded = (list.Load(), true);
    (void)loaded;
    return list;
}

} // namespace ferret
