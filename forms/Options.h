// The options dialog: the user picks the file group that decides which files a scan reads,
// and sets its mode. Every change goes to the group store at once; OK and Cancel only close.
#pragma once

#include "base/SettingsFile.h"
#include "groups/AcceptRule.h"
#include "groups/GroupStore.h"
#include "scan/FileReader.h"
#include "widgets/RecordList.h"

#include "widgets/ModalDialog.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QListView;
class QPlainTextEdit;
class QRadioButton;
class QToolButton;

namespace ferret {

class TFormFilter;
class TFormTemplateNames;

class TFormOptions : public ModalDialog
{
    Q_OBJECT
public:
    // Creates the dialog for the store at `store` (EnsureStore, the group names, the first
    // group). A store that cannot be created is reported and leaves the dialog empty with
    // Exclude shown.
    explicit TFormOptions(GroupStore store, QWidget* parent = nullptr);
    ~TFormOptions() override;

    // The dialogs that Add and Edit (the mask editor) and the group names button open; both
    // must outlive this dialog's use of them. Until they are set those actions do nothing.
    void UseDialogs(TFormFilter& maskEditor, TFormTemplateNames& groupNames);

    // ShowModal renews the prompt from URLSubstring, centres the dialog on the main window and
    // shows it modally: 1 after OK, 2 after Cancel. Nothing else is reset.

    // The group now shown (its masks in list order and the mode of its buttons; a mode that is
    // neither Include nor Exclude when neither button is on). The controls mirror this value.
    const FileGroup& ShownGroup() const { return shown_; }
    // The accept rule of the shown group: what a scan started now reads.
    const AcceptRule& ShownRule() const { return rule_; }
    // Whether the scan reads the file at `path`, from the group now shown.
    bool IsFileAccepted(const std::string& path) const;

    QString URLSubstring;

    void LoadGroupNames();
    // Shows the group of that name (its exact bytes) from the store.
    void LoadGroup(const std::string& name);
    // Appends a mask line to the list and to the shown group; returns its record, owned by
    // the list.
    TFileExtInfo* AddMaskLine(const std::string& mask);
    void ClearMaskLines();
    // Changes line i to `mask` with `description` (its dictionary text renewed), in place.
    void ReplaceMaskLine(int i, const std::string& mask, const std::string& description);
    // Removes line i and its record.
    void DeleteMaskLine(int i);
    // The selected mask line, or -1 when none is selected.
    int SelectedRow() const;

    // The three actions on the masks of the group named by the group box, and the way to the
    // group names dialog. Each writes the store at once; a store error propagates with the
    // screen as far as the handler got.
    void ActAddExecute();
    void ActEditExecute();
    void ActDelExecute();
    void SpdBtnEditTemplateClick();

    const GroupStore& Store() const { return store_; }
    // Whether a scan started now is a deep one: it also reads what compressed files and
    // archives hold, and UTF-16 text. Remembered between runs in the settings file beside the
    // store (Ferret.ini, [Scan] Deep); off when that file has no say.
    bool DeepScan() const;
    // Whether a scan started now also walks and reads the files and folders whose names begin
    // with "." (hidden ones). Remembered like DeepScan ([Scan] Hidden); off when the settings
    // file has no say.
    bool HiddenFiles() const;
    // How a scan started now reads its files: the one place the raw or deep choice becomes a
    // reader, which the run then carries to the URL view and the exports.
    FileReader ShownReader() const;
    // The group name in use, as the store spells it: the exact bytes of the listed group whose
    // name the group box shows, else the box's text as typed, encoded.
    std::string GroupName() const;

protected:
    void Refresh() override;

private:
    void FormCreate();
    void ComboBoxTemplatesChange();
    void RadioBtnIncludeClick();
    void SetModeShown(GroupMode mode);
    // Rebuilds the accept rule from the shown group: the one place it is built.
    void ShownGroupChanged();

    // The controls, owned by the dialog; each member's name is also its object name.
    QGroupBox* GroupBox1;
    QRadioButton* RadioBtnInclude;
    QRadioButton* RadioBtnExclude;
    QListView* ListBoxFiles;
    QToolButton* SpdBtnAdd;
    QToolButton* SpdBtnDel;
    QToolButton* SpdBtnEdit;
    QToolButton* SpdBtnOK;
    QToolButton* SpdBtnCancel;
    QComboBox* ComboBoxTemplates;
    QToolButton* SpdBtnEditTemplate;
    QPlainTextEdit* Memo1;
    QCheckBox* CheckBoxDeep;
    QCheckBox* CheckBoxHidden;
    QAction* ActAdd;
    QAction* ActDel;
    QAction* ActEdit;
    TRecordList* MaskLines; // the lines of ListBoxFiles: masks with their records

    TFormFilter* maskEditor_ = nullptr;
    TFormTemplateNames* groupNames_ = nullptr;
    // Enables Delete and Edit exactly while a mask line is selected.
    std::function<void()> actEditUpdate_;
    GroupStore store_;
    SettingsFile settings_;
    QButtonGroup* modeButtons_;
    FileGroup shown_{{}, GroupMode::Exclude, {}}; // Exclude is on in the layout
    AcceptRule rule_;
};

} // namespace ferret
