/*
 * Test helpers that report trouble with ADD_FAILURE rather than by throwing, so the calling test
 * is marked failed and keeps running. TempDir makes a fresh folder under the system temp path and,
 * on destruction, gives back owner permissions to every subfolder before removing the tree. The
 * other helpers read and write whole files, count the entries of a folder other than lock files,
 * run a shell command and capture its stdout, and turn a thrown ferret::Error into its message.
 */
#include "tests/TestUtil.h"
#include "base/Error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace ferret::test {

TempDir::TempDir()
{
    // mkdtemp rewrites the trailing XXXXXX in place, so the string's own buffer is passed and
    // afterwards holds the created name.
    std::string pattern = (std::filesystem::temp_directory_path() / "ferret-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
}

TempDir::~TempDir()
{
    // Only error_code overloads are used here, so the destructor never throws; a failed step ends
    // the loop and removal is still tried.
    std::error_code ec;
    // Tests may leave folders without permissions behind; give them back first.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Symlinked folders are skipped so that no permission is changed outside the tree;
        // remove_all needs write and search rights on each folder to delete its entries.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    // This overload throws if a folder cannot be made.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state covers both a failed open and a failed write.
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // An unopened file gives no characters, so the result is then empty.
    s << in.rdbuf();
    return s.str();
}

long FilesIn(const std::string& dir)
{
    long count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // ".a.lock" (7 bytes) is skipped as a lock file; ".lock" and "a.lock" are counted.
        const bool lock = name.size() > 6 && name.front() == '.' &&
                          name.compare(name.size() - 5, 5, ".lock") == 0;
        if (!lock) ++count;
    }
    return count;
}

std::string RunCommand(const std::string& command, int* status)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
    const int rc = pclose(p);
    // pclose gives a wait status; a command ended by a signal reports -1.
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::string ErrorOf(const std::function<void()>& op)
{
    try {
        op();
    } catch (const Error& e) {
        return e.what();
    }
    return "(none)";
}

} // namespace ferret::test
