#include "forms/Forms.h"

#include "forms/GroupNameEditor.h"
#include "forms/GroupNamesDialog.h"
#include "forms/MainFerret.h"
#include "forms/MaskEditor.h"
#include "forms/Options.h"

namespace ferret {

TFormZOdeDorura* FormZOdeDorura = nullptr;
TFormOptions* FormOptions = nullptr;
TFormFilter* FormFilter = nullptr;
TFormTemplateNames* FormTemplateNames = nullptr;
TFormTemplateNameEditor* FormTemplateNameEditor = nullptr;

TApplicationForms::TApplicationForms(const GroupStore& store, FileAccess& fs)
{
    main_ = std::make_unique<TFormZOdeDorura>(fs);
    FormZOdeDorura = main_.get();
    options_ = std::make_unique<TFormOptions>(store, main_.get());
    FormOptions = options_.get();
    filter_ = std::make_unique<TFormFilter>(main_.get());
    FormFilter = filter_.get();
    names_ = std::make_unique<TFormTemplateNames>(store, main_.get());
    FormTemplateNames = names_.get();
    nameEditor_ = std::make_unique<TFormTemplateNameEditor>(main_.get());
    FormTemplateNameEditor = nameEditor_.get();
}

TApplicationForms::~TApplicationForms()
{
    FormTemplateNameEditor = nullptr;
    nameEditor_.reset();
    FormTemplateNames = nullptr;
    names_.reset();
    FormFilter = nullptr;
    filter_.reset();
    FormOptions = nullptr;
    options_.reset();
    FormZOdeDorura = nullptr;
    main_.reset();
}

} // namespace ferret
