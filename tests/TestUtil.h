// Small helpers for tests: a private temporary folder, whole-file reads and writes, commands
// and the errors the code reports.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ferret::test {

// A line of text with one web address in it: a scan finds "example.org/page here".
inline const std::string kUrl = "see http://example.org/page here\n";

// A list of paths, or of the texts a scan found.
using Paths = std::vector<std::string>;

// A fresh directory removed with everything in it when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes `bytes` to `path`, replacing it; fails the test on error. Creates missing folders.
void WriteFile(const std::string& path, const std::string& bytes);
// The whole content of `path`, or the empty string when it cannot be read.
std::string ReadFile(const std::string& path);

// How many names `dir` holds besides the lock files that changes of a profile leave beside it
// (".NAME.lock"): the files a test made plus any temporary file left behind.
long FilesIn(const std::string& dir);

// Runs a shell command and returns what it printed on stdout; `status` gets the exit code.
std::string RunCommand(const std::string& command, int* status = nullptr);

// Runs `op` and returns the message of the ferret::Error it throws, or "(none)" when it throws
// none. Any other exception passes through.
std::string ErrorOf(const std::function<void()>& op);

} // namespace ferret::test
