/*
 * Keeps the dictionary as a vector ordered by CompareNoCase over the case-ignoring key and the key
 * text, so Add, Find and Load's sort agree. Find and Add bisect through LowerBound. Load appends
 * every parsed record after the existing entries and sorts once.
 */
#include "filetypes/FileTypeDictionary.h"

#include "base/AppPaths.h"
#include "base/FileAccess.h"
#include "base/ProfileFile.h"

#include <algorithm>

namespace ferret {

std::vector<TFileExtInfoList::Entry>::const_iterator
TFileExtInfoList::LowerBound(const NoCaseKey& key, std::string_view text) const
{
    // The first entry not ordered before `key`: the equal entry, or the place to insert.
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [text](const Entry& e, const NoCaseKey& k) {
                                return CompareNoCase(e.sortKey, e.key, k, text) < 0;
                            });
}

void TFileExtInfoList::Add(std::string_view key, std::unique_ptr<TFileExtInfo> info)
{
    NoCaseKey sortKey(key);
    auto at = LowerBound(sortKey, key);
    // On an equal key only the record is replaced, so the spelling first added stays.
    if (at != entries_.end() && CompareNoCase(at->sortKey, at->key, sortKey, key) == 0) {
        entries_[static_cast<std::size_t>(at - entries_.begin())].info = std::move(info);
        return;
    }
    entries_.insert(at, Entry{std::string(key), std::move(sortKey), std::move(info)});
}

const TFileExtInfo* TFileExtInfoList::Find(std::string_view key) const
{
    const NoCaseKey sortKey(key);
    auto at = LowerBound(sortKey, key);
    if (at == entries_.end() || CompareNoCase(at->sortKey, at->key, sortKey, key) != 0)
        return nullptr;
    return at->info.get();
}

void TFileExtInfoList::Load(const std::string& path)
{
    std::string bytes;
    // A missing or unreadable file returns here, before the move, so the current entries stay.
    if (!ReadWholeFile(path, &bytes)) return;
    const ProfileFile profile = ProfileFile::Parse(bytes);
    // All keys are added at once, then sorted: inserting each into the sorted list would move
    // the list for every key, which a long dictionary made quadratic.
    std::vector<Entry> added = std::move(entries_);
    for (const char* section : {"Extensions", "Special Files"}) {
        for (const auto& [key, value] : profile.Pairs(section)) {
            if (value.empty()) continue;
            auto info = std::make_unique<TFileExtInfo>();
            info->Info = value.substr(0, 99999);
            added.push_back(Entry{key, NoCaseKey(key), std::move(info)});
        }
    }
    // Equal keys stay in the order added: the first spelling stays, the last record wins, as
    // Add gives them one by one.
    std::stable_sort(added.begin(), added.end(), [](const Entry& a, const Entry& b) {
        return CompareNoCase(a.sortKey, a.key, b.sortKey, b.key) < 0;
    });
    // Makes the moved-from vector known empty before the merge refills it.
    entries_.clear();
    for (Entry& e : added) {
        // Equal keys are adjacent after sorting, so comparing with the last kept entry is enough.
        // Entries held before Load sort first among equals, so their spelling stays.
        if (!entries_.empty() &&
            CompareNoCase(entries_.back().sortKey, entries_.back().key, e.sortKey, e.key) == 0)
            entries_.back().info = std::move(e.info);
        else
            entries_.push_back(std::move(e));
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
    // For "C:\docs\a.tar.gz" the name is "a.tar.gz": it is looked up whole, then as ".gz".
    if (cut != std::string_view::npos) name = text.substr(cut + 1, 9999);

    std::string_view fileName = name;
    const std::size_t colon = fileName.find_last_of(":");
    if (colon != std::string_view::npos) fileName = fileName.substr(colon + 1);
    if (const TFileExtInfo* info = Find(fileName)) return info->Info;

    const std::size_t dot = name.rfind('.');
    // A colon after the last dot, as in "a.txt:s", leaves no extension.
    if (dot == std::string_view::npos || name.find_first_of(":\\/", dot) != std::string_view::npos)
        return {};
    if (const TFileExtInfo* info = Find(name.substr(dot))) return info->Info;
    return {};
}

TFileExtInfoList& FileExtInfoList()
{
    static TFileExtInfoList list;
    // Runs Load once, on the first call, even when several threads call it.
    static const bool loaded = (list.Load(), true);
    (void)loaded;
    return list;
}

} // namespace ferret
