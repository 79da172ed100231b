/*
 * Puts a question in a small window, that a meeting was detected to have started or ended, and
 * passes the user's answer on. The panel builds a dialog card and ties each of its controls to a
 * choice. The app view hosts that panel, and the card's controls and the window's close guard all
 * end in choose(), which lets only the first answer through. That answer is sent with the window
 * id, and then the window is closed. The other way, size changes of the panel reach the height
 * callback by way of the event filter, one event loop turn later.
 */
#include "app/pages/meeting/window/meeting_sync_prompt_app.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/core/desktop_locale_controller.h"
#include "app/theme/nolk_appearance_controller.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_transition.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/desktop/nolk_desktop_window_close_guard.h"
#include "app/widgets/desktop/nolk_desktop_window_facade.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
inline namespace meeting_sync_prompt_app_internal {

constexpr QStringView kSyncPromptAppTag = u"MeetingSyncPrompt";

} // namespace meeting_sync_prompt_app_internal

MeetingSyncPromptPanel::MeetingSyncPromptPanel(bool ended, std::function<void(MeetingSyncPromptChoice)> onChoose,
                                               QWidget *parent)
    : QWidget(parent)
    , m_ended(ended)
    , m_onChoose(std::move(onChoose))
{
    // The layout has to exist before rebuild() runs, because rebuild() puts the card into
    // layout().
    setObjectName(kKey.toString());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void MeetingSyncPromptPanel::rebuild()
{
    const S texts = S::of(this);
    // Makes one callback per control, each holding its own choice. An empty m_onChoose turns every
    // control into a no-op.
    const auto send = [this](MeetingSyncPromptChoice choice) {
        return [this, choice] {
            if (m_onChoose)
                m_onChoose(choice);
        };
    };
    NolkDesktopDialogPanelParams params;
    params.title = new NolkDesktopDialogPanelTitle(m_ended ? texts.meetingDetectedEndTitle()
                                                           : texts.meetingDetectedStartTitle());
    params.message = m_ended ? texts.meetingDetectedEndMessage() : texts.meetingDetectedStartMessage();
    params.onClose = send(MeetingSyncPromptChoice::dismissed);
    params.closeLabel = m_ended ? texts.meetingDetectedCloseEnd() : texts.meetingDetectedCloseStart();
    params.primaryAction = NolkDesktopDialogAction {
        .label = m_ended ? texts.meetingDetectedEndAndSave() : texts.meetingRecordComplianceStart(),
        .onPressed = send(MeetingSyncPromptChoice::confirmed),
        .key = kPrimaryKey.toString(),
    };
    // In the ended case closing and the second button differ: dismissed against continueRecording.
    // In the started case both send dismissed.
    params.secondaryAction = NolkDesktopDialogAction {
        .label = m_ended ? texts.meetingDetectedContinueRecording() : texts.meetingDetectedCancel(),
        .onPressed = send(m_ended ? MeetingSyncPromptChoice::continueRecording : MeetingSyncPromptChoice::dismissed),
        .variant = NolkButtonVariant::secondary,
        .key = kSecondaryKey.toString(),
    };
    params.width = NolkDesktopDialogWidth::compact;
    params.fitContent = true;
    params.contentSpacingCompact = true;
    auto *panel = new NolkDesktopDialogPanel(std::move(params), this);
    // On a later build the new card takes the old one's place. replaceWidget() hands back the old
    // layout item, which the caller must delete; that does not delete the old card, so the card
    // gets its own deleteLater(), which waits for the event loop in case one of its events is
    // still being handled.
    if (m_panel) {
        delete layout()->replaceWidget(m_panel, panel);
        m_panel->deleteLater();
    } else {
        layout()->addWidget(panel);
    }
    m_panel = panel;
}

MeetingSyncPromptApp::MeetingSyncPromptApp(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(kKey.toString());
    setAttribute(Qt::WA_TranslucentBackground);
    NolkAppearanceScope::install(this, m_params.appearance);
    auto *transition = new NolkThemeTransition(this);
    if (m_params.appearance)
        transition->animateTo(
            NolkTheme::cached(m_params.appearance->resolveBrightness(), m_params.appearance->style()));

    auto *screen = new QWidget;
    screen->setObjectName(u"meeting-sync-prompt-screen"_s);
    screen->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(screen);
    const int margin = kPanelMargin;
    column->setContentsMargins(margin, margin, margin, margin);
    m_panel = new MeetingSyncPromptPanel(m_params.ended, [this](MeetingSyncPromptChoice choice) { choose(choice); });
    column->addWidget(m_panel, 0, Qt::AlignTop | Qt::AlignHCenter);
    column->addStretch(1);
    m_panel->installEventFilter(this);

    // The guard wraps the whole screen and answers through choose() like the buttons, so a close
    // request after a button press changes nothing.
    auto *guard = new NolkDesktopWindowCloseGuard(screen, [this] { choose(MeetingSyncPromptChoice::dismissed); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(guard);

    if (m_params.locale)
        connect(m_params.locale.get(), &DesktopLocaleController::changed, this, [this] { m_panel->rebuild(); });
    // Reports a first height once the constructor has returned, even if the panel sends no resize
    // or layout event.
    QTimer::singleShot(0, this, &MeetingSyncPromptApp::reportPanelHeight);
}

bool MeetingSyncPromptApp::eventFilter(QObject *watched, QEvent *event)
{
    // Only watches, since the event always goes on to the base class. The report is queued rather
    // than made here because the layout may still be in progress; each queued report reads the
    // height afresh.
    if (watched == m_panel && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        QTimer::singleShot(0, this, &MeetingSyncPromptApp::reportPanelHeight);
    return QWidget::eventFilter(watched, event);
}

void MeetingSyncPromptApp::reportPanelHeight()
{
    if (!m_params.onPanelHeight || !m_panel->dialogPanel())
        return;
    QWidget *card = m_panel->dialogPanel();
    // The panel's width is fixed: its height there, where the message wraps, is known before any layout.
    const int width = card->width();
    // A card whose height does not depend on its width is asked for its size hint instead. A
    // result of zero or less is not passed on.
    const int height = card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
    if (height > 0)
        m_params.onPanelHeight(height);
}

void MeetingSyncPromptApp::choose(MeetingSyncPromptChoice choice)
{
    if (m_chosen)
        return;
    // Set before the send starts and not reset here, so a second press while the first answer is
    // still on its way is dropped.
    m_chosen = true;
    Log::info(kSyncPromptAppTag, u"chose "_s + meetingSyncPromptChoiceName(choice));
    // The coroutine is static and takes its own copy of the window id, so it needs nothing from
    // this view after it starts.
    spawn(kSyncPromptAppTag, u"choose"_s, sendChoiceThenClose(choice, m_params.windowId));
}

QCoro::Task<> MeetingSyncPromptApp::closeWindowQuietly()
{
    // Both results are dropped on purpose of the call order: the close is tried even if
    // interception could not be turned off.
    static_cast<void>(co_await NolkDesktopWindowFacade::setPreventClose(false));
    static_cast<void>(co_await NolkDesktopWindowFacade::closeCurrentWindow());
}

QCoro::Task<> MeetingSyncPromptApp::sendChoiceThenClose(MeetingSyncPromptChoice choice, QString windowId)
{
    const MethodResult sent = co_await MeetingSyncPromptWindowManager::sendChoice(choice, std::move(windowId));
    // A failed send is only logged, and the close below still runs. The not-implemented case has
    // its own text, so error() is read only for the other failures.
    if (!sent.isSuccess())
        Log::warning(kSyncPromptAppTag,
                     u"choice not sent: "_s + (sent.isNotImplemented() ? u"not implemented"_s : sent.error().message));
    co_await closeWindowQuietly();
}

} // namespace nolk
