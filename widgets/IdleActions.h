// The application's idle hook: update handlers that run each time the GUI thread's event loop
// has handled what was queued and is about to wait for more. Enabling rules of actions run
// here, so that a control is enabled or disabled by the time the user can see it.
#pragma once

#include <functional>
#include <vector>

class QAbstractItemView;
class QAction;
class QObject;

namespace ferret {

// Registers `update` to run whenever the application is idle, for as long as `owner` lives;
// it is dropped when `owner` is destroyed. Must be called on the GUI thread, with the
// application object created.
void OnIdle(QObject* owner, std::function<void()> update);

// The enabling rule of the actions that work on a selected line (Delete, Edit): `actions` are
// enabled exactly while a line of `list` is selected. Applied now and whenever the application
// is idle, for as long as `list` lives; the returned function applies it at once, for a caller
// that changed the selection itself. The list and the actions must outlive the returned function's
// calls.
std::function<void()> EnableWhileSelected(QAbstractItemView* list, std::vector<QAction*> actions);

// Runs every registered update handler now, as the idle hook would. Tests use it to see the
// enabling rules without waiting for the event loop.
void RunIdleActions();

} // namespace ferret
