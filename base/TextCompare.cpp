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

int CompareNoCase(const NoCaseKey& ka, std::string_view a, const NoCaseKey& kb, std::string_view b)
{
    if (const int r = ka.compare(kb); r != 0) return r;
    // Characters that the collation ignores still make texts different.
    return Decode(a).compare(Decode(b), Qt::CaseInsensitive);
}

int CompareNoCase(std::string_view a, std::string_view b)
{
    return CompareNoCase(NoCaseKey(a), a, NoCaseKey(b), b);
}

std::vector<std::string> SortUniqueNoCase(std::vector<std::string> texts)
{
    std::vector<NoCaseKey> keys;
    keys.reserve(texts.size());
    for (const std::string& t : texts) keys.emplace_back(t);
    std::vector<std::size_t> order(texts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable, so among equal texts the one found first leads its group and is the one kept.
    const auto compare = [&](std::size_t a, std::size_t b) {
        return CompareNoCase(keys[a], texts[a], keys[b], texts[b]);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return compare(a, b) < 0; });
    // Kept first, moved out only at the end: a kept text is compared with those after it.
    std::vector<std::size_t> kept;
    for (std::size_t i : order)
        if (kept.empty() || compare(kept.back(), i) != 0) kept.push_back(i);
    std::vector<std::string> out;
    out.reserve(kept.size());
    for (std::size_t i : kept) out.push_back(std::move(texts[i]));
    return out;
}

} // namespace ferret
