#include "widgets/SaveDialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace ferret {
namespace {

std::optional<QString>& NextFileName()
{
    static std::optional<QString> next;
    return next;
}

} // namespace

void TSaveDialog::SetNextFileName(std::optional<QString> name)
{
    NextFileName() = std::move(name);
}

QString TSaveDialog::WithDefaultExtension(const QString& typed, const QString& extension)
{
    if (typed.isEmpty() || extension.isEmpty() || !QFileInfo(typed).suffix().isEmpty())
        return typed;
    return typed + QLatin1Char('.') + extension;
}

std::optional<QString> TSaveDialog::Execute(QWidget* parent, const QString& filter,
                                            const QString& defaultExtension)
{
    QString chosen;
    if (std::optional<QString> next = std::exchange(NextFileName(), std::nullopt)) {
        chosen = WithDefaultExtension(*next, defaultExtension);
    } else {
        // "Description|pattern" as Qt spells it: "Description (pattern)".
        const qsizetype bar = filter.indexOf(QLatin1Char('|'));
        const QString nameFilter = bar < 0 ? filter
                                           : filter.left(bar) + QStringLiteral(" (") +
                                                 filter.mid(bar + 1) + QLatin1Char(')');
        QFileDialog dialog(parent, title_);
        dialog.setObjectName(QStringLiteral("SaveDialog1"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(nameFilter);
        dialog.setDefaultSuffix(defaultExtension);
        dialog.setSizeGripEnabled(true);
        if (!lastFile_.isEmpty()) dialog.selectFile(lastFile_);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        chosen = dialog.selectedFiles().constFirst();
    }
    if (chosen.isEmpty()) return std::nullopt;
    lastFile_ = chosen;
    return chosen;
}

} // namespace ferret
