// A list of texts, each with its own TFileExtInfo record that the list owns: the results list
// of the main window (full paths) and the mask lines of the options dialog (masks). Texts are
// raw bytes; views see them decoded.
#pragma once

#include "filetypes/FileTypeDictionary.h"

#include <QAbstractListModel>

#include <memory>
#include <string>
#include <vector>

namespace ferret {

// Why the scan could not read the entry of `record`, like "Could not be read: Permission
// denied" (without the reason when its Error is 0); empty when the entry was read.
QString UnreadableReason(const TFileExtInfo& record);

class TRecordList : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    // Views see the published entries: Qt::DisplayRole the text, Qt::UserRole the record's Flags,
    // Qt::ToolTipRole why an unreadable entry could not be read (UnreadableReason, shown plainly).
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Appends an entry and returns its record, which stays owned by the list.
    TFileExtInfo* Append(std::string text, std::unique_ptr<TFileExtInfo> record);
    // While deferred, views learn of new entries only at Publish, so that a long run of appends
    // costs them one layout per frame instead of one per entry.
    void SetDeferred(bool deferred);
    void Publish();
    // Frees the records from the last entry to the first, then empties the list.
    void Clear();
    // Removes entry i and frees its record.
    void Remove(int i);
    // Replaces the text of entry i; its record stays.
    void SetText(int i, std::string text);

    // All entries, published or not.
    int Count() const { return static_cast<int>(entries_.size()); }
    const std::string& Text(int i) const { return entries_[static_cast<std::size_t>(i)].text; }
    const TFileExtInfo& Record(int i) const
    {
        return *entries_[static_cast<std::size_t>(i)].record;
    }
    TFileExtInfo& Record(int i) { return *entries_[static_cast<std::size_t>(i)].record; }

private:
    struct Entry
    {
        std::string text;
        std::unique_ptr<TFileExtInfo> record;
    };
    std::vector<Entry> entries_;
    std::size_t published_ = 0;
    bool deferred_ = false;
};

} // namespace ferret
