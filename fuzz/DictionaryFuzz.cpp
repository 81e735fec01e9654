// Fuzz target: a dictionary read from any bytes answers every lookup without a crash or a
// hang; its keys are in order, each key finds a record of its own, and what GetInfo answers for
// a name, a path or a mask is what a plain walk over every key finds by the lookup rules.
#include "filetypes/FileTypeDictionary.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// The record of the first key equal to `key` (without regard to case), found by looking at
// every key; nullptr when none is.
const ferret::TFileExtInfo* PlainFind(const ferret::TFileExtInfoList& list, std::string_view key)
{
    for (std::size_t i = 0; i < list.Count(); ++i)
        if (ferret::CompareNoCase(list.Key(i), key) == 0) return list.Find(list.Key(i));
    return nullptr;
}

// The lookup rules: nothing for a text ending in a wildcard; else the name part (after the last
// '*', '?', '\' or '/') is looked up by its file name (after the last ':'), then by its
// extension (from the last '.', when no ':' follows it).
std::string PlainInfo(const ferret::TFileExtInfoList& list, std::string_view text)
{
    if (text.empty() || text.back() == '*' || text.back() == '?') return {};
    std::string_view name = text;
    for (std::size_t at = 0; at < text.size(); ++at)
        if (std::string_view("*?\\/").find(text[at]) != std::string_view::npos)
            name = text.substr(at + 1, 9999);
    std::string_view fileName = name;
    for (std::size_t at = 0; at < name.size(); ++at)
        if (name[at] == ':') fileName = name.substr(at + 1);
    if (const ferret::TFileExtInfo* info = PlainFind(list, fileName)) return info->Info;
    std::size_t dot = std::string_view::npos;
    for (std::size_t at = 0; at < name.size(); ++at) {
        if (name[at] == '.') dot = at;
        if (name[at] == ':') dot = std::string_view::npos;
    }
    if (dot == std::string_view::npos) return {};
    if (const ferret::TFileExtInfo* info = PlainFind(list, name.substr(dot))) return info->Info;
    return {};
}

} // namespace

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
    std::set<const ferret::TFileExtInfo*> records;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const ferret::TFileExtInfo* found = list.Find(list.Key(i));
        if (!found || !records.insert(found).second) std::abort();
        if (i > 0 && ferret::CompareNoCase(list.Key(i - 1), list.Key(i)) >= 0) std::abort();
    }
    for (const std::string& text : {name, "/x/" + name, "c:\\d\\" + name, "*" + name})
        if (list.GetInfo(text) != PlainInfo(list, text)) std::abort();
    // Every key as a file name and as the extension of one, found whatever its case.
    for (std::size_t i = 0; i < list.Count() && i < 64; ++i) {
        std::string upper = list.Key(i);
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        for (const std::string& text : {"/d/" + upper, "/d/name" + upper, "*" + upper})
            if (list.GetInfo(text) != PlainInfo(list, text)) std::abort();
    }
    return 0;
}
