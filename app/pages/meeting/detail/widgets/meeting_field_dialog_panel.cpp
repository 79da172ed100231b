/*
 * Turns the texts, body and two buttons of a one-field dialog into a single panel and lays it over
 * the whole dialog.
 */
#include "app/pages/meeting/detail/widgets/meeting_field_dialog_panel.h"

#include <QtWidgets/QBoxLayout>

namespace nolk {

NolkDesktopDialogPanel *addMeetingFieldDialogPanel(QWidget *dialog, MeetingFieldDialogTexts texts, QWidget *body,
                                                   MeetingFieldDialogButton submit, MeetingFieldDialogButton cancel,
                                                   NolkDesktopDialogWidth width)
{
    NolkDesktopDialogPanelParams panel;
    panel.title = new NolkDesktopDialogPanelTitle(texts.title);
    panel.message = texts.message;
    panel.closeLabel = texts.closeLabel;
    // This has to be a copy: the same callback is moved into the secondary action below, and
    // moving it here would leave the cancel button with nothing to call.
    panel.onClose = cancel.onPressed;
    panel.body = body;
    panel.primaryAction
        = NolkDesktopDialogAction {.label = submit.label, .onPressed = std::move(submit.onPressed), .key = submit.key};
    panel.secondaryAction = NolkDesktopDialogAction {.label = cancel.label,
                                                     .onPressed = std::move(cancel.onPressed),
                                                     .variant = NolkButtonVariant::secondary,
                                                     .key = cancel.key};
    panel.width = width;
    panel.fitContent = true;
    auto *built = new NolkDesktopDialogPanel(std::move(panel), dialog);
    // The layout is installed on `dialog` itself, so `dialog` must arrive without one; Qt does not
    // replace a layout that is already set.
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(built);
    return built;
}

} // namespace nolk
