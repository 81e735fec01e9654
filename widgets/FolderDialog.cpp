/*
 * Asks for a folder with QFileDialog, unless a test has queued an answer, which is used once and
 * then cleared.
 */
#include "widgets/FolderDialog.h"

#include <QDir>
#include <QFileDialog>

#include <utility>

namespace ferret {
namespace {

std::optional<QString>& NextFolder()
{
    static std::optional<QString> next;
    return next;
}

} // namespace

void SetNextFolder(std::optional<QString> folder)
{
    NextFolder() = std::move(folder);
}

std::optional<QString> ChooseFolder(QWidget* parent, const QString& title, const QString& start)
{
    QString chosen;
    // std::exchange empties the slot, so a queued answer serves one call only.
    if (std::optional<QString> next = std::exchange(NextFolder(), std::nullopt))
        chosen = *next;
    else
        chosen = QFileDialog::getExistingDirectory(parent, title,
                                                   start.isEmpty() ? QDir::homePath() : start);
    // The dialog's Cancel and a queued empty string both give an empty path, reported as nullopt.
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

} // namespace ferret
