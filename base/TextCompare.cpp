#include "base/TextCompare.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <numeric>

namespace ferret {
namespace {

// Qt's sort keys ignore the case setting in the C locale, where collation is plain code point
// order; there the key is the case-folded text, which orders the same way.
struct Collation
{
    QCollator collator;
    bool plain;
    Collation() : plain(QLocale().language() == QLocale::C)
    {
        collator.setCaseSensitivity(Qt::CaseInsensitive);
    }
};

Collation& TheCollation()
{
    thread_local Collation c;
    return c;
}

QString Decode(std::string_view text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

NoCaseKey::NoCaseKey(std::string_view text)
{
    Collation& c = TheCollation();
    const QString s = Decode(text);
    if (c.plain)
        folded_ = s.toCaseFolded().toUtf8().toStdString();
    else
        collated_.emplace(c.collator.sortKey(s));
}

int NoCaseKey::compare(const NoCaseKey& other) const
{
    if (collated_ && other.collated_) return collated_->compare(*other.collated_);
    return folded_.compare(other.folded_);
}

int CompareNoCase(std::string_view a, std::string_view b)
{
    Collation& c = TheCollation();
    if (c.plain) return NoCaseKey(a).compare(NoCaseKey(b));
    return c.collator.compare(Decode(a), Decode(b));
}

std::vector<std::string> SortUniqueNoCase(std::vector<std::string> texts)
{
    std::vector<NoCaseKey> keys;
    keys.reserve(texts.size());
    for (const std::string& t : texts) keys.emplace_back(t);
    std::vector<std::size_t> order(texts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable, so among equal texts the one found first leads its group and is the one kept.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::string> out;
    out.reserve(texts.size());
    const NoCaseKey* previous = nullptr;
    for (std::size_t i : order) {
        if (previous && previous->compare(keys[i]) == 0) continue;
        out.push_back(std::move(texts[i]));
        previous = &keys[i];
    }
    return out;
}

} // namespace ferret
