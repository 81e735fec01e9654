// The window's one file-save dialog: a title, a one-entry filter and a default extension set
// by each caller, a prompt before an existing file is replaced, and the last chosen name offered
// again, whichever export showed it.
#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace ferret {

class TSaveDialog
{
public:
    explicit TSaveDialog(QString title) : title_(std::move(title)) {}

    // Shows the dialog over `parent` with the filter "description|pattern" and the default
    // extension (added to a chosen name that has none). The chosen file's path, or nullopt
    // when the user cancels.
    std::optional<QString> Execute(QWidget* parent, const QString& filter,
                                   const QString& defaultExtension);

    // Tests: the next Execute answers `name` without showing anything, as if the user had typed
    // it (the default extension is added the same way); an empty name means Cancel.
    static void SetNextFileName(std::optional<QString> name);
    // The name a dialog gives for `typed`: `typed` with ".ext" added when its file name has no
    // extension.
    static QString WithDefaultExtension(const QString& typed, const QString& extension);

private:
    QString title_;
    QString lastFile_;
};

} // namespace ferret
