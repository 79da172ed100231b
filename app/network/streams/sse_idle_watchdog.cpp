/*
 * Puts a second stream in front of a source stream and feeds it from a helper object: each chunk
 * is copied across, and each non-empty chunk restarts two timers that measure silence. An ending
 * that reaches the listener, whether it comes from the source, a timer, a failed probe or a
 * cancel, goes through close first, which sets m_closed, and finishes the output after that.
 * Handlers that run later find m_closed set and return, so the guard finishes the output at most
 * once.
 */
#include "app/network/streams/sse_idle_watchdog.h"

#include "app/network/http/api_http_manager.h"
#include "app/network/reachability/network_reachability.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"

#include <QtCore/QPointer>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kSseIdleWatchdogTag = u"SseIdleWatchdog";

// Lives as a child of the guarded stream, so it goes when the stream goes.
class IdleGuard final : public QObject {
public:
    IdleGuard(std::shared_ptr<ApiHttpByteStream> source, ApiHttpByteStream *out, SseIdleWatchdog::Probe probe)
        : QObject(out)
        , m_source(std::move(source))
        , m_out(out)
        , m_probe(std::move(probe))
    {
        m_probeTimer.setInterval(SseIdleWatchdog::kProbeInterval);
        m_idleTimer.setSingleShot(true);
        m_idleTimer.setInterval(SseIdleWatchdog::kIdleLimit);
        connect(&m_probeTimer, &Timer::timeout, this, &IdleGuard::runProbe);
        connect(&m_idleTimer, &Timer::timeout, this, [this] { failWith(u"idle 60s"_s); });
        connect(m_source.get(), &ApiHttpByteStream::readyRead, this, &IdleGuard::forward);
        connect(m_source.get(), &ApiHttpByteStream::finished, this, &IdleGuard::sourceFinished);
        connect(m_out, &ApiHttpByteStream::cancelRequested, this, &IdleGuard::listenerCancelled);
        // Runs before the first pull, because forward restarts the timers only when it gets bytes
        // and a source may be silent from its start.
        restartTimers();
        // Bytes, or the end, that came before the guard.
        if (m_source->isFinished())
            sourceFinished();
        else
            forward();
    }

    // Runs while the parent stream is being destroyed, so the source is cancelled but m_out is not
    // touched.
    ~IdleGuard() override
    {
        if (!m_closed)
            close(true);
    }

private:
    void restartTimers()
    {
        m_probeTimer.stop();
        m_idleTimer.stop();
        if (m_closed)
            return;
        m_probeTimer.start();
        m_idleTimer.start();
    }

    void forward()
    {
        if (m_closed)
            return;
        const QByteArray bytes = m_source->takeAvailable();
        if (bytes.isEmpty())
            return;
        // An empty read does not count as activity. With no bytes at all, probes run at 8, 16 and
        // so on up to 56 s, seven in total, before the idle limit ends the stream at 60 s.
        restartTimers();
        m_out->append(bytes);
    }

    void sourceFinished()
    {
        // Takes the last bytes before the end is passed on. m_closed is checked again afterwards,
        // as a listener may cancel in answer to those bytes.
        forward();
        if (m_closed)
            return;
        close(false);
        m_out->finish(m_source->error());
    }

    void runProbe()
    {
        if (m_closed)
            return;
        const QUrl baseUrl(ApiHttpManager::instance().config().baseUrl);
        // The probe runs on its own with copies of what it needs and a weak pointer back, so it
        // may outlive the guard. A slow probe may still be waiting when the next one starts.
        probeOnce(QPointer<IdleGuard>(this), m_probe ? m_probe : SseIdleWatchdog::Probe(&NetworkReachability::check),
                  baseUrl);
    }

    static QCoro::Task<> probeOnce(QPointer<IdleGuard> self, SseIdleWatchdog::Probe probe, QUrl url)
    {
        QCoro::Task<bool> check = probe(std::move(url));
        const bool reachable = co_await std::move(check);
        // A probe that ends after the stream closed changes nothing.
        if (!self || self->m_closed || reachable)
            co_return;
        self->failWith(u"network unreachable"_s);
    }

    void failWith(const QString &message)
    {
        if (m_closed)
            return;
        Log::warning(kSseIdleWatchdogTag, u"event stream ended: "_s + message);
        close(true);
        m_out->finish(SseIdleTimeoutException {message});
    }

    void listenerCancelled()
    {
        if (m_closed)
            return;
        close(true);
        ApiHttpError error;
        error.kind = ApiHttpErrorKind::cancel;
        error.message = u"The request was cancelled."_s;
        m_out->finish(std::move(error));
    }

    // Final: both timers stop first, later events of the source are ignored.
    void close(bool cancelSource)
    {
        m_closed = true;
        m_probeTimer.stop();
        m_idleTimer.stop();
        // Disconnected before the cancel, so a signal raised by cancelling does not come back into
        // this object.
        m_source->disconnect(this);
        if (cancelSource)
            m_source->cancel();
    }

    std::shared_ptr<ApiHttpByteStream> m_source;
    ApiHttpByteStream *m_out;
    SseIdleWatchdog::Probe m_probe;
    Timer m_probeTimer;
    Timer m_idleTimer;
    bool m_closed = false;
};

} // namespace

std::shared_ptr<ApiHttpByteStream> SseIdleWatchdog::guard(std::shared_ptr<ApiHttpByteStream> bytes, Probe probe)
{
    auto guarded = std::make_shared<ApiHttpByteStream>();
    // The output owns the guard as its QObject parent. The constructor may already append bytes or
    // finish the output, so a caller has to look for both after this returns and not wait for
    // signals alone.
    new IdleGuard(std::move(bytes), guarded.get(), std::move(probe));
    return guarded;
}

} // namespace nolk
