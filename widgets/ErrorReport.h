// The default error report: an error that escapes a handler is shown in one place as a
// critical message box titled with the application's name, and the event loop goes on.
#pragma once

#include "base/DisplayText.h"

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>
#include <utility>

namespace ferret {

// The message as shown: a full stop is appended when its last character sorts after ".".
QString WithFullStop(const QString& message);

// Shows the message box (or hands the text to the test hook, if one is set).
void ShowErrorReport(const QString& message);

// Tests: the next reports go to `hook` instead of a message box; an empty hook restores boxes.
void SetErrorReportHook(std::function<void(const QString&)> hook);

// Runs a handler body; an exception that escapes it is reported and the handler abandoned.
// Slots use this, since an exception must never travel through Qt's signal machinery.
template <class F>
void Guarded(F&& body)
{
    try {
        std::forward<F>(body)();
    } catch (const std::exception& e) {
        ShowErrorReport(ShowBytes(e.what()));
    }
}

// The application object: its notify() reports exceptions that escape event handlers.
class TApplication : public QApplication
{
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace ferret
