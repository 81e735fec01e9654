// File-type descriptions by file name or extension, read from Dictionary.dat.
#pragma once

#include "base/TextCompare.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ferret {

// The small record attached to list entries: a results entry, a mask line or a dictionary key.
struct TFileExtInfo
{
    static constexpr std::uint16_t kUnreadable = 1; // bit 0 of Flags: the scan could not read it

    std::string Info;        // a file-type description from the dictionary
    std::string Description; // the user's own description of a mask; empty means none
    std::uint16_t Flags = 0;
    int Error = 0; // with kUnreadable: the errno of the failed open or read (0: not known)

    // Description when it is not empty, else Info.
    const std::string& DisplayText() const { return Description.empty() ? Info : Description; }
};

// The dictionary: keys kept sorted by the locale-aware comparison that ignores case, one entry
// per key (the spelling first added stays, a later record replaces the earlier). Owns its
// records.
class TFileExtInfoList
{
public:
    // Adds `key` with `info`, or gives an existing equal key the new record.
    void Add(std::string_view key, std::unique_ptr<TFileExtInfo> info);
    // The record of a key equal to `key`, or nullptr. Bisection search.
    const TFileExtInfo* Find(std::string_view key) const;
    std::size_t Count() const { return entries_.size(); }
    const std::string& Key(std::size_t i) const { return entries_[i].key; }

    // Reads the sections "Extensions", then "Special Files", of the profile file at `path`
    // (default: Dictionary.dat beside the executable, else the installed one: DataFilePath).
    // Entries with an empty value are skipped; a missing or unreadable file adds nothing. Never
    // fails.
    void Load(const std::string& path);
    void Load();

    // The description for a full path or a mask: empty for a text ending in * or ?; else the
    // name part (after the last *, ?, \ or /) looked up whole, then its extension (from its
    // last dot). "/" separates folders as "\" does. Empty when nothing applies.
    std::string GetInfo(std::string_view text) const;

private:
    struct Entry
    {
        std::string key;
        NoCaseKey sortKey;
        std::unique_ptr<TFileExtInfo> info;
    };
    std::vector<Entry>::const_iterator LowerBound(const NoCaseKey& key,
                                                  std::string_view text) const;
    std::vector<Entry> entries_;
};

// The process-wide dictionary, created and loaded on first use; call it at start-up before any
// window exists. Lives until the process ends.
TFileExtInfoList& FileExtInfoList();

} // namespace ferret
