// The desktop's dialog that picks a folder, with a next-answer hook for tests.
#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace ferret {

// Shows the folder dialog over `parent`, titled `title`, opened at `start` (the home folder
// when empty). The chosen folder's path, or nullopt when the user cancels. Blocks until the
// dialog closes; events are handled meanwhile.
std::optional<QString> ChooseFolder(QWidget* parent, const QString& title, const QString& start);

// Tests: the next ChooseFolder answers `folder` without showing anything, as if the user had
// picked it; an empty folder means Cancel.
void SetNextFolder(std::optional<QString> folder);

} // namespace ferret
