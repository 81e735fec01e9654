// Ferret's own small settings file, Ferret.ini, kept beside the group store: choices of the
// window that are remembered between runs and are not file groups (Templates.dat holds only
// groups, and every key line there other than Mode is a mask). An INI file read and written by
// ProfileFile; every change replaces the file atomically, holding the file's lock from its read
// to its write.
#pragma once

#include "base/FileAccess.h"
#include "base/ProfileFile.h"

#include <string>
#include <string_view>
#include <vector>

namespace ferret {

// The settings file that belongs to the group store at `storePath`: Ferret.ini in its folder.
std::string SettingsPathBeside(const std::string& storePath);

class SettingsFile
{
public:
    // The file at `path`, read and written through `fs`, which must outlive the object.
    explicit SettingsFile(std::string path, FileAccess& fs = RealFs())
        : path_(std::move(path)), fs_(&fs)
    {
    }
    const std::string& path() const { return path_; }

    // Whether `key` of `section` holds "1". False when the file, the section or the key is
    // missing, the file cannot be read, or the value is anything else.
    bool Flag(std::string_view section, std::string_view key) const;
    // Stores the flag as "1" or "0", creating the file when it is missing, under the file's
    // lock (see LoadProfileForChange). A file that exists but cannot be read, a lock that cannot
    // be had, or a failed write, throws ferret::Error("Unable to write to <path>") and leaves
    // the file as it was; a value that is there already writes nothing.
    void SetFlag(std::string_view section, std::string_view key, bool on) const;

    // The key lines of `section` (see ProfileFile::Pairs); empty when the file or the section is
    // missing or the file cannot be read.
    std::vector<ProfileFile::Pair> Pairs(std::string_view section) const;
    // Writes `pairs` into `section` under the file's lock, keeping every other line, and creates
    // the file when it is missing. For what the program keeps of its own accord (not a choice
    // the user has just made), so it never writes over anything it is unsure of: a file that
    // cannot be read or is not tidy (ProfileFile::Tidy) is left as it is. False, with the file
    // unchanged, then and when the lock cannot be had, a pair cannot be written or the write
    // fails; never throws.
    bool Keep(std::string_view section, const std::vector<ProfileFile::Pair>& pairs) const;

private:
    std::string path_;
    FileAccess* fs_;
};

} // namespace ferret
