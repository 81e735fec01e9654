// The six windows of the application, each created once, in a fixed order, and owned by one
// object that destroys them in reverse order. It hands each window the others it opens; no
// window reaches another any other way.
#pragma once

#include "groups/GroupStore.h"

#include <memory>

namespace ferret {

class TFormZOdeDorura;
class TFormOptions;
class TFormFilter;
class TFormTemplateNames;
class TFormTemplateNameEditor;
class THostsWindow;

class TApplicationForms
{
public:
    // Creates the main window, the options dialog (which makes sure the store exists), the mask
    // editor, the group names dialog (which reads the store), the name editor and the Hosts
    // window, in this order, and then tells each window which of the others it opens: the main
    // window the options dialog and the Hosts window, the options dialog the mask editor and
    // the group names dialog, and that one the name editor. The main window then takes what it
    // remembers from the settings file beside the store (Ferret.ini), and keeps it there. The store
    // carries its own file access; the main window's scans read through `fs`, which must outlive
    // this object.
    explicit TApplicationForms(const GroupStore& store = GroupStore(), FileAccess& fs = RealFs());
    ~TApplicationForms();
    TApplicationForms(const TApplicationForms&) = delete;
    TApplicationForms& operator=(const TApplicationForms&) = delete;

    // The windows, owned by this object and alive as long as it is.
    TFormZOdeDorura& Main() const { return *main_; }
    TFormOptions& Options() const { return *options_; }
    TFormFilter& MaskEditor() const { return *filter_; }
    TFormTemplateNames& GroupNames() const { return *names_; }
    TFormTemplateNameEditor& GroupNameEditor() const { return *nameEditor_; }
    THostsWindow& Hosts() const { return *hosts_; }

private:
    // Declared in creation order, so destroyed last created first.
    std::unique_ptr<TFormZOdeDorura> main_;
    std::unique_ptr<TFormOptions> options_;
    std::unique_ptr<TFormFilter> filter_;
    std::unique_ptr<TFormTemplateNames> names_;
    std::unique_ptr<TFormTemplateNameEditor> nameEditor_;
    std::unique_ptr<THostsWindow> hosts_;
};

} // namespace ferret
