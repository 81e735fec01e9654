// The question asked before an address whose scheme is not a web one (file, javascript, data,
// an application's own) is handed to the desktop: such an address may run a program or a
// script, so it is shown in full and opened only after an explicit "Open".
#pragma once

#include <QString>

class QWidget;

namespace ferret {

// Shows a modal dialog (object name "ConfirmOpen") over `parent` that names `scheme` and holds
// the whole `address` in a read-only, wrapping text field ("Address"), with the buttons "Open"
// and "Cancel"; Cancel is the default, so Enter and Escape both decline. True only after Open.
bool ConfirmOpen(QWidget* parent, const QString& scheme, const QString& address);

} // namespace ferret
