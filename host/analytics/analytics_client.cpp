#include "host/analytics/analytics_client.h"

#include "runtime/async/signal_latch.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <qcoro/qcorosignal.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kAnalyticsClientTag = u"Analytics";
constexpr int kAnalyticsTransferTimeoutMs = 30000;

QNetworkRequest analyticsBatchRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(kAnalyticsTransferTimeoutMs);
    return request;
}

bool analyticsReplySucceeded(const QNetworkReply &reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply.error() == QNetworkReply::NoError && status >= 200 && status < 300;
}

} // namespace

AnalyticsClient &AnalyticsClient::shared()
{
    static AnalyticsClient *client = new AnalyticsClient();
    return *client;
}

AnalyticsClient::AnalyticsClient(qsizetype queueCapacity, QObject *parent)
    : QObject(parent)
    , m_capacity(std::max<qsizetype>(1, queueCapacity))
    , m_anonymousId(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_network(std::make_unique<QNetworkAccessManager>())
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
        m_queue.pop_front();
    }
    m_queue.push_back(QueuedEvent {m_nextSequence++, std::move(record)});
    if (!m_sending && !m_sendTimer->isActive())
        scheduleSend(kBatchDelay);
}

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
    if (qsizetype(m_queue.size()) < m_capacity)
        m_overflowLogged = false;
}

QCoro::Task<> AnalyticsClient::sendBatch()
{
    if (m_sending || m_queue.empty() || !m_serverUrl.isValid())
        co_return;
    const QPointer<AnalyticsClient> guard(this);
    m_sending = true;
    quint64 lastSequence = 0;
    const qsizetype count = std::min<qsizetype>(kBatchSize, qsizetype(m_queue.size()));
    const QByteArray body = batchBody(count, &lastSequence);
    QPointer<QNetworkReply> reply = m_network->post(analyticsBatchRequest(m_serverUrl), body);
    if (!reply->isFinished()) {
        // Woken by the reply's end or by the reply going with its manager.
        auto latch = std::make_unique<SignalLatch>();
        connect(reply, &QNetworkReply::finished, latch.get(), &SignalLatch::fire);
        connect(reply, &QObject::destroyed, latch.get(), &SignalLatch::fire);
        co_await qCoro(latch.get(), &SignalLatch::fired);
    }
    if (!guard)
        co_return;
    m_sending = false;
    // Gone with its manager: nothing was confirmed, the batch stays queued.
    if (!reply)
        co_return;
    const bool sent = analyticsReplySucceeded(*reply);
    reply->deleteLater();
    if (sent) {
        dropSentThrough(lastSequence);
        m_retryDelay = kFirstRetryDelay;
        if (!m_queue.empty())
            scheduleSend(std::chrono::milliseconds(0));
        co_return;
    }
    Log::warning(kAnalyticsClientTag,
                 u"collector did not take "_s + QString::number(count) + u" events; again in "_s
                     + QString::number(m_retryDelay.count()) + u" ms"_s);
    scheduleSend(m_retryDelay);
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
        QNetworkRequest request = analyticsBatchRequest(m_serverUrl);
        request.setTransferTimeout(int(std::max<qint64>(1, bound.count() - elapsed.elapsed())));
        std::unique_ptr<QNetworkReply> reply(m_network->post(request, batchBody(count, &lastSequence)));
        // No application loop runs any more: a local one until the reply or the bound.
        QEventLoop loop;
        connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        if (!analyticsReplySucceeded(*reply)) {
            Log::warning(kAnalyticsClientTag, QString::number(m_queue.size()) + u" events not sent before exit"_s);
            return false;
        }
        dropSentThrough(lastSequence);
    }
    return m_queue.empty();
}

} // namespace nolk
