/*
 * Holds one set of views for the whole process, empty until install() replaces it as a whole. It
 * is never freed, so calls during exit still find it.
 */
#include "app/services/core/desktop_views.h"

#include "app/services/core/desktop_confirm_dialog.h"
#include "app/services/core/desktop_save_file_picker.h"

namespace nolk {
namespace {

DesktopViews &installed()
{
    static DesktopViews *const views = new DesktopViews;
    return *views;
}

} // namespace

const DesktopViews &DesktopViews::current()
{
    return installed();
}

void DesktopViews::install(DesktopViews views)
{
    installed() = std::move(views);
}

} // namespace nolk
