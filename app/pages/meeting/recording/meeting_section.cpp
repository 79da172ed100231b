/*
 * Fills the section with one recordings page and, when a provider container is given, passes
 * changes of the pending push meeting on to it, with the hotword flag read at that moment.
 */
#include "app/pages/meeting/recording/meeting_section.h"

#include "app/providers/app_providers.h"

#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

MeetingSection::MeetingSection(RecordingPage::Params params, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"meeting-section"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Taken before `params` is moved into the page, as the subscription below still needs it.
    ProviderContainer *container = params.container;
    m_page = new RecordingPage(std::move(params), this);
    m_page->setObjectName(u"meeting-recording-root"_s);
    layout->addWidget(m_page);
    if (container) {
        m_pushMeeting = container->listen(
            pendingPushMeetingIdProvider,
            [this, container](const std::optional<QString> &, const std::optional<QString> &next) {
                m_page->setInitialMeetingId(next, container->read(pendingPushOpenHotwordExtractProvider));
            });
    }
}

} // namespace nolk
