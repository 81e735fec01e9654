/*
 * Converts between on-disk bytes and display text through QFile's file-name codec, so that shown
 * and typed names share one encoding.
 */
#include "base/DisplayText.h"

#include <QFile>

namespace ferret {

QString ShowBytes(std::string_view bytes)
{
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string TypedBytes(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

std::string EditedBytes(const QString& text, std::string_view original)
{
    // Comparing with the decoded original keeps non-UTF-8 bytes while the field is untouched;
    // encoding their U+FFFD display would lose them.
    return text == ShowBytes(original) ? std::string(original) : TypedBytes(text);
}

} // namespace ferret
