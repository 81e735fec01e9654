/*
 * Formats scan results as CSV text. A field is quoted only when it holds a quote, comma, CR or LF,
 * and each row joins path, scheme, text, offset, line and container chain.
 */
#include "results/Csv.h"

namespace ferret {

std::string CsvField(std::string_view field)
{
    // A field that needs no quoting is copied as it is, including an empty one.
    if (field.find_first_of("\",\r\n") == std::string_view::npos) return std::string(field);
    std::string quoted = "\"";
    for (const char c : field) {
        // Quotes are doubled, so a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string CsvHeader()
{
    return "path,scheme,url,offset,line,containers\r\n";
}

std::string ContainerChain(const std::vector<ContainerStep>& containers)
{
    std::string chain;
    for (const ContainerStep& step : containers) {
        if (!chain.empty()) chain += " > ";
        chain += step.kind;
        // A step without a member adds its kind alone, for example "gzip".
        if (step.member) {
            chain += ':';
            chain += *step.member;
        }
    }
    return chain;
}

std::string CsvRow(std::string_view path, const UrlOccurrence& occurrence)
{
    std::string row = CsvField(path);
    row += ',';
    row += CsvField(occurrence.scheme);
    row += ',';
    row += CsvField(occurrence.text);
    row += ',';
    row += std::to_string(occurrence.offset);
    row += ',';
    row += std::to_string(occurrence.line);
    row += ',';
    // The chain may contain commas in member names, so it goes through CsvField as well.
    row += CsvField(ContainerChain(occurrence.containers));
    row += "\r\n";
    return row;
}

} // namespace ferret
