/*
 * Turns URL texts into hosts or registrable domains and counts them. HostOf cuts the authority out
 * of a text and lowers it, and RegistrableDomainOf narrows a host through libpsl. HostTable maps
 * each distinct text once to a host entry, then adds up texts, files and occurrences per entry.
 * Rows gives a sorted copy of the entries, which HostsTsv, HostsJsonLines and HostsCsv write out.
 * Per-host file counts rest on the current file number, so each new file needs BeginFile before
 * its texts; Add begins file 1 itself when none was begun.
 */
#include "results/Hosts.h"

#include "results/Csv.h"
#include "results/JsonLines.h"

#include <libpsl.h>

#include <algorithm>
#include <cstring>

namespace ferret {

std::optional<std::string> HostOf(std::string_view urlText)
{
    std::string_view authority = urlText.substr(0, urlText.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host;
    // A bracketed IPv6 literal holds colons, so it ends at its ']' and not at the first ':';
    // "[::1]:8080" gives "[::1]".
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    if (host.empty()) return std::nullopt;
    std::string lowered(host);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

namespace {

// The list libpsl reads once per process: the newer of the system's file and its own copy.
const psl_ctx_t* PublicSuffixList()
{
    // A function-local static is built once even with several threads; when psl_latest answers
    // null, libpsl's built-in list is used.
    static const std::unique_ptr<psl_ctx_t, void (*)(psl_ctx_t*)> latest(psl_latest(nullptr),
                                                                         psl_free);
    return latest ? latest.get() : psl_builtin();
}

// Dotted digits only: an IPv4 address, which has no registrable domain (the list's default rule
// would make its last two numbers one).
bool LooksLikeIpv4(std::string_view host)
{
    return host.find_first_not_of("0123456789.") == std::string_view::npos;
}

} // namespace

std::string RegistrableDomainOf(std::string_view host)
{
    // A NUL inside the host would cut the C string handed to libpsl short, so such a host is
    // returned unchanged, like bracketed, dotted-digit and non-UTF-8 ones.
    if (host.empty() || host.front() == '[' || LooksLikeIpv4(host) || !IsValidUtf8(host) ||
        host.find('\0') != std::string_view::npos)
        return std::string(host);
    const psl_ctx_t* list = PublicSuffixList();
    if (!list) return std::string(host);
    const std::string name(host);
    // A null answer, as for a public suffix alone, keeps the host itself.
    const char* domain = psl_registrable_domain(list, name.c_str());
    // The answer points into `name`: the registrable domain is a tail of the host.
    if (!domain) return name;
    return std::string(domain);
}

HostTable::HostTable(HostKey key) : key_(key) {}

HostTable::~HostTable() = default;

void HostTable::BeginFile()
{
    ++file_;
}

std::string_view HostTable::Keep(std::string_view text)
{
    // Texts are copied into large blocks that never move, so that a kept text costs its bytes
    // and not an allocation of its own; a text larger than a block gets a block to itself.
    constexpr std::size_t kBlock = 1 << 16;
    // Example: with 65530 of 65536 bytes used, a 10-byte text opens a new block and the last 6
    // bytes stay unused; a 100000-byte text gets a block of exactly that size.
    if (text.size() > blockSize_ - blockUsed_) {
        blockSize_ = std::max(kBlock, text.size());
        blocks_.push_back(std::make_unique<char[]>(blockSize_));
        blockUsed_ = 0;
    }
    char* at = blocks_.back().get() + blockUsed_;
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    blockUsed_ += text.size();
    return std::string_view(at, text.size());
}

std::uint32_t HostTable::EntryFor(const std::string& host)
{
    // The next index is stored only when the host is new, so each host has one entry and every
    // index is a position in entries_.
    const auto [it, added] =
        entryOf_.try_emplace(host, static_cast<std::uint32_t>(entries_.size()));
    if (added) entries_.push_back(Entry{HostRow{host, 0, 0, 0}, 0});
    return it->second;
}

void HostTable::Add(std::string_view urlText, std::uint64_t times)
{
    if (file_ == 0) BeginFile();
    std::uint32_t index;
    // A text seen before reuses its host index without being parsed again, and its urls count is
    // raised only the first time.
    if (const auto known = urls_.find(urlText); known != urls_.end()) {
        index = known->second;
    } else {
        const std::optional<std::string> host = HostOf(urlText);
        if (!host) return; // not kept: such texts are never counted
        index = EntryFor(key_ == HostKey::Domain ? RegistrableDomainOf(*host) : *host);
        urls_.emplace(Keep(urlText), index);
        ++entries_[index].row.urls;
    }
    Entry& entry = entries_[index];
    entry.row.occurrences += times;
    // Example: a host found three times in file 2 counts file 2 once, because lastFile becomes 2
    // at the first of them.
    if (entry.lastFile != file_) {
        entry.lastFile = file_;
        ++entry.row.files;
    }
}

void HostTable::AddFile(const std::vector<UrlOccurrence>& occurrences)
{
    BeginFile();
    for (const UrlOccurrence& occurrence : occurrences) Add(occurrence.text);
}

std::vector<HostRow> HostTable::Rows() const
{
    std::vector<HostRow> rows;
    rows.reserve(entries_.size());
    for (const Entry& entry : entries_) rows.push_back(entry.row);
    // Hosts are unique keys, so this order is total and the rows come out the same on every run.
    std::sort(rows.begin(), rows.end(), [](const HostRow& a, const HostRow& b) {
        if (a.files != b.files) return a.files > b.files;
        if (a.occurrences != b.occurrences) return a.occurrences > b.occurrences;
        return a.host < b.host;
    });
    return rows;
}

std::string HostsTsv(const std::vector<HostRow>& rows)
{
    std::string out = "host\turls\tfiles\toccurrences\n";
    for (const HostRow& row : rows)
        out += row.host + '\t' + std::to_string(row.urls) + '\t' + std::to_string(row.files) +
               '\t' + std::to_string(row.occurrences) + '\n';
    return out;
}

std::string HostsJsonLines(const std::vector<HostRow>& rows)
{
    std::string out;
    for (const HostRow& row : rows)
        out +=
            JsonRecord("host", JsonObjectWriter()
                                   .Member("host", IsValidUtf8(row.host) ? JsonStringValue(row.host)
                                                                         : JsonBytesValue(row.host))
                                   .Number("urls", row.urls)
                                   .Number("files", row.files)
                                   .Number("occurrences", row.occurrences)
                                   .Close());
    return out;
}

std::string HostsCsv(const std::vector<HostRow>& rows)
{
    std::string out = "host,urls,files,occurrences\r\n";
    for (const HostRow& row : rows)
        out += CsvField(row.host) + ',' + std::to_string(row.urls) + ',' +
               std::to_string(row.files) + ',' + std::to_string(row.occurrences) + "\r\n";
    return out;
}

} // namespace ferret
