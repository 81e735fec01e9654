#include "widgets/SaveDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace ferret {
namespace {

std::optional<QString>& NextFileName()
{
    static std::optional<QString> next;
    return next;
}

// The pattern part of "description|pattern" (empty when there is no bar).
QString FilterPattern(const QString& filter)
{
    const qsizetype bar = filter.indexOf(QLatin1Char('|'));
    return bar < 0 ? QString() : filter.mid(bar + 1);
}

// Whether `name` (a file name without folder) matches one of the space- or semicolon-separated
// wildcard patterns, ignoring case.
bool MatchesPattern(const QString& name, const QString& patterns)
{
    static const QRegularExpression separators(QStringLiteral("[ ;]+"));
    for (const QString& pattern : patterns.split(separators, Qt::SkipEmptyParts)) {
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                    QRegularExpression::CaseInsensitiveOption);
        if (re.match(name).hasMatch()) return true;
    }
    return false;
}

} // namespace

QString TSaveDialog::QtNameFilter(const QString& filter)
{
    const qsizetype bar = filter.indexOf(QLatin1Char('|'));
    if (bar < 0) return filter;
    return filter.left(bar) + QStringLiteral(" (") + filter.mid(bar + 1) + QLatin1Char(')');
}

bool TSaveDialog::DescriptionNamesItsPattern(const QString& filter)
{
    const qsizetype bar = filter.indexOf(QLatin1Char('|'));
    static const QRegularExpression trailingGroup(QStringLiteral("\\([^()]*\\)\\s*$"));
    return bar >= 0 && trailingGroup.match(filter.left(bar)).hasMatch();
}

QString TSaveDialog::ProposedName(const QString& last, const QString& filter,
                                  const QString& defaultExtension)
{
    if (last.isEmpty() || defaultExtension.isEmpty()) return last;
    const QFileInfo info(last);
    const QString suffix = info.suffix();
    if (suffix.compare(defaultExtension, Qt::CaseInsensitive) == 0 ||
        MatchesPattern(info.fileName(), FilterPattern(filter)))
        return last;
    // The name of another kind of file: the same name with this dialog's extension.
    const QString stem = suffix.isEmpty() ? last : last.left(last.size() - suffix.size() - 1);
    return stem + QLatin1Char('.') + defaultExtension;
}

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
        QFileDialog dialog(parent, title_);
        dialog.setObjectName(QStringLiteral("SaveDialog1"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // A description that already shows its pattern, as "Text files (*.txt)" does, is shown
        // alone: Qt would otherwise add the pattern a second time. Set before the filter, which
        // Qt reads it for.
        dialog.setOption(QFileDialog::HideNameFilterDetails, DescriptionNamesItsPattern(filter));
        dialog.setNameFilter(QtNameFilter(filter));
        dialog.setDefaultSuffix(defaultExtension);
        dialog.setSizeGripEnabled(true);
        const QString proposed = ProposedName(lastFile_, filter, defaultExtension);
        if (!proposed.isEmpty()) dialog.selectFile(proposed);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        chosen = dialog.selectedFiles().constFirst();
    }
    if (chosen.isEmpty()) return std::nullopt;
    lastFile_ = chosen;
    return chosen;
}

} // namespace ferret
