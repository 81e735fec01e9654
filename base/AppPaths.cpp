#include "base/AppPaths.h"

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ferret {
namespace {

bool IsRegularFile(const std::string& path, FileAccess& fs)
{
    struct stat st;
    return fs.stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The installed data folder for the executable's folder: its parent + "share/ferret/".
std::string SharedDataDir(const std::string& appDir)
{
    if (appDir.size() < 2 || appDir.back() != '/') return {};
    const std::size_t cut = appDir.rfind('/', appDir.size() - 2);
    if (cut == std::string::npos) return {};
    return appDir.substr(0, cut + 1) + "share/ferret/";
}

// Makes `dir` (ending in "/") and the folders above it that are missing; true when it is a
// folder afterwards.
bool MakeFolders(const std::string& dir)
{
    for (std::size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1)) {
        const std::string part = dir.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::vector<std::string> DataFileCandidates(const std::string& name, const std::string& appDir)
{
    std::vector<std::string> paths{appDir + name};
    if (const std::string shared = SharedDataDir(appDir); !shared.empty())
        paths.push_back(shared + name);
    return paths;
}

std::string DataFilePath(const std::string& name, const std::string& appDir, FileAccess& fs)
{
    const std::vector<std::string> paths = DataFileCandidates(name, appDir);
    for (const std::string& path : paths)
        if (IsRegularFile(path, fs)) return path;
    return paths.front();
}

std::string ConfigDir(const char* xdgConfigHome, const char* home)
{
    // Relative values are to be ignored, as an unset one.
    if (xdgConfigHome && xdgConfigHome[0] == '/') {
        std::string dir = xdgConfigHome;
        if (dir.back() != '/') dir += '/';
        return dir + "ferret/";
    }
    if (home && home[0] == '/') {
        std::string dir = home;
        if (dir.back() != '/') dir += '/';
        return dir + ".config/ferret/";
    }
    return {};
}

std::string HomeFolder(const char* homeEnv)
{
    if (homeEnv && homeEnv[0] == '/') return homeEnv;
    // A service or a cron job may run without HOME; the store must not then fall back to the
    // program's folder.
    std::vector<char> buf(16384);
    passwd entry;
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] != '/')
        return {};
    return found->pw_dir;
}

std::string TemplatesPath(const std::string& appDir, const std::string& configDir, FileAccess& fs)
{
    const std::string beside = appDir + "Templates.dat";
    struct stat st;
    if (fs.stat(beside.c_str(), &st) == 0) return beside;
    // An installed program keeps no file of its own beside it even where it could (root may
    // write to /usr/bin): its folder counts as a store's home only when its data lies there
    // too, or nowhere.
    const std::string dictionary = DataFilePath("Dictionary.dat", appDir, fs);
    const bool installed = dictionary != appDir + "Dictionary.dat" && IsRegularFile(dictionary, fs);
    if (!appDir.empty() && !installed && fs.access(appDir.c_str(), W_OK) == 0) return beside;
    if (configDir.empty() || !MakeFolders(configDir)) return beside;
    return configDir + "Templates.dat";
}

} // namespace ferret
