/*
 * Shows one meeting as a plain pane with title, time and status. The texts come from
 * recordingRowPresentation(), which the meeting cards in the list use too, so pane and card word a
 * meeting alike. The base class builds empty labels and refills them on a language change, while
 * the derived constructor does the first fill.
 */
#include "app/pages/meeting/recording/recording_page_seams.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/recording/widgets/recording_list_views.h"
#include "app/services/meeting/recordings/recording_list_time.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_text.h"

#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk::seam {
// Leaves the labels empty: a virtual call made here would not reach an override in a derived
// class. A subclass therefore calls applyTexts() in its own constructor.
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

// Passes false for offline, so the pane never words a meeting as offline. A missing time or status
// hides its label, which also frees its place in the layout.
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

MeetingDetailPage::MeetingDetailPage(MeetingListItem meeting, QWidget *parent)
    : RecordingMeetingPaneBase(std::move(meeting), parent)
{
    // Reads the id from m_meeting because the parameter has already been moved into the base
    // class.
    setObjectName(u"meeting-detail-"_s + m_meeting.meetingId);
    // The cast relies on the base constructor having installed a QVBoxLayout. The stretch keeps
    // the labels at the top.
    static_cast<QVBoxLayout *>(layout())->addStretch(1);
    applyTexts();
}

} // namespace nolk::seam
