/*
 * Sets the stage for the panel tests: a plain window, a painted column in it, and the panel either
 * laid out in that column or floating over it. A change in the controller marks the coalescer
 * dirty, and its flush refreshes the current panel, which is why tests wait for settled() before
 * they read the panel. The window, controller and coalescer last for a whole test, while show()
 * replaces the column and the panel each time. select() only starts a request, whose answer then
 * comes as scripted.
 */
#include "tests/views/meeting_interpret/meeting_word_interpret_panel_test_support.h"

#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/desktop_appearance.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk::test {

namespace {

// The record window's side column: its canvas and, under a floating panel,
// the interpretation column's header and a card.
class ColumnStandIn final : public QWidget {
public:
    explicit ColumnStandIn(bool interpretation, QWidget *parent)
        : QWidget(parent)
        , m_interpretation(interpretation)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const NolkColors colors = nolk(this);
        painter.fillRect(rect(), colors.backgroundCanvas);
        // A docked panel gets the bare canvas; the heading and the card are there to give a
        // floating panel something to cover.
        if (!m_interpretation)
            return;
        painter.setPen(colors.textPrimary);
        QFont font = painter.font();
        font.setPixelSize(16);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.drawText(QRect(16, 12, width() - 32, 24), Qt::AlignLeft | Qt::AlignVCenter, u"Live interpretation"_s);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.actionAccentSoft);
        painter.drawRoundedRect(QRectF(16, 52, width() - 32, 120), 12, 12);
    }

private:
    bool m_interpretation;
};

} // namespace

void WordInterpretPanelTest::SetUp()
{
    MeetingInterpretTest::SetUp();
    // Caches filled by earlier tests and the desktop's own appearance would otherwise leak into
    // the colours that tests compare.
    NolkDesignStyleCatalog::resetForTesting();
    NolkTheme::clearCacheForTesting();
    DesktopAppearance::instance().setOverride(AppearanceSettings {});
    controller = std::make_unique<WordInterpretController>();
    window = std::make_unique<QWidget>();
    window->setObjectName(u"word-interpret-test-window"_s);
    look(Brightness::Light);
    // As the record page: every change asks for a repaint, at most one per 80 ms.
    coalescer = std::make_unique<MeetingUiRefreshCoalescer>([] { return true; },
                                                            [this](bool, bool) {
                                                                // The panel is a guarded pointer, so a flush before
                                                                // the first show() or after the panel's deletion
                                                                // finds null and does nothing.
                                                                if (panel)
                                                                    panel->refresh();
                                                            });
    // The window is the context object, so the connection ends with it, before TearDown drops the
    // controller and the coalescer.
    QObject::connect(controller.get(), &WordInterpretController::changed, window.get(),
                     [this] { coalescer->markDirty(); });
}

void WordInterpretPanelTest::TearDown()
{
    // The order matters. The panel in the window holds a plain pointer to the controller, so the
    // window goes first, and the coalescer object stays until the events still queued have run.
    coalescer->dispose();
    window.reset();
    controller.reset();
    pump();
    coalescer.reset();
    DesktopAppearance::instance().setOverride(std::nullopt);
    NolkTheme::clearCacheForTesting();
    MeetingInterpretTest::TearDown();
}

void WordInterpretPanelTest::look(Brightness brightness, Qt::LayoutDirection direction)
{
    NolkThemeScope::install(window.get(), NolkTheme::cached(brightness, NolkThemeStyle::classic));
    window->setLayoutDirection(direction);
}

MeetingWordInterpretPanel *WordInterpretPanelTest::show(MeetingWordInterpretPanelVariant variant, QSize size)
{
    // Deleting the column takes a panel inside it along, and the guarded pointer then reads null,
    // which makes the second delete do nothing. The column is a plain pointer and has to be
    // cleared by hand.
    delete column;
    column = nullptr;
    delete panel.data();
    // Must come before the column takes over the window's rectangle, because no layout adjusts the
    // column later.
    window->resize(size);
    // Both callbacks count the call for the tests and then act on the controller, so a click has
    // its real effect too.
    auto onClose = [this] {
        ++closes;
        controller->closePanel();
    };
    auto onRetry = [this] {
        ++retries;
        spawn(u"WordInterpretPanelTest", u"retry"_s, controller->retry());
    };
    auto *made = new MeetingWordInterpretPanel(controller.get(), onClose, onRetry, variant);
    panel = made;
    column = new ColumnStandIn(variant == MeetingWordInterpretPanelVariant::floating, window.get());
    column->setGeometry(window->rect());
    if (variant == MeetingWordInterpretPanelVariant::floating) {
        auto *host = new MeetingWordInterpretFloatingHost(made);
        overlay = new MeetingWordInterpretOverlay(host, 12, column);
        overlay->setGeometry(column->rect());
    } else {
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(16, 16, 16, 0);
        layout->addWidget(made);
    }
    window->show();
    // Qt keeps a child hidden when it is added to a window already on screen, so from the second
    // show() on the column needs this call.
    column->show();
    pump();
    return made;
}

void WordInterpretPanelTest::select(const QString &selection, const QString &meetingId)
{
    // The same single segment is the context of each analysis. The selection is not looked up in
    // it here, so tests may select words it does not contain, such as "quarter".
    QList<MeetingSegment> segments;
    MeetingSegment segment;
    segment.segmentId = u"s1"_s;
    segment.segmentStartTime = u"00:05"_s;
    segment.fixedText = u"We agreed the roadmap moves to Friday."_s;
    segment.speakerName = u"Ann"_s;
    segments.append(segment);
    spawn(u"WordInterpretPanelTest", u"interpret"_s, controller->startInterpret(5000, meetingId, segments, selection));
}

bool WordInterpretPanelTest::settled()
{
    // The coalescer's last flush comes at most 80 ms after the last change.
    return waitUntil([this] { return !coalescer->isDirty(); });
}

void WordInterpretPanelTest::pump()
{
    // Handling one event can post another or schedule a deletion, so several rounds are run.
    // Deferred deletions are sent explicitly because processEvents() alone may leave them queued.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void WordInterpretPanelTest::answerInHeldPieces(const QStringList &pieces, const QString &prefix)
{
    // The pieces and the prefix are captured by value, since the script runs after this call has
    // returned.
    service->scriptInterpret([pieces, prefix](const QJsonObject &body) {
        const QString holdPrefix = prefix.isEmpty() ? body.value(u"selectedText"_s).toString() : prefix;
        return FakeResponse::eventStream(
            FakeMeetingInterpretService::answerSteps(body.value(u"taskId"_s).toString(), pieces, holdPrefix + u"-"_s));
    });
}

} // namespace nolk::test
