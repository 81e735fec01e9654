// The options dialog: the user picks the file group that decides which files a scan reads,
// and sets its mode. Every change goes to the group store at once; OK and Cancel only close.
#pragma once

#include "filetypes/RecordList.h"
#include "groups/AcceptRule.h"
#include "groups/GroupStore.h"

#include "widgets/ModalDialog.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QComboBox;
class QFrame;
class QGroupBox;
class QListView;
class QPlainTextEdit;
class QRadioButton;
class QToolButton;

namespace ferret {

class TFormOptions : public ModalDialog
{
    Q_OBJECT
public:
    // Creates the dialog for the store at `store` (EnsureStore, the group names, the first
    // group). A store that cannot be created is reported and leaves the dialog empty with
    // Exclude shown.
    explicit TFormOptions(GroupStore store, QWidget* parent = nullptr);
    ~TFormOptions() override;

    // Renews the prompt from URLSubstring and shows the dialog modally: 1 after OK, 2 after
    // Cancel. Nothing else is reset.
    int ShowModal();
    // Tests: the next ShowModal answers `result` at once after renewing the prompt.
    static void SetNextModalResult(std::optional<int> result);

    // Whether the scan reads the file at `path`, from the mask lines and mode now shown.
    bool IsFileAccepted(const std::string& path);

    QString URLSubstring;

    void LoadGroupNames();
    // Shows the group of that name (its exact bytes) from the store.
    void LoadGroup(const std::string& name);
    TFileExtInfo* AddMaskLine(const std::string& mask);
    void ClearMaskLines();

    // The controls, owned by the dialog.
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
    TRecordList* MaskLines; // the lines of ListBoxFiles: masks with their records

    const GroupStore& Store() const { return store_; }
    // The group name in use, as the store spells it: the exact bytes of the listed group whose
    // name the group box shows, else the box's text as typed, encoded.
    std::string GroupName() const;

private:
    void FormCreate();
    void ComboBoxTemplatesChange();
    void RadioBtnIncludeClick();
    void SetModeShown(int mode);

    GroupStore store_;
    QButtonGroup* modeButtons_;
    std::optional<AcceptRule> rule_; // built from what is shown, on first use after a change
};

} // namespace ferret
