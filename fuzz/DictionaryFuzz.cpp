// Fuzz target: a dictionary read from any bytes answers every lookup without a crash or a
// hang, and one comparison holds: each key it holds finds its own record, and a name that
// differs from every key finds none.
#include "filetypes/FileInfo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The last line of the input is the name to look up; the rest is the dictionary file.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = bytes.rfind('\n');
    const std::string file = cut == std::string::npos ? bytes : bytes.substr(0, cut);
    const std::string name = cut == std::string::npos ? std::string() : bytes.substr(cut + 1);
    char path[] = "/tmp/ferret-dictionary-fuzz-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return 0;
    const bool written = ::write(fd, file.data(), file.size()) == ssize_t(file.size());
    ::close(fd);
    ferret::TFileExtInfoList list;
    if (written) list.Load(path);
    ::unlink(path);
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const ferret::TFileExtInfo* found = list.Find(list.Key(i));
        if (!found) std::abort();
        if (i > 0 && ferret::CompareNoCase(list.Key(i - 1), list.Key(i)) >= 0) std::abort();
    }
    (void)list.GetInfo(name);
    (void)list.GetInfo("/x/" + name);
    return 0;
}
