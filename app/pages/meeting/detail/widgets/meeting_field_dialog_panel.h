#pragma once

#include "app/widgets/base/overlays/nolk_desktop_dialog.h"

#include <QtCore/QString>

#include <functional>

class QWidget;

namespace nolk {

// The texts over a dialog's one field.
struct MeetingFieldDialogTexts {
    QString title;
    QString message;
    QString closeLabel;
};

// One of its two buttons; `key` is its objectName, for UI automation.
struct MeetingFieldDialogButton {
    QString label;
    QString key;
    std::function<void()> onPressed;
};

// The panel of a dialog of the detail page that asks for one text, filling
// `dialog` and as high as its content: the texts over `body` (the field, or
// a body around it), then `submit` and the secondary `cancel`, which the
// close button presses too.
NolkDesktopDialogPanel *addMeetingFieldDialogPanel(QWidget *dialog, MeetingFieldDialogTexts texts, QWidget *body,
                                                   MeetingFieldDialogButton submit, MeetingFieldDialogButton cancel,
                                                   NolkDesktopDialogWidth width);

} // namespace nolk
