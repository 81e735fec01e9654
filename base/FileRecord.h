// The record kept with an entry of a list: its file-type description, the user's description
// of a mask, and whether the scan could read a results entry.
#pragma once

#include <cstdint>
#include <string>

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

} // namespace ferret
