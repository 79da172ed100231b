#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <memory>

namespace nolk {

class Timer;

// The host's own analytics client: events with properties and super
// properties, queued in memory, posted in batches as a JSON array to the
// collector URL, re-sent with a growing pause while the collector fails. The
// queue is bounded: when full, the oldest event goes.
class AnalyticsClient final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kDefaultQueueCapacity = 1000;
    static constexpr qsizetype kBatchSize = 50;
    static constexpr std::chrono::milliseconds kBatchDelay {2000};
    static constexpr std::chrono::milliseconds kFirstRetryDelay {1000};
    static constexpr std::chrono::milliseconds kLongestRetryDelay {60000};

    // The process's one client: every engine channel of a process shares it.
    static AnalyticsClient &shared();

    explicit AnalyticsClient(qsizetype queueCapacity = kDefaultQueueCapacity, QObject *parent = nullptr);
    ~AnalyticsClient() override;

    void start(QUrl serverUrl);
    bool isStarted() const { return m_started; }
    void setServerUrl(QUrl serverUrl);
    QUrl serverUrl() const { return m_serverUrl; }

    void login(QString userId);
    void logout();
    QString loginId() const { return m_loginId; }
    QString distinctId() const;

    void registerSuperProperties(const QVariantMap &properties);
    void unregisterSuperProperty(const QString &name);
    void clearSuperProperties();
    QVariantMap superProperties() const { return m_superProperties; }

    void track(const QString &event, const QVariantMap &properties = {});
    // Sends what is queued now, without the batch pause or a pending retry's.
    void flush();
    // At quit, with no event loop of the application left: sends what is
    // queued, waiting at most `bound`. True when nothing is left.
    bool flushBeforeExit(std::chrono::milliseconds bound);

    qsizetype queuedCount() const { return qsizetype(m_queue.size()); }
    // Whether a batch is out with the collector now.
    bool isSending() const { return m_sending; }

private:
    struct QueuedEvent {
        quint64 sequence = 0;
        QJsonObject record;
    };

    void scheduleSend(std::chrono::milliseconds delay);
    [[nodiscard]] QCoro::Task<> sendBatch();
    QByteArray batchBody(qsizetype count, quint64 *lastSequence) const;
    void dropSentThrough(quint64 lastSequence);

    qsizetype m_capacity;
    bool m_started = false;
    QUrl m_serverUrl;
    QString m_loginId;
    QString m_anonymousId;
    QVariantMap m_superProperties;
    std::deque<QueuedEvent> m_queue;
    quint64 m_nextSequence = 1;
    bool m_sending = false;
    bool m_overflowLogged = false;
    std::chrono::milliseconds m_retryDelay = kFirstRetryDelay;
    Timer *m_sendTimer = nullptr;
};

} // namespace nolk
