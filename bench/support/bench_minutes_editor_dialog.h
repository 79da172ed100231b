/*
 * Opens the minutes editor dialog in a themed window of its own and hands both back ready to
 * measure, after the layout and a first paint are done. The caller keeps the returned struct for
 * as long as it uses the dialog, since the window is owned there.
 */
#pragma once

#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_dialog.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace nolk::bench {

struct OpenedMinutesEditorDialog {
    std::unique_ptr<QWidget> window;
    // Not owning; filled in by the route's builder.
    MeetingMinutesEditorDialog *dialog = nullptr;
};

// The minutes editor dialog over `document` in a 1280 x 900 window, opened
// on the topics, laid out and painted once.
inline OpenedMinutesEditorDialog openMinutesEditorDialog(const MeetingMinutesEditableDocument &document)
{
    using namespace Qt::StringLiterals;
    OpenedMinutesEditorDialog opened;
    opened.window = std::make_unique<QWidget>();
    NolkThemeScope::install(opened.window.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
    new QVBoxLayout(opened.window.get());
    opened.window->resize(1280, 900);
    opened.window->show();
    QCoreApplication::processEvents();
    NolkDialogRoute::Setup setup;
    setup.barrierDismissible = false;
    setup.maxWidth = MeetingMinutesEditorChrome::kWidth;
    setup.maxHeightFactor = MeetingMinutesEditorChrome::kMaxHeightFactor;
    // The builder writes through a reference to the local `opened`, so it has to run before the
    // repaint below, which dereferences the pointer.
    static_cast<void>(NolkDialogRoute::present(
        opened.window.get(),
        [&](NolkDialogRoute &route) -> QWidget * {
            opened.dialog
                = new MeetingMinutesEditorDialog(route, document, MeetingMinutesSectionId::topics, u"周会"_s, {});
            return opened.dialog;
        },
        setup));
    // Each turn handles only what is already pending.
    for (int turn = 0; turn < 50; ++turn)
        QCoreApplication::processEvents();
    opened.dialog->repaint();
    return opened;
}

} // namespace nolk::bench
