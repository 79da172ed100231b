/*
 * Runs an export form's submit as a coroutine: it rejects a missing or malformed address with a
 * tip, then marks the form as running while the caller's request is awaited.
 */
#include "app/pages/settings/panels/data_export_submit.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/settings/settings_data_export.h"
#include "app/widgets/business/settings_panel_widgets.h"

namespace nolk {

QCoro::Task<bool> submitDataExport(QPointer<QWidget> form, QString typed, DataExportSubmit submit)
{
    if (!form)
        co_return false;
    const S s = S::of(form);
    const QString address = typed.trimmed();
    if (address.isEmpty()) {
        showSettingsTip(form, s.settingsSecurityEmailRequired());
        co_return false;
    }
    if (!isDataExportEmailAddress(address)) {
        showSettingsTip(form, s.settingsSecurityEmailInvalid());
        co_return false;
    }
    submit.setRunning(true);
    QCoro::Task<bool> requesting = submit.request(address);
    const bool accepted = co_await std::move(requesting);
    // The form may be destroyed during the wait; its setRunning callback and tips must then be
    // left alone.
    if (!form)
        co_return false;
    submit.setRunning(false);
    if (!accepted) {
        showSettingsTip(form, submit.failed);
        co_return false;
    }
    co_return true;
}

} // namespace nolk
