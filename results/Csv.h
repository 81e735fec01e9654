// The CSV form of a scan (RFC 4180): a header row, then one row per URL text found, each row
// ended by CR LF. Fields are the bytes found, never decoded or changed: a field holding a
// double quote, a comma, CR or LF is enclosed in double quotes with its quotes doubled; any
// other byte (a control byte, a byte that is not UTF-8) is written as it is.
#pragma once

#include "scan/UrlOccurrence.h"

#include <string>
#include <string_view>
#include <vector>

namespace ferret {

// `field` as one CSV field, quoted only when it must be.
std::string CsvField(std::string_view field);

// "path,scheme,url,offset,line,containers" and CR LF.
std::string CsvHeader();

// The containers joined by " > ", each its kind and, for an archive member, ":" and the
// member's name: "gzip > tar:docs/b.html"; "" for the file's own bytes.
std::string ContainerChain(const std::vector<ContainerStep>& containers);

// One row: path, scheme ("" when none), URL text, offset, line, container chain; CR LF.
std::string CsvRow(std::string_view path, const UrlOccurrence& occurrence);

} // namespace ferret
