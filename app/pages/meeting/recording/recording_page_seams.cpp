#include "app/pages/meeting/recording/recording_page_seams.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/recording/widgets/recording_list_views.h"
#include "app/services/meeting/recordings/recording_list_time.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk::seam {
namespace {

RecordingPageNeighbourServices &recordingPageNeighbourStore()
{
    static RecordingPageNeighbourServices *const services
        = new RecordingPageNeighbourServices(RecordingPageNeighbourServices::defaults());
    return *services;
}

} // namespace

RecordingPageNeighbourServices &RecordingPageNeighbourServices::current()
{
    return recordingPageNeighbourStore();
}

RecordingPageNeighbourServices &RecordingPageNeighbourServices::replaceForTesting()
{
    static bool pending = false;
    TestHooks::onResetOnce(pending, [] { current() = defaults(); });
    return current();
}

RecordingPageNeighbourServices RecordingPageNeighbourServices::defaults()
{
    RecordingPageNeighbourServices services;
    services.uploadRecordingEntry = [](QWidget *) {};
    return services;
}

RecordingMeetingPaneBase::RecordingMeetingPaneBase(MeetingListItem meeting, QWidget *parent)
    : QWidget(parent)
    , m_meeting(std::move(meeting))
{
    auto *layout = new QVBoxLayout(this);
    const int gutter = int(nolkSpace(this).pageGutter());
    layout->setContentsMargins(gutter, gutter, gutter, gutter);
    layout->setSpacing(int(nolkSpace(this).stackRelated()));
    m_title = new NolkText(QString(), NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold, this);
    m_title->setHeading(true);
    m_title->setMaxLines(2);
    m_title->setEllipsis(true);
    m_time = new NolkText(QString(), NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular, this);
    m_status = new NolkText(QString(), NolkTextVariant::body, NolkTextTone::accent, NolkTextWeight::medium, this);
    layout->addWidget(m_title);
    layout->addWidget(m_time);
    layout->addWidget(m_status);
}

QString RecordingMeetingPaneBase::titleText() const
{
    return m_title->text();
}

void RecordingMeetingPaneBase::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    QWidget::changeEvent(event);
}

void RecordingMeetingPaneBase::applyTexts()
{
    const S s = S::of(this);
    const RecordingRowPresentation row = recordingRowPresentation(s, m_meeting, false, QLocale().name());
    m_title->setText(row.title);
    m_time->setText(row.metadataLine.value_or(QString()));
    m_time->setVisible(row.metadataLine.has_value());
    m_status->setText(row.statusLabel.value_or(QString()));
    m_status->setVisible(row.statusLabel.has_value());
    setAccessibleName(row.title);
}

RecordingPendingDetail::RecordingPendingDetail(Params params, QWidget *parent)
    : RecordingMeetingPaneBase(std::move(params.meeting), parent)
{
    setObjectName(u"meeting-pending-page-"_s + m_meeting.meetingId);
    if (params.onRetry) {
        m_retry = new NolkButton(QString(), this);
        m_retry->setObjectName(u"meeting-pending-retry"_s);
        m_retry->setVariant(NolkButtonVariant::primary);
        m_retry->setSize(NolkControlSize::sm);
        m_retry->setOnPressed(std::move(params.onRetry));
        recordingMakeKeyboardReachable(m_retry);
        layout()->addWidget(m_retry);
        m_retry->setLoading(params.retrying);
    }
    static_cast<QVBoxLayout *>(layout())->addStretch(1);
    applyTexts();
}

void RecordingPendingDetail::setRetrying(bool retrying)
{
    if (m_retry)
        m_retry->setLoading(retrying);
}

void RecordingPendingDetail::applyTexts()
{
    RecordingMeetingPaneBase::applyTexts();
    if (m_retry)
        m_retry->setLabel(S::of(this).calendarRetry());
}

MeetingDetailPage::MeetingDetailPage(MeetingListItem meeting, QWidget *parent)
    : RecordingMeetingPaneBase(std::move(meeting), parent)
{
    setObjectName(u"meeting-detail-"_s + m_meeting.meetingId);
    static_cast<QVBoxLayout *>(layout())->addStretch(1);
    applyTexts();
}

} // namespace nolk::seam
