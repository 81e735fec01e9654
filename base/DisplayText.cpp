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

} // namespace ferret
