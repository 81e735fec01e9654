// The JSON Lines form of a scan: one compact JSON object per line, each {"type":T,"data":{...}},
// with the members in a fixed order so that a script (or a person) reads them the same way
// every time, and a member that does not apply left out. A path, URL text or archive member
// is written as {"text": "..."} when its bytes are valid UTF-8 and as {"bytes": "<base64>"}
// otherwise: the bytes come back whole either way, never changed. Every string goes through
// QtCore's JSON writer; nothing is escaped by hand.
#pragma once

#include "scan/UrlOccurrence.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ferret {

// Whether `bytes` is valid UTF-8 (no overlong forms, no surrogates, nothing cut off).
bool IsValidUtf8(std::string_view bytes);

// `bytes` as a JSON value: {"text":"..."} for valid UTF-8 (a leading byte-order mark kept),
// else {"bytes":"<base64>"}. Never fails.
std::string JsonBytesValue(std::string_view bytes);

// `text` as a JSON string value, quoted and escaped; bytes that are not UTF-8 become U+FFFD
// (for messages, never for names).
std::string JsonStringValue(std::string_view text);

// The records of one listed file, each a whole line ending in "\n". The path is converted once,
// when the object is made, and kept for every record.
class JsonFileRecords
{
public:
    explicit JsonFileRecords(std::string_view path);

    // {"type":"begin","data":{"path":P}}
    std::string Begin() const;
    // {"type":"url","data":{"path":P,"url":U,"scheme":S,"offset":N,"line":N,
    //  "containers":[{"kind":K,"member":M},...],"encoding":E}}: scheme left out when empty,
    // containers when there are none, member when the step has none, encoding when empty.
    std::string Url(const UrlOccurrence& occurrence) const;
    // {"type":"end","data":{"path":P,"unreadable":B,"error":E}}: error only for an unreadable
    // file, and then only when a reason is known.
    std::string End(bool unreadable, std::string_view error = {}) const;

private:
    std::string path_; // the path as a JSON value (JsonBytesValue)
};

// The counts of a whole scan, written once at its end.
struct ScanSummary
{
    std::uint64_t filesVisited = 0;
    std::uint64_t filesAccepted = 0;
    std::uint64_t filesListed = 0;
    std::uint64_t unreadable = 0;
    std::uint64_t bytesRead = 0;
    double elapsedSecs = 0;
};

// {"type":"summary","data":{"files_visited":N,"files_accepted":N,"files_listed":N,
//  "unreadable":N,"bytes_read":N,"elapsed_secs":X}} and "\n".
std::string JsonSummaryRecord(const ScanSummary& summary);

// Builds one object with its members in the order they are added. Keys are the caller's own
// ASCII names; values are JSON already written (JsonBytesValue, JsonStringValue, Number...).
class JsonObjectWriter
{
public:
    JsonObjectWriter& Member(std::string_view key, std::string_view json);
    JsonObjectWriter& Number(std::string_view key, std::uint64_t value);
    JsonObjectWriter& Number(std::string_view key, double value);
    JsonObjectWriter& Boolean(std::string_view key, bool value);
    // The object written so far, closed: "{...}".
    std::string Close() const;

private:
    std::string out_ = "{";
};

// {"type":TYPE,"data":DATA} and "\n", DATA being a JSON object already written.
std::string JsonRecord(std::string_view type, std::string_view data);

} // namespace ferret
