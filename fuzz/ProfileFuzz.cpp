// Fuzz target: any bytes read as a profile file come back unchanged, and a few writes read back
// as written, without a crash or a hang.
#include "base/ProfileFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ferret::ProfileFile profile = ferret::ProfileFile::Parse(bytes);
    if (profile.Serialize() != bytes) std::abort();
    const std::vector<std::string> sections = profile.Sections();
    for (const std::string& s : sections) profile.Pairs(s);
    const std::string section = sections.empty() ? std::string("G") : sections.front();
    profile.Write(section, "Mode", "1");
    profile.Write(section, "*.txt", "Text");
    const ferret::ProfileFile again = ferret::ProfileFile::Parse(profile.Serialize());
    bool found = false;
    for (const auto& [key, value] : again.Pairs(section))
        found = found || (ferret::EqualNoCaseAscii(key, "*.txt") && value == "Text");
    // A header name holding "]" or blanks may not read back as the same section; skip those.
    if (!found && section.find_first_of("] \t;[=\r\n") == std::string::npos && !section.empty())
        std::abort();
    profile.EraseSection(section);
    profile.DeleteKey("G", "x");
    return 0;
}
