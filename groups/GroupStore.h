// The store of file groups, Templates.dat: named sets of path masks with an include or exclude
// mode. The store keeps nothing in memory; every operation reads the file, and every change is
// on disk, replaced atomically, before the operation returns.
#pragma once

#include "base/FileAccess.h"
#include "groups/FileGroup.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ferret {

// Templates.dat beside the executable, or in the user's configuration folder for an installed
// program (TemplatesPath, with $XDG_CONFIG_HOME and $HOME or the user's home folder); may make that
// folder.
std::string GroupStorePath();

// The 26 bytes of a new store: the include group "All Files" with the one mask "*".
inline constexpr std::string_view kDefaultTemplates = "[All Files]\r\nMode=0\r\n*=0\r\n";

// Group names are compared without regard to ASCII case. For the reading operations a missing
// or unreadable file reads as empty. A change is made to the file as read: when it exists but
// cannot be read (denied, an I/O error, not a regular file) the change throws
// ferret::Error("Unable to write to <path>") without writing, as does a failed write; either
// way the file is left exactly as it was. A change that would leave the bytes as they are
// writes nothing, so that it never creates a missing file. A change whose group name, mask or
// description holds a CR or LF, or whose mask begins with "[" or ";", would not read back as
// written: it throws ferret::Error("Unable to write to <path>: <why>") before reading the file,
// so nothing is written.
class GroupStore
{
public:
    // The store at `path`, read and written through `fs`, which must outlive every copy.
    explicit GroupStore(std::string path = GroupStorePath(), FileAccess& fs = RealFs())
        : path_(std::move(path)), fs_(&fs)
    {
    }
    const std::string& path() const { return path_; }
    FileAccess& fs() const { return *fs_; }

    // Creates the file with the default content when none exists; an existing file, even an
    // empty one, is left alone. Throws ferret::Error("Cannot create file <path>"). First
    // removes the temporary files that writers killed half way left beside the store.
    void EnsureStore() const;
    // Section names in file order.
    std::vector<std::string> ListGroups() const;
    // True when the group's section holds at least one key line.
    bool GroupExists(std::string_view name) const;
    // Writes "Mode=0" into the group, appending the group when it is new.
    void CreateGroup(std::string_view name) const;
    // Moves the group's pairs (empty values dropped) under the new name, at the end of the file
    // or merged into an existing group of that name. All or nothing.
    void RenameGroup(std::string_view oldName, std::string_view newName) const;
    void DeleteGroup(std::string_view name) const;
    // The group's mode (0 when missing or not an integer) and masks, "0" read as no description.
    FileGroup ReadGroup(std::string_view name) const;
    void WriteMode(std::string_view name, GroupMode mode) const;
    // Stores `mask` with `description`, "0" for none; an existing mask keeps its line.
    void WriteMask(std::string_view name, std::string_view mask,
                   std::string_view description) const;
    // An edit of a mask in one write: `oldMask` removed and `mask` written with `description`,
    // so that the file is either as it was or holds the edited mask (it moves to the end of the
    // section). Throws as the other changes.
    void ReplaceMask(std::string_view name, std::string_view oldMask, std::string_view mask,
                     std::string_view description) const;
    // Removes the mask. A store that cannot be read throws as above; a failed write is ignored.
    void DeleteMask(std::string_view name, std::string_view mask) const;

private:
    std::string path_;
    FileAccess* fs_;
};

} // namespace ferret
