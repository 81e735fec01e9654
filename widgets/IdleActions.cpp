#include "widgets/IdleActions.h"

#include "widgets/ErrorReport.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QAction>
#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <vector>

namespace ferret {

namespace {

struct Handler
{
    QPointer<QObject> owner;
    std::function<void()> update;
};

std::vector<Handler>& Handlers()
{
    static std::vector<Handler> handlers;
    return handlers;
}

// Connects once to the dispatcher of the GUI thread, when the first handler is registered.
void EnsureHooked()
{
    static QPointer<QAbstractEventDispatcher> hooked;
    QAbstractEventDispatcher* dispatcher =
        QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
    if (!dispatcher || hooked == dispatcher) return;
    hooked = dispatcher;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                     &RunIdleActions);
}

} // namespace

void OnIdle(QObject* owner, std::function<void()> update)
{
    EnsureHooked();
    Handlers().push_back({owner, std::move(update)});
    QObject::connect(owner, &QObject::destroyed, [] {
        std::erase_if(Handlers(), [](const Handler& h) { return h.owner.isNull(); });
    });
}

std::function<void()> EnableWhileSelected(QAbstractItemView* list, std::vector<QAction*> actions)
{
    auto update = [list, actions = std::move(actions)] {
        const QModelIndexList selected = list->selectionModel()->selectedIndexes();
        const bool enabled =
            !selected.isEmpty() && selected.first().row() < list->model()->rowCount();
        for (QAction* action : actions) action->setEnabled(enabled);
    };
    OnIdle(list, update);
    update();
    return update;
}

void RunIdleActions()
{
    // A handler may register or drop others while it runs: run a copy, skipping owners that
    // are gone by their turn.
    const std::vector<Handler> handlers = Handlers();
    for (const Handler& h : handlers)
        if (!h.owner.isNull()) Guarded(h.update);
}

} // namespace ferret
