/*
 * Drives the hotword review of one meeting: starting or cancelling an extraction, polling until it
 * ends, and letting the user confirm a spelling for each term found. load() is the central path:
 * it fetches a page, passes its status to applyExtractStatus and its terms to applyTerms, and
 * these set the phase the view shows. Unconfirmed terms have a draft holding the user's choice,
 * and confirm() turns it into a selected term. A load generation, raised when an extraction ends
 * and on dispose, voids answers still under way. Running task ids are shared by all controllers.
 */
#include "app/services/meeting/detail/meeting_hotword_controller.h"

#include "app/services/analytics/business_analytics.h"
#include "app/services/meeting/detail/meeting_hotword_rules.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"

#include <QtCore/QJsonValue>
#include <QtCore/QPointer>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMeetingHotwordControllerTag = u"MeetingHotwordController";
constexpr QStringView kHotwordViewedEvent = u"hotword_viewed";
constexpr QStringView kHotwordExtractedEvent = u"hotword_extracted";
constexpr QStringView kHotwordAddedEvent = u"hotword_added";

// Meeting id to running task id. It lives outside the controllers, so a page opened anew for the
// same meeting still resolves to the extracting phase.
QHash<QString, QString> *meetingHotwordActiveTasks = nullptr;

} // namespace

QString meetingHotwordPhaseName(MeetingHotwordPhase phase)
{
    // There is no default case, so a compiler can warn when a new phase is not named here. A value
    // outside the enumerators gives an empty string.
    switch (phase) {
    case MeetingHotwordPhase::loading: return u"loading"_s;
    case MeetingHotwordPhase::intro: return u"intro"_s;
    case MeetingHotwordPhase::extracting: return u"extracting"_s;
    case MeetingHotwordPhase::empty: return u"empty"_s;
    case MeetingHotwordPhase::ready: return u"ready"_s;
    }
    return QString();
}

MeetingHotwordController::MeetingHotwordController(QString meetingId, QString userId, QObject *parent)
    : QObject(parent)
    , m_meetingId(std::move(meetingId))
    , m_userId(std::move(userId))
{
}

MeetingHotwordController::~MeetingHotwordController()
{
    dispose();
}

QHash<QString, QString> &MeetingHotwordController::activeTasks()
{
    // Never destroyed, as every engine singleton.
    if (!meetingHotwordActiveTasks)
        meetingHotwordActiveTasks = new QHash<QString, QString>;
    return *meetingHotwordActiveTasks;
}

std::optional<MeetingHotwordDraft> MeetingHotwordController::draftOf(qint64 id) const
{
    const auto it = m_drafts.constFind(id);
    if (it == m_drafts.cend())
        return std::nullopt;
    // Returns a copy, so the caller's draft stays valid when m_drafts changes afterwards.
    return *it;
}

QList<MeetingAsrHotwordItem> MeetingHotwordController::pending() const
{
    QList<MeetingAsrHotwordItem> terms;
    for (const MeetingAsrHotwordItem &item : m_items) {
        if (!item.isConfirmed())
            terms.append(item);
    }
    return terms;
}

QList<MeetingAsrHotwordItem> MeetingHotwordController::added() const
{
    QList<MeetingAsrHotwordItem> terms;
    for (const MeetingAsrHotwordItem &item : m_items) {
        if (item.isConfirmed())
            terms.append(item);
    }
    return terms;
}

void MeetingHotwordController::notify()
{
    if (!m_disposed)
        Q_EMIT changed();
}

void MeetingHotwordController::markOpened()
{
    m_open = true;
    // Opening counts as reading: the local status and the unread mark change at once, without
    // waiting for the load.
    if (m_extractStatus == MeetingHotwordExtractStatus::unread)
        m_extractStatus = MeetingHotwordExtractStatus::read;
    m_hasUnread = false;
    // Set before load() runs, which then finds the loading phase in place and does not announce it
    // a second time.
    m_phase = MeetingHotwordPhase::loading;
    notify();
    spawn(kMeetingHotwordControllerTag, u"load"_s, load());
}

void MeetingHotwordController::markClosed()
{
    m_open = false;
    notify();
}

QCoro::Task<> MeetingHotwordController::load(bool showLoading)
{
    if (m_userId.trimmed().isEmpty() || m_meetingId.trimmed().isEmpty())
        co_return;
    if (showLoading && m_open && m_phase != MeetingHotwordPhase::loading) {
        m_phase = MeetingHotwordPhase::loading;
        notify();
    }
    const QPointer<MeetingHotwordController> self(this);
    // Remembered, not raised: parallel polls share a generation until one of them sees the run
    // end. If two start at 4 and the first brings the read status, the counter becomes 5 and the
    // second answer is dropped.
    const quint64 generation = m_loadGeneration;
    QCoro::Task<MeetingHotwordCall<MeetingAsrHotwordItemsPage>> fetching
        = m_repository.fetchItems(m_meetingId, m_userId);
    const MeetingHotwordCall<MeetingAsrHotwordItemsPage> call = co_await std::move(fetching);
    // An answer of a load that the status or the page's end overtook is void.
    if (!self || m_disposed || m_loadGeneration != generation)
        co_return;
    if (!call.isSuccess()) {
        // A background poll that fails is not reported as a failed view; this needs the panel to
        // be open.
        if (m_open)
            BusinessAnalytics::failure(kHotwordViewedEvent.toString(), call.message);
        resolveEmptyPhase();
        notify();
        co_return;
    }
    const MeetingAsrHotwordItemsPage &page = *call.value;
    m_consumedPoints = page.consumedPoints;
    std::optional<MeetingHotwordExtractStatus> status;
    if (page.hotwordExtractStatus) {
        status = meetingHotwordExtractStatusTryParse(QJsonValue(*page.hotwordExtractStatus));
        // An unreadable code leaves status empty, so the early return below does not apply and the
        // terms are taken on their own evidence.
        if (status)
            applyExtractStatus(*page.hotwordExtractStatus, m_open);
    }
    if (status == MeetingHotwordExtractStatus::none || status == MeetingHotwordExtractStatus::extracting) {
        // Terms of a run that is not over (or was cancelled) are not the user's to review.
        m_items.clear();
        m_drafts.clear();
        m_addedTerms.clear();
        resolveEmptyPhase();
        notify();
        co_return;
    }
    applyTerms(page.terms);
    notify();
}

void MeetingHotwordController::applyTerms(QList<MeetingAsrHotwordItem> terms)
{
    m_items = std::move(terms);
    // An empty list returns before stopPolling, so a run still in progress goes on being polled.
    if (m_items.isEmpty()) {
        resolveEmptyPhase();
        return;
    }
    // Reached with this status when the page carried terms but no readable status: the terms
    // themselves prove that the run is over. Raising the generation voids other polls still
    // waiting. After a readable status, applyExtractStatus has already done this.
    if (m_extractStatus == MeetingHotwordExtractStatus::extracting)
        ++m_loadGeneration;
    stopPolling();
    m_phase = MeetingHotwordPhase::ready;
    m_awaitingResult = false;
    forgetActiveTask();
    if (m_extractStatus == MeetingHotwordExtractStatus::extracting
        || m_extractStatus == MeetingHotwordExtractStatus::none) {
        // The status is derived from the terms here: seen at once if the panel is open, otherwise
        // unread with the mark set.
        m_extractStatus = m_open ? MeetingHotwordExtractStatus::read : MeetingHotwordExtractStatus::unread;
        m_hasUnread = !m_open;
    } else if (m_extractStatus == MeetingHotwordExtractStatus::unread) {
        m_hasUnread = !m_open;
    }
    m_addedTerms.clear();
    for (const MeetingAsrHotwordItem &item : std::as_const(m_items)) {
        if (!item.isConfirmed())
            continue;
        // Relies on isConfirmed() implying that selectedTerm is set. The normalized spellings
        // collected here are what confirm() checks for duplicates.
        const QString spelling = normalizeMeetingHotword(*item.selectedTerm);
        if (!spelling.isEmpty())
            m_addedTerms.insert(spelling);
    }
    // Choices made before a reload survive it.
    for (const MeetingAsrHotwordItem &item : std::as_const(m_items)) {
        // Keeps one rule: an unconfirmed term has a draft, a confirmed one has none. An existing
        // draft is left as it is, and a new term gets an empty one.
        if (item.isConfirmed())
            m_drafts.remove(item.id);
        else if (!m_drafts.contains(item.id))
            m_drafts.insert(item.id, MeetingHotwordDraft {});
    }
}

void MeetingHotwordController::resolveEmptyPhase()
{
    // A known task or an awaited result outranks the status, so the view does not fall back to the
    // intro while a started run is not yet reflected in it.
    if (activeTasks().contains(m_meetingId) || m_awaitingResult) {
        m_phase = MeetingHotwordPhase::extracting;
        return;
    }
    switch (m_extractStatus) {
    case MeetingHotwordExtractStatus::extracting: m_phase = MeetingHotwordPhase::extracting; break;
    case MeetingHotwordExtractStatus::unread:
        m_phase = MeetingHotwordPhase::empty;
        m_hasUnread = !m_open;
        break;
    case MeetingHotwordExtractStatus::read: m_phase = MeetingHotwordPhase::empty; break;
    case MeetingHotwordExtractStatus::none: m_phase = MeetingHotwordPhase::intro; break;
    }
}

void MeetingHotwordController::applyExtractStatus(qint64 code, bool isOpen)
{
    const std::optional<MeetingHotwordExtractStatus> status = meetingHotwordExtractStatusTryParse(QJsonValue(code));
    // An unknown code changes nothing, not even the open flag.
    if (!status)
        return;
    m_open = isOpen;
    // Taken before the status is overwritten. Only the step out of extracting raises the
    // generation, so repeating a finished status does not void a load.
    const bool leaving = m_extractStatus == MeetingHotwordExtractStatus::extracting;
    m_extractStatus = *status;
    switch (*status) {
    case MeetingHotwordExtractStatus::extracting:
        m_hasUnread = false;
        m_awaitingResult = true;
        // An open panel that is still loading keeps that phase until its load answers;
        // resolveEmptyPhase then moves it to extracting through m_awaitingResult.
        if (!(m_open && m_phase == MeetingHotwordPhase::loading))
            m_phase = MeetingHotwordPhase::extracting;
        startPolling();
        break;
    case MeetingHotwordExtractStatus::unread:
        if (leaving)
            ++m_loadGeneration;
        stopPolling();
        m_awaitingResult = false;
        forgetActiveTask();
        m_hasUnread = !m_open;
        break;
    case MeetingHotwordExtractStatus::read:
        if (leaving)
            ++m_loadGeneration;
        stopPolling();
        m_awaitingResult = false;
        m_hasUnread = false;
        forgetActiveTask();
        break;
    case MeetingHotwordExtractStatus::none:
        if (leaving)
            ++m_loadGeneration;
        stopPolling();
        m_hasUnread = false;
        m_awaitingResult = false;
        forgetActiveTask();
        // An open panel, or one that holds terms, keeps its phase here. The load or cancel() that
        // led here decides it afterwards.
        if (!m_open && m_items.isEmpty())
            m_phase = MeetingHotwordPhase::intro;
        break;
    }
    notify();
}

void MeetingHotwordController::hydrateFromDetail(std::optional<qint64> code, bool isOpen)
{
    if (code)
        applyExtractStatus(*code, isOpen);
}

void MeetingHotwordController::applySilent(qint64 code, bool isOpen)
{
    // Set before the status is applied, because the extracting case leaves an open panel alone
    // only if it is already loading. The load below then settles the phase.
    if (isOpen)
        m_phase = MeetingHotwordPhase::loading;
    applyExtractStatus(code, isOpen);
    if (isOpen)
        spawn(kMeetingHotwordControllerTag, u"load"_s, load());
}

void MeetingHotwordController::startPolling()
{
    // At most one timer runs, so a poll that finds the run still going can call this again without
    // doubling the ticks.
    if (m_pollTimer || m_disposed)
        return;
    m_pollTimer = new Timer(this);
    m_pollTimer->setInterval(kPollInterval);
    connect(m_pollTimer, &Timer::timeout, this, &MeetingHotwordController::onPollTick);
    m_pollTimer->start();
}

void MeetingHotwordController::stopPolling()
{
    // Deleting a null pointer does nothing, so this may be called when no timer runs. The pointer
    // must be cleared, or startPolling would take the old timer for a running one.
    delete m_pollTimer;
    m_pollTimer = nullptr;
}

void MeetingHotwordController::onPollTick()
{
    if (m_disposed || m_extractStatus != MeetingHotwordExtractStatus::extracting) {
        stopPolling();
        return;
    }
    // Ticks do not wait for an earlier read: the generation voids stale answers.
    spawn(kMeetingHotwordControllerTag, u"poll"_s, load(false));
}

void MeetingHotwordController::forgetActiveTask()
{
    activeTasks().remove(m_meetingId);
}

// The result is what to tell the user: nullopt when the run started or one is already going, an
// empty string when no user is known, and otherwise the failure text.
QCoro::Task<std::optional<QString>> MeetingHotwordController::start()
{
    if (m_starting || m_extractStatus == MeetingHotwordExtractStatus::extracting
        || m_phase == MeetingHotwordPhase::extracting)
        co_return std::nullopt;
    if (m_userId.trimmed().isEmpty())
        co_return QString();
    m_starting = true;
    notify();
    const QPointer<MeetingHotwordController> self(this);
    QCoro::Task<MeetingHotwordCall<QString>> extracting = m_repository.extract(m_meetingId, m_userId);
    const MeetingHotwordCall<QString> call = co_await std::move(extracting);
    // The pointer is tested first, since m_disposed cannot be read once the controller is gone.
    // From here on just the local call result is used.
    if (!self || m_disposed) {
        std::optional<QString> message = call.message;
        co_return message;
    }
    m_starting = false;
    const QString taskId = call.value.value_or(QString()).trimmed();
    // Success needs both no message and a non-blank task id; an answer without an id is handled as
    // a failure.
    if (!call.message && !taskId.isEmpty()) {
        activeTasks().insert(m_meetingId, taskId);
        BusinessAnalytics::success(kHotwordExtractedEvent.toString());
        m_extractStatus = MeetingHotwordExtractStatus::extracting;
        m_awaitingResult = true;
        m_hasUnread = false;
        m_phase = MeetingHotwordPhase::extracting;
        // The status is already extracting at this point. onPollTick stops the timer under any
        // other status.
        startPolling();
        notify();
        co_return std::nullopt;
    }
    BusinessAnalytics::failure(kHotwordExtractedEvent.toString(), call.message);
    notify();
    co_return meetingHotwordFailureText(call.message.value_or(QString()));
}

MeetingHotwordDraft &MeetingHotwordController::draftFor(qint64 id)
{
    auto it = m_drafts.find(id);
    if (it == m_drafts.end())
        it = m_drafts.insert(id, MeetingHotwordDraft {});
    return *it;
}

QCoro::Task<std::optional<QString>> MeetingHotwordController::confirm(qint64 id)
{
    const std::optional<MeetingHotwordDraft> draft = draftOf(id);
    // No draft means an unknown or already confirmed term, and saving means a request is under
    // way. Both return an empty string and send nothing.
    if (!draft || draft->saving)
        co_return QString();
    const QString spelling = draft->manual ? draft->manualText : draft->candidate.value_or(QString());
    const QVariantMap method {{u"add_method"_s, draft->manual ? u"manual"_s : u"candidate"_s}};
    const MeetingHotwordCheck check = checkMeetingHotword(spelling);
    std::optional<QString> refusal;
    if (check.issue)
        refusal = meetingHotwordIssueName(*check.issue);
    else if (m_addedTerms.contains(check.text))
        refusal = u"duplicate"_s;
    if (refusal) {
        BusinessAnalytics::failure(kHotwordAddedEvent.toString(), refusal, method);
        draftFor(id).issue = refusal;
        notify();
        co_return refusal;
    }
    // This reference holds only until m_drafts next changes, so it is not used after notify() or
    // across the wait.
    MeetingHotwordDraft &saving = draftFor(id);
    saving.saving = true;
    saving.issue.reset();
    notify();
    const QPointer<MeetingHotwordController> self(this);
    QCoro::Task<MeetingHotwordCall<bool>> confirming = m_repository.confirm(id, m_meetingId, check.text, m_userId);
    const MeetingHotwordCall<bool> call = co_await std::move(confirming);
    if (!self || m_disposed) {
        std::optional<QString> message = call.message;
        co_return message;
    }
    // Looked up again because a reload during the wait may have removed the draft.
    if (const auto it = m_drafts.find(id); it != m_drafts.end())
        it->saving = false;
    if (call.isSuccess()) {
        m_addedTerms.insert(check.text);
        BusinessAnalytics::success(kHotwordAddedEvent.toString(), method);
        // The list, the draft and m_addedTerms are all updated before notify(), so the view finds
        // the term under added() and no longer under pending(), without a reload.
        QList<MeetingAsrHotwordItem> items = m_items;
        for (MeetingAsrHotwordItem &item : items) {
            if (item.id == id)
                item.selectedTerm = check.text;
        }
        m_items = std::move(items);
        m_drafts.remove(id);
        notify();
        co_return std::nullopt;
    }
    BusinessAnalytics::failure(kHotwordAddedEvent.toString(), call.message, method);
    // The choice stays; the card says the save failed.
    draftFor(id).issue = u"save"_s;
    notify();
    co_return call.message.value_or(QString());
}

QCoro::Task<std::optional<QString>> MeetingHotwordController::cancel()
{
    // A second cancel while one is under way returns an empty string and sends no request.
    if (m_meetingId.trimmed().isEmpty() || m_cancelling)
        co_return QString();
    m_cancelling = true;
    notify();
    const QPointer<MeetingHotwordController> self(this);
    QCoro::Task<MeetingHotwordCall<bool>> cancelling = m_repository.cancel(m_meetingId, m_userId);
    const MeetingHotwordCall<bool> call = co_await std::move(cancelling);
    if (!self || m_disposed) {
        std::optional<QString> message = call.message;
        co_return message;
    }
    m_cancelling = false;
    if (call.isSuccess()) {
        forgetActiveTask();
        // Going to none stops the polling, clears the awaited result and, if a run was going on,
        // raises the generation, so a poll sent before the cancel cannot bring the run back.
        applyExtractStatus(qint64(MeetingHotwordExtractStatus::none), m_open);
        // Set here explicitly because applyExtractStatus moves to the intro only for a closed
        // panel without terms.
        m_phase = MeetingHotwordPhase::intro;
        notify();
        co_return std::nullopt;
    }
    notify();
    // The view then shows what the server really holds.
    spawn(kMeetingHotwordControllerTag, u"load"_s, load(false));
    co_return call.message.value_or(QString());
}

void MeetingHotwordController::selectCandidate(qint64 id, const QString &candidate)
{
    // draftFor creates a missing draft, so a choice is kept even for an id that has none yet.
    // manualText is left as typed, and going back to manual entry shows it again.
    MeetingHotwordDraft &draft = draftFor(id);
    draft.candidate = candidate;
    draft.manual = false;
    draft.issue.reset();
    notify();
}

void MeetingHotwordController::selectManual(qint64 id)
{
    MeetingHotwordDraft &draft = draftFor(id);
    draft.manual = true;
    draft.candidate.reset();
    draft.issue.reset();
    notify();
}

void MeetingHotwordController::editManual(qint64 id, const QString &text)
{
    MeetingHotwordDraft &draft = draftFor(id);
    // Typing implies manual mode and drops the candidate, so confirm() takes the typed text.
    // Clearing the issue removes the old refusal as soon as the input changes.
    draft.manual = true;
    draft.candidate.reset();
    draft.manualText = text;
    draft.issue.reset();
    notify();
}

std::optional<QString> MeetingHotwordController::selectedWord(qint64 id) const
{
    const std::optional<MeetingHotwordDraft> draft = draftOf(id);
    if (!draft)
        return std::nullopt;
    // Manual text is normalized while a candidate is just trimmed. Text that ends up empty counts
    // as no selection.
    const QString spelling
        = draft->manual ? normalizeMeetingHotword(draft->manualText) : draft->candidate.value_or(QString()).trimmed();
    if (spelling.isEmpty())
        return std::nullopt;
    return spelling;
}

void MeetingHotwordController::dispose()
{
    // May run more than once, as when the page disposes and the destructor follows. The task map
    // is left alone, so an extraction under way is still known to the next controller of this
    // meeting.
    m_disposed = true;
    ++m_loadGeneration;
    stopPolling();
}

} // namespace nolk
