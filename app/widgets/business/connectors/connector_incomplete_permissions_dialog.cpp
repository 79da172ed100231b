/*
 * Shows a confirmation with a continue and a later button in the context's language and passes its
 * result to the awaiting caller unchanged.
 */
#include "app/widgets/business/connectors/connector_incomplete_permissions_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"

namespace nolk {

QCoro::Task<std::optional<bool>> showConnectorIncompletePermissionsDialog(QWidget *context)
{
    const S texts = S::of(context);
    // Not dismissed by a click outside: the user answers.
    NolkConfirmationDialogOptions options {.title = texts.connectorIncompletePermissionsTitle(),
                                           .message = texts.connectorIncompletePermissionsMessage(),
                                           .confirmLabel = texts.connectorIncompletePermissionsContinue(),
                                           .barrierDismissible = false,
                                           .cancelLabel = texts.connectorIncompletePermissionsLater(),
                                           .width = NolkDesktopDialogWidth::compact};
    // Only the click outside is switched off above, so the result stays optional and the caller
    // still has to handle none. This function does not touch the context again after the wait.
    QCoro::Task<std::optional<bool>> shown = showNolkConfirmationDialog(context, std::move(options));
    co_return co_await std::move(shown);
}

} // namespace nolk
