/*
 * Ties one meeting page to its hotword extraction. It creates a controller for the signed-in user,
 * feeds it status from loaded details and from silent pushes, and runs the hotword dialog. Both
 * feeds pass on whether the dialog is open, which m_dialogOpen tracks from opening until the
 * dialog's task ends. Without a user id there is no controller, and opening and feeding then do
 * nothing.
 */
#include "app/pages/meeting/detail/meeting_detail_hotwords.h"

#include "app/models/meeting/meeting_detail.h"
#include "app/pages/meeting/detail/widgets/meeting_hotword_dialog.h"
#include "app/providers/auth_state_provider.h"
#include "app/providers/settings/settings_providers.h"
#include "app/services/analytics/business_analytics.h"
#include "app/services/auth/auth_service.h"
#include "app/services/meeting/detail/meeting_hotword_controller.h"
#include "app/services/push/silent_push_bus.h"
#include "runtime/async/spawn.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMeetingDetailHotwordsTag = u"MeetingDetailHotwords";

// Takes the task and the callback by value, so both live in the coroutine's frame for as long as
// the dialog is up.
QCoro::Task<> meetingDetailHotwordsAfterDialog(QCoro::Task<> shown, std::function<void()> onClosed)
{
    co_await std::move(shown);
    onClosed();
}

} // namespace

MeetingDetailHotwords::MeetingDetailHotwords(Params params, QObject *parent)
    : QObject(parent)
    , m_params(std::move(params))
    , m_page(m_params.page)
{
    SilentPushBus &bus = SilentPushBus::instance();
    // Noted before listening, so that an event already on the bus is not taken for a new one by
    // onSilentPush.
    m_silentPushVersion = bus.version();
    const QPointer<MeetingDetailHotwords> self(this);
    m_busListener = bus.addListener([self](const std::optional<SilentPushEvent> &) {
        if (self)
            self->onSilentPush();
    });
    const QString userId = userIdOf(m_params.authService, m_params.container);
    // The bus listener stays registered in this case; the methods it leads to check for the
    // missing controller.
    if (userId.isEmpty())
        return;
    m_controller = new MeetingHotwordController(m_params.meetingId, userId, this);
    connect(m_controller, &MeetingHotwordController::changed, this, &MeetingDetailHotwords::changed);
    if (m_params.openRequested) {
        // After the first frame, while the page is still there.
        QTimer::singleShot(0, this, [this] {
            if (pageShown())
                openHotwords();
        });
    }
}

MeetingDetailHotwords::~MeetingDetailHotwords()
{
    if (m_busListener)
        SilentPushBus::instance().removeListener(*m_busListener);
    if (m_controller) {
        // Cut off before dispose, so that a signal from the closing controller is no longer
        // relayed through this object while it is being destroyed.
        disconnect(m_controller, nullptr, this, nullptr);
        m_controller->dispose();
    }
}

bool MeetingDetailHotwords::termsExtracting() const
{
    return m_controller && m_controller->extractStatus() == MeetingHotwordExtractStatus::extracting;
}

bool MeetingDetailHotwords::termsUnseen() const
{
    return m_controller && m_controller->hasUnread();
}

bool MeetingDetailHotwords::pageShown() const
{
    return !m_page.isNull();
}

// A session whose id is blank counts as no session, and the auth state is asked next.
QString MeetingDetailHotwords::userIdOf(const std::shared_ptr<AuthService> &auth, ProviderContainer *container)
{
    if (auth && auth->session()) {
        const QString userId = auth->session()->userId.trimmed();
        if (!userId.isEmpty())
            return userId;
    }
    if (container) {
        const AuthState state = container->read(authStateProvider);
        if (state.userId)
            return state.userId->trimmed();
    }
    return QString();
}

// For example, 2.7 gives 2, -2.7 gives -2 and " 3 " gives 3, while "2.5", true and null give none
// because the text does not parse as an integer.
std::optional<qint64> MeetingDetailHotwords::silentStatus(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        return qint64(std::trunc(number));
    }
    QString text;
    if (value.isString())
        text = value.toString();
    else if (value.isBool())
        text = value.toBool() ? u"true"_s : u"false"_s;
    bool ok = false;
    const qint64 code = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return code;
}

void MeetingDetailHotwords::openHotwords()
{
    if (!m_controller || m_dialogOpen || !pageShown())
        return;
    BusinessAnalytics::success(u"hotword_viewed"_s);
    m_controller->markOpened();
    // Set before the callback and the dialog, so a second request arriving meanwhile is turned
    // away above.
    m_dialogOpen = true;
    if (m_params.onOpened)
        m_params.onOpened();
    MeetingHotwordDialog::Actions actions;
    const QPointer<MeetingDetailHotwords> self(this);
    actions.openPersonalTerms = [self](bool openAddTerms) {
        if (self)
            self->openPersonalTerms(openAddTerms);
    };
    actions.addTermsByHand = [self] {
        if (self)
            self->openPersonalTerms(true);
    };
    QCoro::Task<> showing = showMeetingHotwordDialog(m_page, m_controller, m_params.container, std::move(actions));
    // The dialog's task may end after this object or the controller is gone, so the closing
    // callback holds both weakly.
    const QPointer<MeetingHotwordController> controller(m_controller);
    // The flag is cleared first, so whatever reacts to markClosed already sees the dialog as
    // closed.
    std::function<void()> onClosed = [self, controller] {
        if (self)
            self->m_dialogOpen = false;
        if (controller)
            controller->markClosed();
    };
    QCoro::Task<> flow = meetingDetailHotwordsAfterDialog(std::move(showing), std::move(onClosed));
    spawn(kMeetingDetailHotwordsTag, u"dialog"_s, std::move(flow));
}

void MeetingDetailHotwords::syncFromDetail(const MeetingDetail &detail)
{
    if (m_controller)
        m_controller->hydrateFromDetail(detail.hotwordExtractStatus, m_dialogOpen);
}

void MeetingDetailHotwords::onSilentPush()
{
    const SilentPushBus &bus = SilentPushBus::instance();
    if (bus.version() == m_silentPushVersion)
        return;
    // Stored before the event is examined, so an event for another meeting or purpose is dismissed
    // once and not looked at again.
    m_silentPushVersion = bus.version();
    const std::optional<SilentPushEvent> &event = bus.lastEvent();
    if (!event || event->kind != u"meeting"_s || event->action != u"hotword_extract"_s)
        return;
    // The id may come as text or as a number: 42 becomes "42". A missing value becomes an empty
    // text and ends the handling below.
    const QJsonValue meetingValue = event->params.value(u"meetingId"_s);
    const QString meetingId
        = (meetingValue.isString() ? meetingValue.toString() : meetingValue.toVariant().toString()).trimmed();
    if (meetingId.isEmpty() || meetingId != m_params.meetingId)
        return;
    const std::optional<qint64> code = silentStatus(event->params.value(u"status"_s));
    if (code && m_controller)
        m_controller->applySilent(*code, m_dialogOpen);
}

void MeetingDetailHotwords::openPersonalTerms(bool openAddTerms)
{
    // The shell's settings layer opens on the transcription entry; its
    // stand-in does not tell the add-terms dialog apart yet.
    static_cast<void>(openAddTerms);
    if (m_params.container)
        m_params.container->notifier(pendingSettingsMenuKeyProvider)->setState(AccountMenuKey::transcription);
}

} // namespace nolk
