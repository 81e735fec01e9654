#include "forms/Options.h"

#include "base/Ascii.h"
#include "base/DisplayText.h"
#include "filetypes/FileTypeDictionary.h"
#include "forms/Fields.h"
#include "forms/GroupNamesDialog.h"
#include "forms/MaskEditor.h"
#include "widgets/Controls.h"
#include "widgets/ErrorReport.h"
#include "widgets/Glyphs.h"
#include "widgets/IdleActions.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QToolButton>

namespace ferret {

namespace {

// Two columns: the mask, 98 pixels wide, a rule at 100, and the description from 102 on.
class MaskLineDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const auto* lines = static_cast<const TRecordList*>(index.model());
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        p->save();
        p->fillRect(r, selected ? pal.highlight() : pal.base());
        p->setPen(selected ? pal.highlightedText().color() : pal.text().color());
        p->setFont(option.font);
        const int row = index.row();
        p->save();
        p->setClipRect(QRect(r.left(), r.top(), 98, r.height()));
        p->drawText(QRect(r.left(), r.top(), 1000, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    ShowBytes(lines->Text(row)));
        p->restore();
        p->drawLine(r.left() + 100, r.top(), r.left() + 100, r.bottom());
        p->drawText(QRect(r.left() + 102, r.top(), 10000, r.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, ShowBytes(lines->Record(row).DisplayText()));
        if (option.state & QStyle::State_HasFocus) {
            p->setPen(QPen(pal.text().color(), 1, Qt::DotLine));
            p->drawRect(r.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {100, 13};
    }
};

} // namespace

TFormOptions::TFormOptions(GroupStore store, QWidget* parent)
    : ModalDialog(parent), store_(std::move(store)),
      settings_(SettingsPathBeside(store_.path()), store_.fs())
{
    setObjectName(QStringLiteral("FormOptions"));
    setWindowTitle(QStringLiteral("Options"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(378, 379);
    setFont(FormFont());

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 4, 363, 333);

    Memo1 = ReadOnlyText(GroupBox1, "Memo1", QRect(8, 12, 345, 53));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setBackgroundRole(QPalette::Button);
    // The prompt is a Tab stop of its own; nothing typed there would mean anything.
    HelpTextStop(Memo1);

    ComboBoxTemplates = new QComboBox(GroupBox1);
    ComboBoxTemplates->setObjectName(QStringLiteral("ComboBoxTemplates"));
    ComboBoxTemplates->setGeometry(8, 72, 317, 21);
    ComboBoxTemplates->setEditable(true);
    ComboBoxTemplates->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxTemplates->setCompleter(nullptr);

    SpdBtnEditTemplate = SpeedButton(GroupBox1, "SpdBtnEditTemplate", QRect(328, 71, 26, 23));
    SpdBtnEditTemplate->setToolTip(QStringLiteral("Edit Group Names"));
    SpdBtnEditTemplate->setIcon(Glyph(GlyphKind::EditGroups));

    MaskLines = new TRecordList(this);
    ListBoxFiles = new QListView(GroupBox1);
    ListBoxFiles->setObjectName(QStringLiteral("ListBoxFiles"));
    ListBoxFiles->setGeometry(8, 100, 313, 181);
    ListBoxFiles->setModel(MaskLines);
    ListBoxFiles->setUniformItemSizes(true);
    ListBoxFiles->setItemDelegate(new MaskLineDelegate(ListBoxFiles));
    ListBoxFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // The buttons show their actions: disabling an action disables its button.
    const auto action = [this](const char* name, const QString& tip, GlyphKind glyph) {
        auto* a = new QAction(Glyph(glyph), tip, this);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(tip);
        return a;
    };
    ActAdd = action("ActAdd", QStringLiteral("Add item"), GlyphKind::Add);
    ActDel = action("ActDel", QStringLiteral("Delete item"), GlyphKind::Delete);
    ActEdit = action("ActEdit", QStringLiteral("Edit item"), GlyphKind::Edit);
    SpdBtnAdd = SpeedButton(GroupBox1, "SpdBtnAdd", QRect(328, 136, 26, 26));
    SpdBtnAdd->setDefaultAction(ActAdd);
    SpdBtnDel = SpeedButton(GroupBox1, "SpdBtnDel", QRect(328, 164, 26, 26));
    SpdBtnDel->setDefaultAction(ActDel);
    SpdBtnEdit = SpeedButton(GroupBox1, "SpdBtnEdit", QRect(328, 192, 26, 26));
    SpdBtnEdit->setDefaultAction(ActEdit);

    RadioBtnInclude = new QRadioButton(QStringLiteral("scan only such files"), GroupBox1);
    RadioBtnInclude->setObjectName(QStringLiteral("RadioBtnInclude"));
    RadioBtnInclude->setGeometry(8, 288, 165, 17);
    RadioBtnExclude = new QRadioButton(QStringLiteral("scan ALL except such files"), GroupBox1);
    RadioBtnExclude->setObjectName(QStringLiteral("RadioBtnExclude"));
    RadioBtnExclude->setGeometry(8, 308, 165, 17);
    modeButtons_ = new QButtonGroup(this);
    modeButtons_->addButton(RadioBtnInclude);
    modeButtons_->addButton(RadioBtnExclude);
    RadioBtnExclude->setChecked(true);

    SpdBtnOK = SpeedButton(this, "SpdBtnOK", QRect(104, 348, 77, 22), QStringLiteral("OK"));
    SpdBtnCancel =
        SpeedButton(this, "SpdBtnCancel", QRect(188, 348, 77, 22), QStringLiteral("Cancel"));

    // Beside OK and Cancel, where the choices about what a scan reads are made before each run.
    CheckBoxDeep = new QCheckBox(QStringLiteral("Deep scan"), this);
    CheckBoxDeep->setObjectName(QStringLiteral("CheckBoxDeep"));
    CheckBoxDeep->setGeometry(280, 350, 90, 17);
    CheckBoxDeep->setToolTip(QStringLiteral(
        "Also look inside compressed files, archives (zip, tar), Office documents, EPUB and "
        "PDF files, and read UTF-16 text. Slower."));

    // Beside the mode buttons, in the room the list leaves on their right: the only free space
    // of the fixed layout wide enough for its whole text.
    CheckBoxHidden = new QCheckBox(QStringLiteral("Read hidden files and folders"), GroupBox1);
    CheckBoxHidden->setObjectName(QStringLiteral("CheckBoxHidden"));
    CheckBoxHidden->setGeometry(176, 288, 177, 17);
    CheckBoxHidden->setToolTip(QStringLiteral(
        "Also walk the files and folders whose names begin with a dot, where programs keep "
        "their settings and browsers their profiles."));

    setTabOrder(RadioBtnInclude, RadioBtnExclude);
    setTabOrder(RadioBtnExclude, ListBoxFiles);
    setTabOrder(ListBoxFiles, ComboBoxTemplates);
    setTabOrder(ComboBoxTemplates, Memo1);
    setTabOrder(Memo1, CheckBoxDeep);
    setTabOrder(CheckBoxDeep, CheckBoxHidden);

    // A button turned on, by the user or by LoadGroup, counts as a click; turning one off never.
    for (QRadioButton* button : {RadioBtnInclude, RadioBtnExclude})
        connect(button, &QRadioButton::toggled, this, [this](bool on) {
            if (on) Guarded([this] { RadioBtnIncludeClick(); });
        });
    // A group name typed or pasted holds no line break; blanked before the handler below sees it.
    BlankControlCharacters(ComboBoxTemplates->lineEdit());
    // Edits by the user only: textEdited and activated are never sent for setText.
    connect(ComboBoxTemplates->lineEdit(), &QLineEdit::textEdited, this,
            [this] { Guarded([this] { ComboBoxTemplatesChange(); }); });
    connect(ComboBoxTemplates, &QComboBox::activated, this,
            [this] { Guarded([this] { ComboBoxTemplatesChange(); }); });
    connect(ActAdd, &QAction::triggered, this, [this] { Guarded([this] { ActAddExecute(); }); });
    connect(ActDel, &QAction::triggered, this, [this] { Guarded([this] { ActDelExecute(); }); });
    connect(ActEdit, &QAction::triggered, this, [this] { Guarded([this] { ActEditExecute(); }); });
    connect(SpdBtnEditTemplate, &QToolButton::clicked, this,
            [this] { Guarded([this] { SpdBtnEditTemplateClick(); }); });
    actEditUpdate_ = EnableWhileSelected(ListBoxFiles, {ActDel, ActEdit});
    connect(SpdBtnOK, &QToolButton::clicked, this, [this] { done(kOk); });
    connect(SpdBtnCancel, &QToolButton::clicked, this, [this] { done(kCancel); });

    ShownGroupChanged();
    Guarded([this] { FormCreate(); });
    CheckBoxDeep->setChecked(settings_.Flag("Scan", "Deep"));
    // Remembered at once, as every change of the dialog is; a failed write is reported and the
    // choice still holds for this session.
    connect(CheckBoxDeep, &QCheckBox::toggled, this,
            [this](bool on) { Guarded([this, on] { settings_.SetFlag("Scan", "Deep", on); }); });
    CheckBoxHidden->setChecked(settings_.Flag("Scan", "Hidden"));
    connect(CheckBoxHidden, &QCheckBox::toggled, this,
            [this](bool on) { Guarded([this, on] { settings_.SetFlag("Scan", "Hidden", on); }); });
    actEditUpdate_();
}

void TFormOptions::UseDialogs(TFormFilter& maskEditor, TFormTemplateNames& groupNames)
{
    maskEditor_ = &maskEditor;
    groupNames_ = &groupNames;
}

bool TFormOptions::DeepScan() const
{
    return CheckBoxDeep->isChecked();
}

bool TFormOptions::HiddenFiles() const
{
    return CheckBoxHidden->isChecked();
}

FileReader TFormOptions::ShownReader() const
{
    return FileReader(ReadOptions{.deep = DeepScan(), .limits = {}});
}

TFormOptions::~TFormOptions()
{
    ClearMaskLines();
}

void TFormOptions::FormCreate()
{
    store_.EnsureStore();
    LoadGroupNames();
    if (ComboBoxTemplates->count() > 0) {
        ComboBoxTemplates->setCurrentIndex(0);
        ComboBoxTemplates->setEditText(ComboBoxTemplates->itemText(0));
        LoadGroup(GroupName());
    }
}

// A listed name is shown decoded, which may lose bytes (a name that is not UTF-8), so each item
// keeps the name's exact bytes. The box's text stands for those bytes while it is the text of
// the current item, or else of some item; only a text the user typed is encoded.
std::string TFormOptions::GroupName() const
{
    const QString text = ComboBoxTemplates->currentText();
    int item = ComboBoxTemplates->currentIndex();
    if (item < 0 || ComboBoxTemplates->itemText(item) != text)
        item = ComboBoxTemplates->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    return item >= 0 ? ComboBoxTemplates->itemData(item).toByteArray().toStdString()
                     : TypedBytes(text);
}

void TFormOptions::LoadGroupNames()
{
    const QString text = ComboBoxTemplates->currentText();
    ComboBoxTemplates->clear();
    for (const std::string& name : store_.ListGroups())
        ComboBoxTemplates->addItem(ShowBytes(name), QByteArray::fromStdString(name));
    ComboBoxTemplates->setEditText(text);
}

void TFormOptions::LoadGroup(const std::string& name)
{
    ClearMaskLines();
    const FileGroup group = store_.ReadGroup(name);
    shown_.Name = group.Name;
    for (const GroupMask& m : group.Masks) {
        AddMaskLine(m.Mask)->Description = m.Description;
        shown_.Masks.back().Description = m.Description;
    }
    SetModeShown(group.Mode);
}

void TFormOptions::SetModeShown(GroupMode mode)
{
    if (mode != GroupMode::Include && mode != GroupMode::Exclude) {
        // Neither: the exclusive group would refuse to turn both off. Turning a button off is
        // no click, so the shown group takes the mode here.
        shown_.Mode = mode;
        ShownGroupChanged();
        modeButtons_->setExclusive(false);
        RadioBtnInclude->setChecked(false);
        RadioBtnExclude->setChecked(false);
        modeButtons_->setExclusive(true);
        return;
    }
    // A button turned on counts as a click: RadioBtnIncludeClick sets the shown group's mode and
    // writes it. A button already on stays on, and so does the mode it shows.
    RadioBtnInclude->setChecked(mode == GroupMode::Include);
    RadioBtnExclude->setChecked(mode == GroupMode::Exclude);
}

TFileExtInfo* TFormOptions::AddMaskLine(const std::string& mask)
{
    shown_.Masks.push_back({mask, {}});
    ShownGroupChanged();
    auto record = std::make_unique<TFileExtInfo>();
    record->Info = FileExtInfoList().GetInfo(mask);
    return MaskLines->Append(mask, std::move(record));
}

void TFormOptions::ClearMaskLines()
{
    shown_.Masks.clear();
    ShownGroupChanged();
    MaskLines->Clear();
}

void TFormOptions::ReplaceMaskLine(int i, const std::string& mask, const std::string& description)
{
    shown_.Masks[static_cast<std::size_t>(i)] = {mask, description};
    ShownGroupChanged();
    TFileExtInfo& record = MaskLines->Record(i);
    record.Description = description;
    record.Info = FileExtInfoList().GetInfo(mask);
    MaskLines->SetText(i, mask);
}

void TFormOptions::DeleteMaskLine(int i)
{
    shown_.Masks.erase(shown_.Masks.begin() + i);
    ShownGroupChanged();
    MaskLines->Remove(i);
}

int TFormOptions::SelectedRow() const
{
    const QModelIndexList selected = ListBoxFiles->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void TFormOptions::ActAddExecute()
{
    TFormFilter* editor = maskEditor_;
    if (!editor) return;
    editor->EditFilter->clear();
    editor->EditDescription->clear();
    if (editor->ShowModal() != kOk) return;
    const std::string mask = TypedBytes(editor->EditFilter->text());
    const std::string description = TypedBytes(editor->EditDescription->text());
    AddMaskLine(mask)->Description = description;
    shown_.Masks.back().Description = description;
    store_.WriteMask(GroupName(), mask, description);
}

void TFormOptions::ActEditExecute()
{
    TFormFilter* editor = maskEditor_;
    const int row = SelectedRow();
    if (!editor || row < 0) return;
    const std::string oldMask = MaskLines->Text(row);
    std::string oldDescription = MaskLines->Record(row).Description;
    if (oldDescription == "0") oldDescription.clear();
    editor->EditFilter->setText(ShowBytes(oldMask));
    editor->EditDescription->setText(ShowBytes(oldDescription));
    if (editor->ShowModal() != kOk) return;
    // Unchanged texts keep their bytes, even when they are not UTF-8.
    const std::string mask = EditedBytes(editor->EditFilter->text(), oldMask);
    const std::string description = EditedBytes(editor->EditDescription->text(), oldDescription);
    // One write: a failure leaves the store as it was, never without the mask. Until it
    // succeeds the line keeps its old mask, and the scan with it; the record already shows the
    // new texts.
    TFileExtInfo& record = MaskLines->Record(row);
    record.Description = description;
    record.Info = FileExtInfoList().GetInfo(mask);
    shown_.Masks[static_cast<std::size_t>(row)].Description = description;
    store_.ReplaceMask(GroupName(), oldMask, mask, description);
    ReplaceMaskLine(row, mask, description);
}

void TFormOptions::ActDelExecute()
{
    const int row = SelectedRow();
    if (row < 0) return;
    store_.DeleteMask(GroupName(), MaskLines->Text(row));
    DeleteMaskLine(row);
    // The view would select the next line, and a second Delete would remove it unasked: no
    // line is selected after a delete, so Delete waits until the user picks a mask again.
    ListBoxFiles->selectionModel()->clearSelection();
    ListBoxFiles->selectionModel()->clearCurrentIndex();
    actEditUpdate_();
}

void TFormOptions::SpdBtnEditTemplateClick()
{
    TFormTemplateNames* names = groupNames_;
    if (!names || names->ShowModal() != kOk) return;
    const std::string remembered = GroupName();
    LoadGroupNames();
    for (int i = 0; i < ComboBoxTemplates->count(); ++i) {
        const std::string name = ComboBoxTemplates->itemData(i).toByteArray().toStdString();
        if (!EqualNoCaseAscii(name, remembered)) continue;
        ComboBoxTemplates->setCurrentIndex(i);
        ComboBoxTemplates->setEditText(ComboBoxTemplates->itemText(i));
        LoadGroup(name);
        return;
    }
    // The group shown was renamed or removed: its masks and mode stay, under the old text.
}

void TFormOptions::ShownGroupChanged()
{
    rule_ = AcceptRule(shown_);
}

void TFormOptions::ComboBoxTemplatesChange()
{
    ClearMaskLines();
    LoadGroup(GroupName());
}

void TFormOptions::RadioBtnIncludeClick()
{
    shown_.Mode = RadioBtnInclude->isChecked() ? GroupMode::Include : GroupMode::Exclude;
    ShownGroupChanged();
    store_.WriteMode(GroupName(), shown_.Mode);
}

void TFormOptions::Refresh()
{
    const QString prompt =
        URLSubstring.isEmpty()
            ? QStringLiteral(
                  "Please select Group of files, which should be scanned to find any URLs.")
            : QStringLiteral("Please select Group of files, which should be scanned to find URLs "
                             "contains \"%1\".")
                  .arg(URLSubstring);
    Memo1->setPlainText(
        prompt + QStringLiteral("\r\nYou can create your own Groups or modify predefined Groups."));
}

bool TFormOptions::IsFileAccepted(const std::string& path) const
{
    return rule_.IsFileAccepted(path);
}

} // namespace ferret
