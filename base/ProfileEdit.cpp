#include "base/ProfileEdit.h"

#include "base/Error.h"

#include <cerrno>
#include <sys/stat.h>

namespace ferret {

LoadedProfile LoadProfileForChange(const std::string& path, FileAccess& fs)
{
    LoadedProfile loaded;
    if (!ReadWholeFile(path, &loaded.bytes, fs)) {
        struct stat st;
        if (errno != ENOENT || fs.stat(path.c_str(), &st) == 0 || errno != ENOENT)
            throw Error("Unable to write to " + path);
    }
    loaded.profile = ProfileFile::Parse(loaded.bytes);
    return loaded;
}

bool SaveChangedProfile(const std::string& path, const LoadedProfile& loaded, FileAccess& fs)
{
    const std::string bytes = loaded.profile.Serialize();
    return bytes == loaded.bytes || ReplaceFileAtomically(path, bytes, fs);
}

void SaveChangedProfileOrThrow(const std::string& path, const LoadedProfile& loaded, FileAccess& fs)
{
    if (!SaveChangedProfile(path, loaded, fs)) throw Error("Unable to write to " + path);
}

} // namespace ferret
