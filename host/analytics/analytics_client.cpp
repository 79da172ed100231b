/*
 * Queues analytics events in memory and posts them to the collector in JSON batches from a
 * single-shot timer. Tracking appends a numbered record and arms the timer; the timer starts a
 * coroutine that posts the front of the queue and removes those records only after the collector
 * has taken them. A failure leaves the queue as it is and arms the timer again after a longer
 * pause. Tracking records nothing until the client is started, and the exit path drains the same
 * queue without the timer.
 */
#include "host/analytics/analytics_client.h"

#include "app/network/http/api_http_transport.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QtCore/QUuid>

#include <qcoro/qcorotask.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kAnalyticsClientTag = u"Analytics";
constexpr int kAnalyticsTransferTimeoutMs = 30000;

// A batch goes over the process's one HTTP client, to the collector's own
// URL: none of the gateway's headers or session.
QCoro::Task<ApiHttpResult> postAnalyticsBatch(QUrl url, QByteArray body, int timeoutMs)
{
    ApiHttpRequest request;
    // The whole URL travels as the path, and the base URL below stays empty so that no gateway
    // address takes part.
    request.path = url.toString(QUrl::FullyEncoded);
    request.options.method = u"POST"_s;
    request.options.headers.set(u"Content-Type"_s, u"application/json"_s);
    request.options.responseType = ApiHttpResponseType::bytes;
    request.data = std::move(body);
    ApiHttpConfig config;
    config.baseUrl.clear();
    config.connectTimeout = config.sendTimeout = config.receiveTimeout = timeoutMs;
    co_return co_await ApiHttpTransport::perform(std::move(request), std::move(config));
}

} // namespace

AnalyticsClient &AnalyticsClient::shared()
{
    // Allocated once and not deleted, so its destructor does not run among the statics at process
    // exit.
    static AnalyticsClient *client = new AnalyticsClient();
    return *client;
}

// The capacity is at least 1, so a full queue has an event to drop. The anonymous id is made anew
// for each client and is not stored.
AnalyticsClient::AnalyticsClient(qsizetype queueCapacity, QObject *parent)
    : QObject(parent)
    , m_capacity(std::max<qsizetype>(1, queueCapacity))
    , m_anonymousId(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_sendTimer(new Timer(this))
{
    m_sendTimer->setSingleShot(true);
    connect(m_sendTimer, &Timer::timeout, this, [this] { spawn(kAnalyticsClientTag, u"send"_s, sendBatch()); });
}

AnalyticsClient::~AnalyticsClient() = default;

void AnalyticsClient::start(QUrl serverUrl)
{
    m_serverUrl = std::move(serverUrl);
    m_started = true;
    if (!m_queue.empty())
        scheduleSend(kBatchDelay);
}

void AnalyticsClient::setServerUrl(QUrl serverUrl)
{
    m_serverUrl = std::move(serverUrl);
}

void AnalyticsClient::login(QString userId)
{
    m_loginId = std::move(userId);
}

void AnalyticsClient::logout()
{
    m_loginId.clear();
}

// The login id while a user is signed in, else the anonymous id; it is read when an event is
// tracked, so events already queued keep the id they had.
QString AnalyticsClient::distinctId() const
{
    return m_loginId.isEmpty() ? m_anonymousId : m_loginId;
}

void AnalyticsClient::registerSuperProperties(const QVariantMap &properties)
{
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        m_superProperties.insert(it.key(), it.value());
}

void AnalyticsClient::unregisterSuperProperty(const QString &name)
{
    m_superProperties.remove(name);
}

void AnalyticsClient::clearSuperProperties()
{
    m_superProperties.clear();
}

void AnalyticsClient::track(const QString &event, const QVariantMap &properties)
{
    if (!m_started || event.isEmpty())
        return;
    // The event's own properties go in last and win over super properties of the same name.
    QVariantMap merged = m_superProperties;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        merged.insert(it.key(), it.value());
    QJsonObject record {
        {u"event"_s, event},
        {u"distinct_id"_s, distinctId()},
        {u"time"_s, Clock::current().nowMs()},
        {u"properties"_s, QJsonObject::fromVariantMap(merged)},
    };
    if (!m_loginId.isEmpty())
        record.insert(u"login_id"_s, m_loginId);
    if (qsizetype(m_queue.size()) >= m_capacity) {
        if (!m_overflowLogged) {
            m_overflowLogged = true;
            Log::warning(kAnalyticsClientTag,
                         u"queue full ("_s + QString::number(m_capacity)
                             + u" events): dropping the oldest until the collector takes them"_s);
        }
        // The oldest event may belong to the batch now being posted, which is why records carry
        // sequence numbers: with a capacity of 3 and events 1 to 3 out, tracking 4 drops 1, and
        // success then removes 2 and 3 but keeps 4.
        m_queue.pop_front();
    }
    m_queue.push_back(QueuedEvent {m_nextSequence++, std::move(record)});
    // A running timer is left alone, so a stream of events cannot keep pushing the send back, nor
    // can a new event cut a retry pause short.
    if (!m_sending && !m_sendTimer->isActive())
        scheduleSend(kBatchDelay);
}

// Restarts the timer at zero, so the post begins from the event loop and not inside this call.
// With a batch out it does nothing: success sends the rest at once, failure waits for the retry.
void AnalyticsClient::flush()
{
    if (m_queue.empty() || m_sending)
        return;
    scheduleSend(std::chrono::milliseconds(0));
}

void AnalyticsClient::scheduleSend(std::chrono::milliseconds delay)
{
    m_sendTimer->start(delay);
}

// Needs `count` to be no more than the queue's size. The queue is only read here, so a failed post
// loses nothing.
QByteArray AnalyticsClient::batchBody(qsizetype count, quint64 *lastSequence) const
{
    QJsonArray batch;
    for (qsizetype i = 0; i < count; ++i) {
        const QueuedEvent &queued = m_queue[size_t(i)];
        batch.append(queued.record);
        *lastSequence = queued.sequence;
    }
    return QJsonDocument(batch).toJson(QJsonDocument::Compact);
}

void AnalyticsClient::dropSentThrough(quint64 lastSequence)
{
    // Events dropped from a full queue meanwhile are simply not there any more.
    while (!m_queue.empty() && m_queue.front().sequence <= lastSequence)
        m_queue.pop_front();
    // Room in the queue again: the next overflow may log its warning once more.
    if (qsizetype(m_queue.size()) < m_capacity)
        m_overflowLogged = false;
}

QCoro::Task<> AnalyticsClient::sendBatch()
{
    if (m_sending || m_queue.empty() || !m_serverUrl.isValid())
        co_return;
    // The client may be destroyed while the post is awaited; no member may be touched after that
    // until the guard is checked.
    const QPointer<AnalyticsClient> guard(this);
    m_sending = true;
    quint64 lastSequence = 0;
    const qsizetype count = std::min<qsizetype>(kBatchSize, qsizetype(m_queue.size()));
    QCoro::Task<ApiHttpResult> posting
        = postAnalyticsBatch(m_serverUrl, batchBody(count, &lastSequence), kAnalyticsTransferTimeoutMs);
    const ApiHttpResult posted = co_await std::move(posting);
    if (!guard)
        co_return;
    m_sending = false;
    if (posted.isSuccess()) {
        dropSentThrough(lastSequence);
        m_retryDelay = kFirstRetryDelay;
        // What remains follows without the batch pause: 120 events go as 50, 50 and 20.
        if (!m_queue.empty())
            scheduleSend(std::chrono::milliseconds(0));
        co_return;
    }
    Log::warning(kAnalyticsClientTag,
                 u"collector did not take "_s + QString::number(count) + u" events; again in "_s
                     + QString::number(m_retryDelay.count()) + u" ms"_s);
    scheduleSend(m_retryDelay);
    // Doubled after the current pause is scheduled, so failures in a row wait 1, 2, 4, 8, 16, 32
    // and then 60 seconds, until a success resets it.
    m_retryDelay = std::min(m_retryDelay * 2, kLongestRetryDelay);
}

bool AnalyticsClient::flushBeforeExit(std::chrono::milliseconds bound)
{
    m_sendTimer->stop();
    QElapsedTimer elapsed;
    elapsed.start();
    while (!m_queue.empty() && m_serverUrl.isValid() && elapsed.elapsed() < bound.count()) {
        quint64 lastSequence = 0;
        const qsizetype count = std::min<qsizetype>(kBatchSize, qsizetype(m_queue.size()));
        // Each batch gets only what is left of the bound, and at least 1 ms: with 3000 ms given
        // and 1200 used, the next timeout is 1800.
        const int left = int(std::max<qint64>(1, bound.count() - elapsed.elapsed()));
        // No application loop runs any more: a local one until the answer or the bound.
        const ApiHttpResult posted
            = QCoro::waitFor(postAnalyticsBatch(m_serverUrl, batchBody(count, &lastSequence), left));
        if (!posted.isSuccess()) {
            Log::warning(kAnalyticsClientTag, QString::number(m_queue.size()) + u" events not sent before exit"_s);
            return false;
        }
        dropSentThrough(lastSequence);
    }
    return m_queue.empty();
}

} // namespace nolk
