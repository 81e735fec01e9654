/*
 * TRecordList keeps every entry in entries_, each record owned through a unique_ptr, but views see
 * only the first published_ of them. Append and SetDeferred call Publish, which announces the
 * whole unpublished tail as one row insertion. Remove and SetText tell views only about published
 * rows, so published_ never exceeds the entry count.
 */
#include "widgets/RecordList.h"

#include "base/DisplayText.h"
#include "widgets/Controls.h"

#include <cstring>

namespace ferret {

QString UnreadableReason(const TFileExtInfo& record)
{
    if (!(record.Flags & TFileExtInfo::kUnreadable)) return {};
    const QString said = QStringLiteral("Could not be read");
    if (record.Error == 0) return said;
    return said + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(record.Error));
}

int TRecordList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(published_);
}

QVariant TRecordList::data(const QModelIndex& index, int role) const
{
    // Rows at or past published_ have been appended but not yet announced, so they answer empty.
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= published_) return {};
    const Entry& e = entries_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) return ShowBytes(e.text);
    if (role == Qt::UserRole) return static_cast<int>(e.record->Flags);
    if (role == Qt::ToolTipRole) {
        const QString reason = UnreadableReason(*e.record);
        if (!reason.isEmpty()) return PlainToolTip(ShowBytes(e.text) + QLatin1Char('\n') + reason);
    }
    return {};
}

TFileExtInfo* TRecordList::Append(std::string text, std::unique_ptr<TFileExtInfo> record)
{
    entries_.push_back({std::move(text), std::move(record)});
    TFileExtInfo* added = entries_.back().record.get();
    if (!deferred_) Publish();
    return added;
}

void TRecordList::SetDeferred(bool deferred)
{
    deferred_ = deferred;
    if (!deferred_) Publish();
}

void TRecordList::Publish()
{
    if (published_ == entries_.size()) return;
    // With 3 published and 7 entries, rows 3 to 6 are inserted. published_ changes between begin
    // and end, so rowCount already reports 7 when views are told.
    beginInsertRows({}, static_cast<int>(published_), static_cast<int>(entries_.size()) - 1);
    published_ = entries_.size();
    endInsertRows();
}

void TRecordList::Clear()
{
    beginResetModel();
    while (!entries_.empty()) entries_.pop_back();
    published_ = 0;
    endResetModel();
}

void TRecordList::Remove(int i)
{
    const auto at = static_cast<std::size_t>(i);
    // An unpublished entry is unknown to views, so it is erased without a removal notice.
    if (at >= published_) {
        entries_.erase(entries_.begin() + i);
        return;
    }
    beginRemoveRows({}, i, i);
    entries_.erase(entries_.begin() + i);
    --published_;
    endRemoveRows();
}

void TRecordList::SetText(int i, std::string text)
{
    entries_[static_cast<std::size_t>(i)].text = std::move(text);
    if (static_cast<std::size_t>(i) < published_) emit dataChanged(index(i), index(i));
}

} // namespace ferret
