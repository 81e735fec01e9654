/*
 * Routes every reported error through one function: the text gets a full stop, then goes to the
 * test hook when one is set, otherwise to a modal critical box. TApplication::notify catches
 * exceptions thrown during event delivery and reports them the same way.
 */
#include "widgets/ErrorReport.h"

#include <QMessageBox>

namespace ferret {
namespace {
std::function<void(const QString&)>& Hook()
{
    // Empty until SetErrorReportHook fills it; being a function-local static, it exists on first
    // use.
    static std::function<void(const QString&)> hook;
    return hook;
}
} // namespace

QString WithFullStop(const QString& message)
{
    // Compares the last UTF-16 unit with '.': "No file x" gains a stop, while "Done." and "(x)"
    // end at or below '.' and stay as they are.
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

void ShowErrorReport(const QString& message)
{
    const QString text = WithFullStop(message);
    if (Hook()) {
        Hook()(text);
        return;
    }
    // The message names paths from the disk: shown as plain text, never as markup.
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void SetErrorReportHook(std::function<void(const QString&)> hook)
{
    Hook() = std::move(hook);
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowErrorReport(ShowBytes(e.what()));
    }
    // Reached only after an exception: the event counts as not handled and the loop goes on.
    return false;
}

} // namespace ferret
