/*
 * Takes one document from upload to a list of terms, with m_phase as the state the rest depends
 * on. pickedFile checks the file and hands it to start, which uploads it and asks the server to
 * extract; from then on poll ticks and pushes both read the server through restore, and apply
 * turns the answer into a phase. clearDraft is the shared way back to idle. m_generation goes up
 * when an attempt starts or ends, so a read begun earlier is dropped, and code resuming from a
 * co_await checks that the controller still exists before it touches members.
 */
#include "app/services/personal_terms/term_file_extraction_controller.h"

#include "app/generated/l10n/l10n.h"
#include "app/network/http/api_http_types.h"
#include "app/services/personal_terms/term_file_extraction.h"
#include "app/services/push/silent_push_bus.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"

#include <QtCore/QFileInfo>

#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kTermFileExtractionTag = u"TermFileExtraction";

} // namespace

TermFileExtractionController::TermFileExtractionController(QString userId, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_userId(userId.trimmed())
    , m_hooks(std::move(hooks))
{
    SilentPushBus &bus = SilentPushBus::instance();
    // Taken before the listener is added, so onPush treats an event already on the bus as seen.
    m_pushVersion = bus.version();
    m_pushListener = bus.addListener([this](const std::optional<SilentPushEvent> &) { onPush(); });
}

TermFileExtractionController::~TermFileExtractionController()
{
    // The listener holds a bare this, so it has to be removed before the object goes.
    SilentPushBus::instance().removeListener(m_pushListener);
    stopPolling();
    ++m_generation;
    if (m_uploadCancel)
        m_uploadCancel->cancel(u"dispose"_s);
}

bool TermFileExtractionController::isPolling() const
{
    return m_pollTimer && m_pollTimer->isActive();
}

void TermFileExtractionController::setResults(QStringList results)
{
    m_results = std::move(results);
    Q_EMIT changed();
}

void TermFileExtractionController::toast(TermExtractToast kind, const QString &text) const
{
    if (m_hooks.toast)
        m_hooks.toast(kind, text);
}

QCoro::Task<> TermFileExtractionController::pickedFile(QString fileName, QString path, qint64 sizeBytes)
{
    // A ready list does not block a new file: start then replaces it.
    if (isWorking() || path.isEmpty())
        co_return;
    const QString extension = TermFileExtraction::extensionOf(fileName);
    // A size of 0 or less counts as unknown and is read from the disk.
    const qint64 size = sizeBytes >= 1 ? sizeBytes : QFileInfo(path).size();
    if (!TermFileExtraction::isSupported(extension, size)) {
        toast(TermExtractToast::danger, S::current().settingsTranscriptionFileUnsupported());
        co_return;
    }
    const Guard guard(this);
    if (m_hooks.ensureAccess) {
        QCoro::Task<bool> checking = m_hooks.ensureAccess();
        const bool allowed = co_await std::move(checking);
        // The controller can be destroyed while the gate waits for its answer, so the guard is
        // tested first.
        if (!guard || !allowed)
            co_return;
    }
    QCoro::Task<> starting = start(fileName, path, TermFileExtraction::mimeFor(extension));
    co_await std::move(starting);
}

QCoro::Task<> TermFileExtractionController::start(QString fileName, QString path, QString contentType)
{
    // Makes restore drop the answer of a read that began before this attempt.
    ++m_generation;
    stopPolling();
    if (m_uploadCancel)
        m_uploadCancel->cancel(u"restart"_s);
    m_uploadCancel = ApiHttpCancelToken::create();
    // This attempt's own token: a later start replaces m_uploadCancel, and the copy still tells
    // whether this upload was the one cancelled.
    const std::shared_ptr<ApiHttpCancelToken> cancel = m_uploadCancel;
    m_fileName = fileName;
    m_phase = TermExtractPhase::uploading;
    m_uploadPercent = 0;
    m_costPoints.reset();
    m_results.clear();
    Q_EMIT changed();

    const Guard guard(this);
    std::optional<QString> url;
    if (m_hooks.upload) {
        // Progress can be reported after the controller is gone or the upload is over; the
        // callback checks for both.
        const QPointer<TermFileExtractionController> self(this);
        QCoro::Task<std::optional<QString>> uploading
            = m_hooks.upload(contentType, fileName, path, cancel, [self](double fraction) {
                  if (!self || self->m_phase != TermExtractPhase::uploading)
                      return;
                  const int percent = TermFileExtraction::uploadPercent(fraction);
                  // Many small steps round to the same percent, and only a new value is signalled.
                  if (percent != self->m_uploadPercent) {
                      self->m_uploadPercent = percent;
                      Q_EMIT self->changed();
                  }
              });
        url = co_await std::move(uploading);
    }
    // The phase alone is not enough here: after a restart it is uploading again, and only the
    // cancelled token shows that this attempt is the old one.
    if (!guard || cancel->isCancelled() || m_phase != TermExtractPhase::uploading)
        co_return;
    const QString address = url.value_or(QString()).trimmed();
    // Without an upload hook the address stays empty too, so the attempt ends here as a failed
    // upload.
    if (address.isEmpty()) {
        clearDraft();
        toast(TermExtractToast::danger, S::current().settingsTranscriptionUploadFailed());
        co_return;
    }
    QString name = fileName.trimmed();
    if (name.isEmpty())
        name = QFileInfo(path).fileName();
    // Set by hand, since uploadPercent stops at 99.
    m_uploadPercent = 100;
    m_phase = TermExtractPhase::analyzing;
    m_fileName = name;
    Q_EMIT changed();

    QCoro::Task<std::optional<AsrHotwordFileExtractOutcome>> extracting
        = m_repository.extractAsrHotwordFile(name, address, m_userId);
    const std::optional<AsrHotwordFileExtractOutcome> outcome = co_await std::move(extracting);
    // A push may have brought the finished terms, or the user may have stopped, while the request
    // ran; its outcome no longer matters then.
    if (!guard || m_phase != TermExtractPhase::analyzing)
        co_return;
    const S &texts = S::current();
    if (!outcome) {
        clearDraft();
        toast(TermExtractToast::danger, texts.settingsTranscriptionRequestFailed());
    } else if (outcome->pointsNotEnough) {
        // The draft goes first, so the points hook finds the controller idle.
        clearDraft();
        toast(TermExtractToast::danger, texts.settingsTranscriptionPointsRequired());
        if (m_hooks.onPointsRequired)
            m_hooks.onPointsRequired();
    } else if (outcome->isSuccess()) {
        m_taskId = outcome->taskId->trimmed();
        // Does nothing if a push answer has already started the timer through apply.
        startPollingIfNeeded();
        Q_EMIT changed();
    } else {
        clearDraft();
        const QString message = outcome->failureMessage.value_or(QString()).trimmed();
        toast(TermExtractToast::danger, message.isEmpty() ? texts.settingsTranscriptionRequestFailed() : message);
    }
}

QCoro::Task<> TermFileExtractionController::restore(bool showOutcomeToast)
{
    // Taken before the read starts. If clearDraft raises the count meanwhile, the answer is
    // dropped, so a poll sent before a stop cannot bring the stopped extraction back.
    const int taken = m_generation;
    const CountGuard<TermFileExtractionController> current(this, &TermFileExtractionController::m_generation, taken);
    QCoro::Task<std::optional<AsrHotwordFileResult>> reading = m_repository.fetchAsrHotwordFileResult(m_userId);
    const std::optional<AsrHotwordFileResult> result = co_await std::move(reading);
    // A failed read changes nothing, and a running timer simply asks again. During an upload the
    // server can only speak of an earlier extraction, so that answer is ignored as well.
    if (!current() || !result || m_phase == TermExtractPhase::uploading)
        co_return;
    apply(*result, showOutcomeToast);
}

void TermFileExtractionController::apply(const AsrHotwordFileResult &result, bool showOutcomeToast)
{
    // Also adopts from idle an extraction that this controller did not start, which is how a
    // reopened dialog finds its job again.
    if (result.isExtracting()) {
        if (m_phase == TermExtractPhase::ready)
            return;
        m_phase = TermExtractPhase::analyzing;
        if (result.fileName)
            m_fileName = result.fileName;
        if (result.taskId)
            m_taskId = result.taskId;
        m_results.clear();
        m_costPoints.reset();
        Q_EMIT autoTabWanted();
        startPollingIfNeeded();
        Q_EMIT changed();
        return;
    }
    if (result.isReady()) {
        // The list on screen may hold the user's edits: a second ready answer keeps it.
        if (m_phase == TermExtractPhase::ready)
            return;
        // A push read and a poll read can overlap; raising the count drops the one that answers
        // second.
        ++m_generation;
        stopPolling();
        // Finished without terms: back to idle with a neutral toast, whatever showOutcomeToast
        // says.
        if (result.items.isEmpty()) {
            clearDraft();
            toast(TermExtractToast::neutral, S::current().settingsTranscriptionFileEmpty());
            return;
        }
        m_phase = TermExtractPhase::ready;
        m_taskId.reset();
        if (result.fileName)
            m_fileName = result.fileName;
        m_costPoints = result.points;
        m_results = result.items;
        Q_EMIT autoTabWanted();
        Q_EMIT changed();
        return;
    }
    // The server has nothing running or waiting. That means a failure only to someone waiting for
    // a result; idle stays idle and a ready list is kept.
    if (m_phase != TermExtractPhase::analyzing)
        return;
    clearDraft();
    if (showOutcomeToast)
        toast(TermExtractToast::danger, S::current().settingsTranscriptionFileFailed());
}

void TermFileExtractionController::startPollingIfNeeded()
{
    // A timer that exists means polling is on, so callers need not check before calling.
    if (m_pollTimer || m_phase != TermExtractPhase::analyzing)
        return;
    m_pollTimer = new Timer(this);
    connect(m_pollTimer, &Timer::timeout, this, &TermFileExtractionController::pollTick);
    m_pollTimer->start(kPollInterval);
}

void TermFileExtractionController::stopPolling()
{
    if (!m_pollTimer)
        return;
    m_pollTimer->stop();
    // stopPolling can run inside the timer's own timeout signal, through pollTick, so the timer
    // must not be deleted on the spot.
    m_pollTimer->deleteLater();
    m_pollTimer = nullptr;
}

void TermFileExtractionController::pollTick()
{
    if (m_phase != TermExtractPhase::analyzing) {
        stopPolling();
        return;
    }
    // A slow answer must not pile reads up behind it.
    if (m_pollInFlight)
        return;
    // Set before the spawn: a coroutine can finish without suspending, and its reset of the flag
    // would otherwise come first and leave polling blocked.
    m_pollInFlight = true;
    spawn(kTermFileExtractionTag, u"extraction poll"_s, pollOnce(this));
}

// Static with a QPointer, so that resuming after the controller is destroyed touches nothing.
// restore returns normally even when it drops an answer, so the flag is cleared then too.
QCoro::Task<> TermFileExtractionController::pollOnce(QPointer<TermFileExtractionController> owner)
{
    QCoro::Task<> reading = owner->restore(true);
    co_await std::move(reading);
    if (owner)
        owner->m_pollInFlight = false;
}

void TermFileExtractionController::onPush()
{
    SilentPushBus &bus = SilentPushBus::instance();
    if (bus.version() == m_pushVersion)
        return;
    // Recorded before the event is filtered, so an event of another kind is not looked at again.
    m_pushVersion = bus.version();
    const std::optional<SilentPushEvent> &event = bus.lastEvent();
    if (!event || event->kind != u"settings"_s || event->action != u"hotword_automaticExtract"_s
        || m_phase == TermExtractPhase::uploading)
        return;
    spawn(kTermFileExtractionTag, u"extraction push"_s, restore(true));
}

void TermFileExtractionController::stopUpload()
{
    if (m_phase != TermExtractPhase::uploading)
        return;
    // With the token cancelled and the phase idle, start returns quietly when its upload ends and
    // shows no second toast.
    if (m_uploadCancel)
        m_uploadCancel->cancel(u"user_stop_upload"_s);
    clearDraft();
    toast(TermExtractToast::neutral, S::current().settingsTranscriptionUploadCancelled());
}

QCoro::Task<> TermFileExtractionController::stopExtraction()
{
    if (m_phase != TermExtractPhase::analyzing || m_stopping)
        co_return;
    const Guard guard(this);
    std::optional<QString> task = m_taskId;
    // The id is still unknown while the extract request is under way, so the server is asked for
    // the user's current extraction.
    if (!task) {
        QCoro::Task<std::optional<AsrHotwordFileResult>> reading = m_repository.fetchAsrHotwordFileResult(m_userId);
        const std::optional<AsrHotwordFileResult> result = co_await std::move(reading);
        if (!guard)
            co_return;
        if (result && result->taskId && !result->taskId->trimmed().isEmpty())
            m_taskId = task = result->taskId->trimmed();
    }
    if (task) {
        m_stopping = true;
        Q_EMIT changed();
        QCoro::Task<bool> cancelling = m_repository.cancelAsrHotwordFile(*task, m_userId);
        const bool cancelled = co_await std::move(cancelling);
        if (!guard)
            co_return;
        m_stopping = false;
        if (cancelled) {
            clearDraft();
            toast(TermExtractToast::neutral, S::current().settingsTranscriptionStoppedNoCost());
            co_return;
        }
        Q_EMIT changed();
    }
    // Reached when no task id was found or the cancel was refused. The extraction may have ended
    // by itself, so the state is read again, without an outcome toast on top of this one.
    toast(TermExtractToast::danger, S::current().settingsTranscriptionRequestFailed());
    QCoro::Task<> reading = restore(false);
    co_await std::move(reading);
}

QCoro::Task<bool> TermFileExtractionController::discard()
{
    const Guard guard(this);
    QCoro::Task<std::optional<QString>> discarding = m_repository.discardAsrHotwordFile(m_userId);
    const std::optional<QString> failure = co_await std::move(discarding);
    if (!guard)
        co_return false;
    // A value means failure, even an empty one, which gets the general message. The local draft is
    // left as it is either way; clearDraft is a separate call.
    if (failure) {
        toast(TermExtractToast::danger,
              failure->isEmpty() ? S::current().settingsTranscriptionLanguageSaveFailed() : *failure);
        co_return false;
    }
    co_return true;
}

void TermFileExtractionController::clearDraft()
{
    // Drops answers still on their way. The upload token is not cancelled here, so stopUpload does
    // that before calling.
    ++m_generation;
    stopPolling();
    m_phase = TermExtractPhase::idle;
    m_fileName.reset();
    m_costPoints.reset();
    m_taskId.reset();
    m_uploadPercent = 0;
    m_results.clear();
    Q_EMIT changed();
}

} // namespace nolk
