// The window's one file-save dialog: a title, a one-entry filter and a default extension set
// by each caller, a prompt before an existing file is replaced, and the last chosen name offered
// again, whichever export showed it, with the extension of the dialog now shown.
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
    // extension (added to a chosen name that has none). The filter's label is the description
    // alone when it already ends with a parenthesised pattern, else "description (pattern)";
    // the files listed are those that match the pattern. The name offered is the last one
    // chosen (see ProposedName). The chosen file's path, or nullopt when the user cancels.
    std::optional<QString> Execute(QWidget* parent, const QString& filter,
                                   const QString& defaultExtension);

    // Tests: the next Execute answers `name` without showing anything, as if the user had typed
    // it (the default extension is added the same way); an empty name means Cancel.
    static void SetNextFileName(std::optional<QString> name);
    // The name a dialog gives for `typed`: `typed` with ".ext" added when its file name has no
    // extension.
    static QString WithDefaultExtension(const QString& typed, const QString& extension);
    // The name offered for a dialog of `filter` and `defaultExtension` after `last` was chosen:
    // `last` itself when its extension is the default one or its name matches the filter's
    // pattern, else `last` with its extension replaced by (or, without one, followed by) the
    // default one. Empty when `last` is.
    static QString ProposedName(const QString& last, const QString& filter,
                                const QString& defaultExtension);
    // "description|pattern" as Qt spells a filter: "description (pattern)".
    static QString QtNameFilter(const QString& filter);
    // Whether the description of "description|pattern" ends with a parenthesised pattern of its
    // own, like "Text files (*.txt)".
    static bool DescriptionNamesItsPattern(const QString& filter);

private:
    QString title_;
    QString lastFile_;
};

} // namespace ferret
