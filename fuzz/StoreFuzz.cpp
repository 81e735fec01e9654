// Fuzz target: a group store operation on a Templates.dat of any bytes has its effect and no
// other: every other group reads back as before, and comment lines keep their bytes (unless
// they belong to the group a delete or rename takes away). The first input byte picks the
// operation; the rest is the file.
#include "base/Ascii.h"
#include "base/FileAccess.h"
#include "groups/GroupStore.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// A store file of its own holding `bytes`, removed with the object.
struct TempStore
{
    explicit TempStore(const std::string& bytes)
    {
        const int fd = ::mkstemp(path);
        ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        if (fd >= 0) ::close(fd);
    }
    ~TempStore() { ::unlink(path); }
    char path[40] = "/tmp/ferret-store-fuzz-XXXXXX";
    bool ok = false;
};

// The lines of `bytes` that begin with ";", in order.
std::string Comments(const std::string& bytes)
{
    std::string out;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string::npos) end = bytes.size();
        if (bytes[at] == ';') out += bytes.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const int op = data[0] % 6;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string target = "Fuzzed group", moved = "Moved";
    TempStore original(bytes);
    if (!original.ok) return 0;
    const ferret::GroupStore store(original.path);
    std::vector<std::pair<std::string, ferret::FileGroup>> others;
    for (const std::string& name : store.ListGroups())
        if (!ferret::EqualNoCaseAscii(name, target) && !ferret::EqualNoCaseAscii(name, moved))
            others.emplace_back(name, store.ReadGroup(name));
    switch (op) {
    case 0:
        store.WriteMask(target, "*.fuzz", "Fuzz");
        break;
    case 1:
        store.DeleteMask(target, "*.fuzz");
        break;
    case 2:
        store.WriteMode(target, ferret::GroupMode::Exclude);
        break;
    case 3:
        store.CreateGroup(target);
        break;
    case 4:
        store.DeleteGroup(target);
        break;
    default:
        store.RenameGroup(target, moved);
        break;
    }
    std::string after;
    if (!ferret::ReadWholeFile(original.path, &after)) std::abort();
    const ferret::GroupStore written(original.path);
    for (const auto& [name, group] : others) {
        const ferret::FileGroup now = written.ReadGroup(name);
        if (now.Mode != group.Mode || now.Masks != group.Masks) std::abort();
    }
    const ferret::FileGroup changed = written.ReadGroup(op == 5 ? moved : target);
    bool hasMask = false;
    for (const ferret::GroupMask& m : changed.Masks) hasMask = hasMask || m.Mask == "*.fuzz";
    if (op == 0 && !hasMask) std::abort();
    if ((op == 1 || op == 4) && hasMask) std::abort();
    if (op == 2 && changed.Mode != ferret::GroupMode::Exclude) std::abort();
    if (op <= 3 && Comments(after) != Comments(bytes)) std::abort();
    return 0;
}
