/*
 * Shows the groups of a GroupStore in a single-selection list, and adds, renames and removes them
 * through Add, Edit and Remove. Each action calls the store first and only then changes its list
 * line, so a store call that throws leaves the list as it was. Each line keeps the name's raw
 * bytes next to its shown text, and NameAt returns those bytes, so store calls receive exact
 * names. Remove and Edit are enabled from an idle hook, and OK and Cancel only close the dialog.
 */
#include "forms/GroupNamesDialog.h"

#include "base/DisplayText.h"
#include "forms/Forms.h"
#include "forms/GroupNameEditor.h"
#include "widgets/Controls.h"
#include "widgets/ErrorReport.h"
#include "widgets/Glyphs.h"
#include "widgets/IdleActions.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

#include <memory>

namespace ferret {

namespace {

std::function<int()>& NextModalAnswer()
{
    static std::function<int()> next;
    return next;
}

// The same text serves as the action text and the tooltip, so a button that shows only the glyph
// still shows the words on hover.
QAction* MakeAction(QObject* owner, const char* name, const QString& tip, GlyphKind glyph)
{
    auto* action = new QAction(Glyph(glyph), tip, owner);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(tip);
    return action;
}

} // namespace

TFormTemplateNames::TFormTemplateNames(GroupStore store, QWidget* parent)
    : ModalDialog(parent), store_(std::move(store))
{
    setObjectName(QStringLiteral("FormTemplateNames"));
    setWindowTitle(QStringLiteral("File Groups"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(197, 308);
    setFont(FormFont());

    // A sunken box: a lowered outer bevel around a raised inner one.
    Panel1 = Panel(this, "Panel1", QFrame::Box, QFrame::Sunken);
    Panel1->setGeometry(4, 4, 189, 261);

    ListBoxTemplates = new QListWidget(Panel1);
    ListBoxTemplates->setObjectName(QStringLiteral("ListBoxTemplates"));
    ListBoxTemplates->setGeometry(8, 12, 141, 237);
    ListBoxTemplates->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBoxTemplates->setUniformItemSizes(true);
    ListBoxTemplates->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows keep the order in which they were added, so a row number found by SelectedRow is also
    // the right line for SetNameLine and NameAt.
    ListBoxTemplates->setSortingEnabled(false);

    ActAdd = MakeAction(this, "ActAdd", QStringLiteral("Add Group name"), GlyphKind::Add);
    ActDel = MakeAction(this, "ActDel", QStringLiteral("Remove Group name"), GlyphKind::Delete);
    ActEdit = MakeAction(this, "ActEdit", QStringLiteral("Edit selected name"), GlyphKind::Edit);
    SpdBtnAdd = SpeedButton(Panel1, "SpdBtnAdd", QRect(155, 92, 26, 26));
    SpdBtnAdd->setDefaultAction(ActAdd);
    SpdBtnDel = SpeedButton(Panel1, "SpdBtnDel", QRect(155, 124, 26, 26));
    SpdBtnDel->setDefaultAction(ActDel);
    SpdBtnEdit = SpeedButton(Panel1, "SpdBtnEdit", QRect(155, 156, 26, 26));
    SpdBtnEdit->setDefaultAction(ActEdit);

    SpdBtnOK = SpeedButton(this, "SpdBtnOK", QRect(12, 276, 81, 22), QStringLiteral("OK"));
    SpdBtnCancel =
        SpeedButton(this, "SpdBtnCancel", QRect(104, 276, 81, 22), QStringLiteral("Cancel"));

    connect(ActAdd, &QAction::triggered, this, [this] { Guarded([this] { ActAddExecute(); }); });
    connect(ActDel, &QAction::triggered, this, [this] { Guarded([this] { ActDelExecute(); }); });
    connect(ActEdit, &QAction::triggered, this, [this] { Guarded([this] { ActEditExecute(); }); });
    // OK and Cancel only close the dialog, because every action has already written the store.
    connect(SpdBtnOK, &QToolButton::clicked, this, [this] { done(kOk); });
    connect(SpdBtnCancel, &QToolButton::clicked, this, [this] { done(kCancel); });
    OnIdle(this, [this] { ActEditUpdate(); });

    // FormCreate: the groups as the store lists them now.
    for (const std::string& name : store_.ListGroups()) AddNameLine(name);
    ActEditUpdate();
}

// Each line shows its name decoded and keeps the name's exact bytes, which the decoded text
// may have lost.
void TFormTemplateNames::AddNameLine(const std::string& name)
{
    auto* item = new QListWidgetItem(ShowBytes(name));
    item->setData(Qt::UserRole, QByteArray::fromStdString(name));
    item->setSizeHint(QSize(0, 13));
    ListBoxTemplates->addItem(item);
}

void TFormTemplateNames::SetNameLine(int i, const std::string& name)
{
    // item(i) is null outside the list, so callers pass only a row that SelectedRow found.
    QListWidgetItem* item = ListBoxTemplates->item(i);
    item->setText(ShowBytes(name));
    item->setData(Qt::UserRole, QByteArray::fromStdString(name));
}

std::string TFormTemplateNames::NameAt(int i) const
{
    return ListBoxTemplates->item(i)->data(Qt::UserRole).toByteArray().toStdString();
}

int TFormTemplateNames::SelectedRow() const
{
    const QList<QListWidgetItem*> selected = ListBoxTemplates->selectedItems();
    return selected.isEmpty() ? -1 : ListBoxTemplates->row(selected.first());
}

void TFormTemplateNames::ActEditUpdate()
{
    const int row = SelectedRow();
    // An empty list or no selection gives row -1, so Remove and Edit are disabled.
    const bool enabled =
        ListBoxTemplates->count() > 0 && row >= 0 && row < ListBoxTemplates->count();
    ActDel->setEnabled(enabled);
    ActEdit->setEnabled(enabled);
}

void TFormTemplateNames::ActAddExecute()
{
    // The shared editor comes from elsewhere; without one, Add does nothing.
    TFormTemplateNameEditor* editor = FormTemplateNameEditor;
    if (!editor) return;
    // The editor is shared, so the previous name is cleared before asking.
    editor->EditFilter->clear();
    if (editor->ShowModal() != kOk) return;
    const std::string name = TypedBytes(editor->EditFilter->text());
    // A name that already exists adds neither a group nor a line.
    if (store_.GroupExists(name)) return;
    store_.CreateGroup(name);
    AddNameLine(name);
}

void TFormTemplateNames::ActEditExecute()
{
    TFormTemplateNameEditor* editor = FormTemplateNameEditor;
    const int row = SelectedRow();
    if (!editor || row < 0) return;
    const std::string oldName = NameAt(row);
    // The field starts with the old name, decoded for display.
    editor->EditFilter->setText(ShowBytes(oldName));
    if (editor->ShowModal() != kOk) return;
    // An unchanged text names the group by its own bytes, even when they are not UTF-8.
    const std::string newName = EditedBytes(editor->EditFilter->text(), oldName);
    store_.RenameGroup(oldName, newName);
    SetNameLine(row, newName);
}

void TFormTemplateNames::ActDelExecute()
{
    const int row = SelectedRow();
    if (row < 0) return;
    store_.DeleteGroup(NameAt(row));
    // takeItem only detaches the item from the list; the unique_ptr deletes it.
    std::unique_ptr<QListWidgetItem>(ListBoxTemplates->takeItem(row)).reset();
    // No line is selected after a removal.
    ListBoxTemplates->clearSelection();
    // Clearing the current item as well makes SelectedRow return -1, so the next idle pass
    // disables Remove and Edit.
    ListBoxTemplates->setCurrentItem(nullptr);
}

int TFormTemplateNames::ShowModal()
{
    // This dialog has its own queued-answer slot, separate from the editor's, so a test can queue
    // answers for both dialogs at once.
    if (std::function<int()> answer = std::exchange(NextModalAnswer(), nullptr)) return answer();
    CentreOnParent();
    return exec();
}

void TFormTemplateNames::SetNextModalAnswer(std::function<int()> answer)
{
    NextModalAnswer() = std::move(answer);
}

} // namespace ferret
