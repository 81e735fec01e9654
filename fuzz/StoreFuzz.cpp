// Fuzz target: a group store operation on a Templates.dat of any bytes has its effect and no
// other: the group it changes reads back as the operation says, every other group reads back as
// before, and comment lines keep their bytes (unless they belong to the group a delete or rename
// takes away). The first input byte picks the operation; the rest is the file.
#include "base/Ascii.h"
#include "base/FileAccess.h"
#include "groups/GroupStore.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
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

// A group's masks by mask text without regard to case (as the store compares keys), each with
// its description.
using MaskMap = std::map<std::string, std::string>;

MaskMap Masks(const ferret::FileGroup& group)
{
    MaskMap out;
    for (const ferret::GroupMask& m : group.Masks)
        out.emplace(ferret::LowerAscii(m.Mask), m.Description);
    return out;
}

bool Listed(const ferret::GroupStore& store, const std::string& name)
{
    const std::vector<std::string> names = store.ListGroups();
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return ferret::EqualNoCaseAscii(n, name); });
}

void Check(bool holds)
{
    if (!holds) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const int op = data[0] % 7;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string target = "Fuzzed group", moved = "Moved";
    TempStore original(bytes);
    if (!original.ok) return 0;
    const ferret::GroupStore store(original.path);
    std::vector<std::pair<std::string, ferret::FileGroup>> others;
    for (const std::string& name : store.ListGroups())
        if (!ferret::EqualNoCaseAscii(name, target) && !ferret::EqualNoCaseAscii(name, moved))
            others.emplace_back(name, store.ReadGroup(name));
    const ferret::FileGroup before = store.ReadGroup(target);
    const ferret::FileGroup movedBefore = store.ReadGroup(moved);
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
    case 5:
        store.RenameGroup(target, moved);
        break;
    default:
        store.ReplaceMask(target, "*.fuzz", "*.edited", "Edited");
        break;
    }
    std::string after;
    if (!ferret::ReadWholeFile(original.path, &after)) std::abort();
    const ferret::GroupStore written(original.path);
    for (const auto& [name, group] : others) {
        const ferret::FileGroup now = written.ReadGroup(name);
        Check(now.Mode == group.Mode && now.Masks == group.Masks);
    }
    const ferret::FileGroup changed = written.ReadGroup(op == 5 ? moved : target);
    MaskMap expected = Masks(before);
    ferret::GroupMode mode = before.Mode;
    switch (op) {
    case 0:
        expected["*.fuzz"] = "Fuzz";
        break;
    case 1:
        expected.erase("*.fuzz");
        break;
    case 2:
        mode = ferret::GroupMode::Exclude;
        break;
    case 3:
        mode = ferret::GroupMode::Include;
        Check(Listed(written, target));
        break;
    case 4:
        expected.clear();
        mode = ferret::GroupMode::Include;
        Check(!Listed(written, target));
        break;
    case 5: {
        // The old group is gone; the new name holds its masks and mode, merged into what a
        // group of that name held (the moved pairs replace equal keys).
        Check(!Listed(written, target) && written.ReadGroup(target).Masks.empty());
        MaskMap merged = Masks(movedBefore);
        for (const auto& [mask, description] : expected) merged[mask] = description;
        expected = merged;
        // A moved group without a mode line keeps the mode the other one had; one that reads
        // as Include may have had either.
        if (before.Mode == ferret::GroupMode::Include) mode = movedBefore.Mode;
        if (before.Mode == ferret::GroupMode::Include && changed.Mode == before.Mode)
            mode = before.Mode;
        break;
    }
    default:
        expected.erase("*.fuzz");
        expected["*.edited"] = "Edited";
        break;
    }
    Check(Masks(changed) == expected && changed.Masks.size() == expected.size());
    Check(changed.Mode == mode);
    if (op <= 3 || op == 6) Check(Comments(after) == Comments(bytes));
    return 0;
}
