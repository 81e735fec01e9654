// The five windows of the application, each created once, in a fixed order, and owned by one
// object that destroys them in reverse order.
#pragma once

#include "groups/GroupStore.h"

#include <memory>

namespace ferret {

class TFormZOdeDorura;
class TFormOptions;
class TFormFilter;
class TFormTemplateNames;
class TFormTemplateNameEditor;

// The application-wide instances; null while no TApplicationForms exists.
extern TFormZOdeDorura* FormZOdeDorura;
extern TFormOptions* FormOptions;
extern TFormFilter* FormFilter;
extern TFormTemplateNames* FormTemplateNames;
extern TFormTemplateNameEditor* FormTemplateNameEditor;

class TApplicationForms
{
public:
    // Creates the main window, the options dialog (which makes sure the store exists), the mask
    // editor, the group names dialog (which reads the store) and the name editor, in this order.
    // The store carries its own file access; the main window's scans read through `fs`.
    explicit TApplicationForms(const GroupStore& store = GroupStore(), FileAccess& fs = RealFs());
    ~TApplicationForms();
    TApplicationForms(const TApplicationForms&) = delete;
    TApplicationForms& operator=(const TApplicationForms&) = delete;

private:
    // Declared in creation order, so destroyed last created first.
    std::unique_ptr<TFormZOdeDorura> main_;
    std::unique_ptr<TFormOptions> options_;
    std::unique_ptr<TFormFilter> filter_;
    std::unique_ptr<TFormTemplateNames> names_;
    std::unique_ptr<TFormTemplateNameEditor> nameEditor_;
};

} // namespace ferret
