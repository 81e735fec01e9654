#include "forms/Forms.h"

#include "base/SettingsFile.h"
#include "forms/GroupNameEditor.h"
#include "forms/GroupNamesDialog.h"
#include "forms/HostsWindow.h"
#include "forms/MainFerret.h"
#include "forms/MaskEditor.h"
#include "forms/Options.h"

namespace ferret {

TApplicationForms::TApplicationForms(const GroupStore& store, FileAccess& fs)
{
    main_ = std::make_unique<TFormZOdeDorura>(fs);
    options_ = std::make_unique<TFormOptions>(store, main_.get());
    filter_ = std::make_unique<TFormFilter>(main_.get());
    names_ = std::make_unique<TFormTemplateNames>(store, main_.get());
    nameEditor_ = std::make_unique<TFormTemplateNameEditor>(main_.get());
    hosts_ = std::make_unique<THostsWindow>(main_.get());
    main_->UseOptions(*options_);
    main_->UseHostsWindow(*hosts_);
    options_->UseDialogs(*filter_, *names_);
    names_->UseNameEditor(*nameEditor_);
    main_->RememberIn(SettingsFile(SettingsPathBeside(store.path()), store.fs()));
}

// The members go in reverse order of creation. A window may hold a reference to one created
// after it, but none uses it while being destroyed.
TApplicationForms::~TApplicationForms() = default;

} // namespace ferret
