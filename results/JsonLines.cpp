#include "results/JsonLines.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringDecoder>

#include <optional>
#include <unordered_map>

namespace ferret {

namespace {

// One value as QtCore writes it: the compact form of a one-element array, brackets taken off.
std::string WriteValue(const QJsonValue& value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return std::string(array.constData() + 1, static_cast<std::size_t>(array.size()) - 2);
}

QByteArray Bytes(std::string_view bytes)
{
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// `bytes` decoded as UTF-8, or nothing when they are not valid UTF-8.
std::optional<QString> DecodeUtf8(std::string_view bytes)
{
    // Stateless: a sequence cut off at the end is an error, not held for more input.
    // ConvertInitialBom: a leading byte-order mark is part of the name, not dropped.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text =
        decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// The JSON of the short names that recur in every record (record types, schemes, container
// kinds, encodings), kept once written: QtCore's writer costs far more than a lookup. Bounded,
// since a scheme is whatever a file holds before "://".
std::string ShortStringValue(std::string_view text)
{
    constexpr std::size_t kKept = 256;
    thread_local std::unordered_map<std::string, std::string> kept;
    if (const auto found = kept.find(std::string(text)); found != kept.end()) return found->second;
    std::string json = JsonStringValue(text);
    if (kept.size() < kKept) kept.emplace(std::string(text), json);
    return json;
}

} // namespace

bool IsValidUtf8(std::string_view bytes)
{
    return DecodeUtf8(bytes).has_value();
}

std::string JsonBytesValue(std::string_view bytes)
{
    // The key is ours; the value alone goes through the writer.
    if (const std::optional<QString> text = DecodeUtf8(bytes))
        return "{\"text\":" + WriteValue(*text) + '}';
    return "{\"bytes\":" + WriteValue(QString::fromLatin1(Bytes(bytes).toBase64())) + '}';
}

std::string JsonStringValue(std::string_view text)
{
    return WriteValue(QString::fromUtf8(Bytes(text)));
}

JsonObjectWriter& JsonObjectWriter::Member(std::string_view key, std::string_view json)
{
    if (out_.size() > 1) out_ += ',';
    out_ += '"';
    out_ += key;
    out_ += "\":";
    out_ += json;
    return *this;
}

JsonObjectWriter& JsonObjectWriter::Number(std::string_view key, std::uint64_t value)
{
    return Member(key, std::to_string(value));
}

JsonObjectWriter& JsonObjectWriter::Number(std::string_view key, double value)
{
    return Member(key, WriteValue(QJsonValue(value)));
}

JsonObjectWriter& JsonObjectWriter::Boolean(std::string_view key, bool value)
{
    return Member(key, value ? "true" : "false");
}

std::string JsonObjectWriter::Close() const
{
    return out_ + '}';
}

std::string JsonRecord(std::string_view type, std::string_view data)
{
    std::string line =
        JsonObjectWriter().Member("type", ShortStringValue(type)).Member("data", data).Close();
    line += '\n';
    return line;
}

JsonFileRecords::JsonFileRecords(std::string_view path) : path_(JsonBytesValue(path)) {}

std::string JsonFileRecords::Begin() const
{
    return JsonRecord("begin", JsonObjectWriter().Member("path", path_).Close());
}

std::string JsonFileRecords::Url(const UrlOccurrence& occurrence) const
{
    JsonObjectWriter data;
    data.Member("path", path_).Member("url", JsonBytesValue(occurrence.text));
    if (!occurrence.scheme.empty()) data.Member("scheme", ShortStringValue(occurrence.scheme));
    data.Number("offset", occurrence.offset).Number("line", occurrence.line);
    if (!occurrence.containers.empty()) {
        std::string steps = "[";
        for (const ContainerStep& step : occurrence.containers) {
            if (steps.size() > 1) steps += ',';
            JsonObjectWriter object;
            object.Member("kind", ShortStringValue(step.kind));
            if (step.member) object.Member("member", JsonBytesValue(*step.member));
            steps += object.Close();
        }
        steps += ']';
        data.Member("containers", steps);
    }
    if (!occurrence.encoding.empty())
        data.Member("encoding", ShortStringValue(occurrence.encoding));
    return JsonRecord("url", data.Close());
}

std::string JsonFileRecords::End(bool unreadable, std::string_view error) const
{
    JsonObjectWriter data;
    data.Member("path", path_).Boolean("unreadable", unreadable);
    if (unreadable && !error.empty()) data.Member("error", JsonStringValue(error));
    return JsonRecord("end", data.Close());
}

std::string JsonSummaryRecord(const ScanSummary& summary)
{
    return JsonRecord("summary", JsonObjectWriter()
                                     .Number("files_visited", summary.filesVisited)
                                     .Number("files_accepted", summary.filesAccepted)
                                     .Number("files_listed", summary.filesListed)
                                     .Number("unreadable", summary.unreadable)
                                     .Number("bytes_read", summary.bytesRead)
                                     .Number("elapsed_secs", summary.elapsedSecs)
                                     .Close());
}

} // namespace ferret
