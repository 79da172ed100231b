#pragma once

#include "app/pages/meeting/record/interpret/meeting_word_interpret_panel.h"
#include "app/services/meeting/interpret/word_interpret_controller.h"
#include "app/services/meeting/recording/meeting_ui_refresh_coalescer.h"
#include "tests/integration/meeting_interpret/meeting_interpret_test_support.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

namespace nolk {
enum class Brightness;
}

namespace nolk::test {

// A selection analysis as the record page shows it: the controller on the
// fake gateway, a window standing in for the record window's side column,
// and the panel in it (docked, or floating over a stand-in interpretation
// column), rebuilt through the page's repaint coalescer on every change.
class WordInterpretPanelTest : public MeetingInterpretTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void look(Brightness brightness, Qt::LayoutDirection direction = Qt::LeftToRight);
    // Builds the panel in `variant` in a shown window of `size`.
    MeetingWordInterpretPanel *show(MeetingWordInterpretPanelVariant variant, QSize size = {380, 620});
    // Starts an analysis of `selection` (not awaited).
    void select(const QString &selection, const QString &meetingId = QStringLiteral("m-1"));
    // Runs the loop until the panel shows what the controller holds.
    bool settled();
    void pump();
    // Each request is answered in pieces held at "<prefix>-1", "-2", ... and
    // "-end"; the prefix is the selection unless given.
    void answerInHeldPieces(const QStringList &pieces, const QString &prefix = {});

    std::unique_ptr<WordInterpretController> controller;
    std::unique_ptr<MeetingUiRefreshCoalescer> coalescer;
    std::unique_ptr<QWidget> window;
    QWidget *column = nullptr; // the interpretation column under the floating panel
    QPointer<MeetingWordInterpretPanel> panel;
    QPointer<MeetingWordInterpretOverlay> overlay;
    int closes = 0;
    int retries = 0;
};

} // namespace nolk::test
