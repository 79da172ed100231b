#include "app/pages/meeting/window/meeting_record_sub_window_app.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/window/meeting_record_sub_window_exit_coordinator.h"
#include "app/services/auth/auth_service.h"
#include "app/services/core/desktop_locale_controller.h"
#include "app/theme/nolk_appearance_controller.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/theme/nolk_theme_transition.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/desktop/nolk_desktop_window_close_guard.h"
#include "app/widgets/desktop/nolk_desktop_window_facade.h"
#include "runtime/async/spawn.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

MeetingRecordSubWindowApp::MeetingRecordSubWindowApp(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(kKey.toString());
    NolkAppearanceScope::install(this, m_params.appearance);
    auto *transition = new NolkThemeTransition(this);
    if (m_params.appearance)
        transition->animateTo(
            NolkTheme::cached(m_params.appearance->resolveBrightness(), m_params.appearance->style()));

    auto *page = new QWidget;
    page->setObjectName(u"meeting-record-placeholder"_s);
    auto *column = new QVBoxLayout(page);
    const NolkSpaceMetrics space = nolkSpace(page);
    column->setContentsMargins(nolkPx(space.pageGutter()), nolkPx(space.sectionDefault()), nolkPx(space.pageGutter()),
                               nolkPx(space.sectionDefault()));
    column->setSpacing(nolkPx(space.stackRelated()));
    m_title = new NolkText(QString(), NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold);
    m_title->setObjectName(kTitleKey.toString());
    m_title->setHeading(true);
    m_schedule = new NolkText(QString(), NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::medium);
    m_state = new NolkText(QString(), NolkTextVariant::bodyLarge, NolkTextTone::primary, NolkTextWeight::regular);
    m_state->setObjectName(kStateKey.toString());
    m_hint = new NolkText(QString(), NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
    column->addWidget(m_title);
    column->addWidget(m_schedule);
    column->addStretch(1);
    column->addWidget(m_state, 0, Qt::AlignHCenter);
    column->addWidget(m_hint, 0, Qt::AlignHCenter);
    column->addStretch(2);

    const QPointer<MeetingRecordSubWindowExitCoordinator> coordinator(m_params.exitCoordinator);
    auto *guard = new NolkDesktopWindowCloseGuard(page, [coordinator] {
        if (coordinator)
            coordinator->handleWindowCloseEvent();
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(guard);

    if (m_params.locale)
        connect(m_params.locale.get(), &DesktopLocaleController::changed, this,
                &MeetingRecordSubWindowApp::onLocaleChanged);
    if (m_params.authService)
        connect(m_params.authService.get(), &AuthService::sessionChanged, this, &MeetingRecordSubWindowApp::applyTexts);
    applyTexts();
}

void MeetingRecordSubWindowApp::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    QWidget::changeEvent(event);
}

void MeetingRecordSubWindowApp::applyTexts()
{
    const S texts = S::of(this);
    m_title->setText(texts.meetingRecordingTitle());
    const QString schedule = m_params.scheduleTitle.value_or(QString()).trimmed();
    m_schedule->setText(schedule.isEmpty() ? QString() : texts.meetingLinkedStatus() + u" · "_s + schedule);
    m_schedule->setVisible(!schedule.isEmpty());
    const bool signedIn = m_params.authService && m_params.authService->session();
    m_state->setText(signedIn ? texts.meetingRecordPreparing() : texts.meetingSessionExpired());
    m_hint->setText(signedIn ? texts.meetingRecordPreparingHint() : QString());
}

void MeetingRecordSubWindowApp::onLocaleChanged()
{
    applyTexts();
    QString title = S::of(this).meetingRecordingTitle();
    spawn(u"MeetingSubWin", u"setCurrentWindowTitle"_s,
          NolkDesktopWindowFacade::setCurrentWindowTitle(std::move(title)));
}

} // namespace nolk
