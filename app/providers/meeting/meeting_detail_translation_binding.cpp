/*
 * Feeds a translation controller from two page-state signals, one for an applied detail and one
 * for a tab change. A signature of the detail decides whether the controller gets more work than a
 * hydrate, and the remembered tab state decides whether that work is a load or a probe. The
 * controller is made, and the signals connected, only when an auth service was passed, so both
 * handlers use it without a null check.
 */
#include "app/providers/meeting/meeting_detail_translation_binding.h"

#include "app/providers/meeting/meeting_detail_page_state.h"
#include "app/services/meeting/detail/meeting_detail_translation_controller.h"
#include "runtime/async/spawn.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMeetingDetailTranslationBindingTag = u"MeetingDetailTranslationBinding";

} // namespace

MeetingDetailTranslationBinding::MeetingDetailTranslationBinding(MeetingDetailPageState &state,
                                                                 std::shared_ptr<AuthService> authService,
                                                                 QObject *parent)
    : QObject(parent)
    , m_state(state)
{
    if (!authService)
        return;
    m_controller = new MeetingDetailTranslationController(
        std::make_shared<const MeetingTranslateHttpService>(std::move(authService)), this);
    connect(&state, &MeetingDetailPageState::detailApplied, this, &MeetingDetailTranslationBinding::onDetailApplied);
    connect(&state, &MeetingDetailPageState::currentTabChanged, this, &MeetingDetailTranslationBinding::onTabChanged);
    // The starting tab is read here, so a page that opens on the translation tab loads with its
    // first detail.
    m_onTab = state.currentTab() == MeetingDetailTab::translation;
}

MeetingDetailTranslationBinding::~MeetingDetailTranslationBinding()
{
    if (m_controller)
        m_controller->dispose();
}

void MeetingDetailTranslationBinding::onDetailApplied(const MeetingDetail &detail)
{
    if (m_controller->isDisposed())
        return;
    const QString signature = meetingDetailTranslationHydrateSignature(detail, m_state.meetingId());
    const QString meetingId = detail.meetingId.isEmpty() ? m_state.meetingId() : detail.meetingId;
    m_controller->hydrateFromDetail(meetingId, detail.segments, detail.transcriptLanguage, detail.translateLanguage);
    // m_signature holds nothing until the first detail, and an empty optional differs from any
    // string, so the first detail counts as changed.
    const bool changed = signature != m_signature;
    m_signature = signature;
    if (!changed)
        return;
    if (m_onTab)
        spawn(kMeetingDetailTranslationBindingTag, u"load"_s, m_controller->onTabSelected());
    else
        spawn(kMeetingDetailTranslationBindingTag, u"probe"_s, m_controller->probeCompletionStatus());
}

void MeetingDetailTranslationBinding::onTabChanged(std::optional<MeetingDetailTab> tab)
{
    // No tab at all compares unequal and counts as off the tab.
    const bool onTab = tab == MeetingDetailTab::translation;
    if (onTab == m_onTab)
        return;
    m_onTab = onTab;
    if (onTab)
        spawn(kMeetingDetailTranslationBindingTag, u"tab"_s, m_controller->onTabSelected());
    else
        m_controller->onTabLeft();
}

} // namespace nolk
