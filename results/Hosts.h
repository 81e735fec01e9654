// Which sites the URL texts of a scan name: the host of a URL text, its registrable domain, and
// a table of hosts (or domains) with how many distinct URL texts, files and occurrences each
// has, written as tab-separated text, JSON Lines or CSV.
#pragma once

#include "scan/UrlOccurrence.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ferret {

// The host of a URL text (the bytes after "://"), read as an RFC 3986 authority: the text up to
// the first "/", "?" or "#", less any user info (up to the last "@") and port (from ":"). An IPv6
// literal keeps its brackets. The letters A-Z are lowered; nothing else is changed (other bytes,
// UTF-8 letters among them, percent escapes and a trailing dot stay as they are). Nothing when
// the text has no host (an empty authority, as in "/usr/share/doc", or a "[" never closed).
std::optional<std::string> HostOf(std::string_view urlText);

// The registrable domain of `host` (as HostOf gives it) by the Public Suffix List, read through
// libpsl from the system's copy (the newer of it and libpsl's own): "example.co.uk" for
// "www.example.co.uk". The host itself when it has none: an IP address, a public suffix alone,
// a host that is not UTF-8, or no list found. Safe from any thread.
std::string RegistrableDomainOf(std::string_view host);

// What the table counts under.
enum class HostKey
{
    Host,   // the host as HostOf gives it
    Domain, // its registrable domain
};

struct HostRow
{
    std::string host;              // the host or the domain
    std::uint64_t urls = 0;        // distinct URL texts with this host
    std::uint64_t files = 0;       // files holding at least one of them
    std::uint64_t occurrences = 0; // times they were found, all files together
};

// Counts the URL texts of a scan by host, file after file. Texts without a host are left out.
// Keeps one copy of each distinct URL text that has a host, with its host's number, and one
// entry per host: memory grows with the distinct texts, never with the files (no path is kept;
// a file counts once for a host because the host remembers the last file that counted).
// Not thread-safe: one thread adds, in any order of files.
class HostTable
{
public:
    explicit HostTable(HostKey key = HostKey::Host);
    ~HostTable();
    HostTable(const HostTable&) = delete;
    HostTable& operator=(const HostTable&) = delete;

    // Starts the next file: what Add counts from now on belongs to it.
    void BeginFile();
    // `times` occurrences (at least one) of `urlText` in the current file.
    void Add(std::string_view urlText, std::uint64_t times = 1);
    // BeginFile, then Add for the text of each occurrence.
    void AddFile(const std::vector<UrlOccurrence>& occurrences);

    // One row per host, most files first, then most occurrences, then host in byte order.
    std::vector<HostRow> Rows() const;

private:
    struct Entry
    {
        HostRow row;
        std::uint64_t lastFile = 0; // the file that counted last; 0 for none
    };
    std::uint32_t EntryFor(const std::string& host);
    std::string_view Keep(std::string_view text);

    HostKey key_;
    std::uint64_t file_ = 0; // the current file's number, from 1
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::uint32_t> entryOf_; // host -> index in entries_
    // Distinct URL texts (their bytes kept in blocks_) -> index of their host's entry.
    std::unordered_map<std::string_view, std::uint32_t> urls_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t blockUsed_ = 0;
    std::size_t blockSize_ = 0;
};

// The three forms of the table. Tab-separated: the line "host\turls\tfiles\toccurrences", then one
// line per row, each ended by "\n". JSON Lines: one {"type":"host","data":{"host":H,"urls":N,
// "files":N,"occurrences":N}} per row, H a string ({"bytes":base64} for a host that is not UTF-8).
// CSV: the header "host,urls,files,occurrences", then the rows, quoted as CsvField does, CR LF.
std::string HostsTsv(const std::vector<HostRow>& rows);
std::string HostsJsonLines(const std::vector<HostRow>& rows);
std::string HostsCsv(const std::vector<HostRow>& rows);

} // namespace ferret
