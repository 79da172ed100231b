#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace nolk {

// The TCP probe of a host, and the hook through which the HTTP layer reports
// that the backend answered.
class NetworkReachability final {
public:
    static constexpr std::chrono::milliseconds kCheckTimeout {3000};

    // True when a TCP connection to the URL's host opens within 3 s (the URL's
    // port, else 80 for http, else 443); also true for a URL without a host.
    [[nodiscard]] static QCoro::Task<bool> check(QUrl url);
    // Opens a direct TCP connection and closes it at once. Any error or the
    // time-out on the runtime clock is false.
    [[nodiscard]] static QCoro::Task<bool> probeTcp(QString host, quint16 port, std::chrono::milliseconds timeout);

    // Any HTTP answer, error statuses included.
    static void reportHttpSuccessEvidence();
    static quint64 httpSuccessEvidenceCount();
    // Milliseconds since the epoch on the runtime clock; 0 before the first answer.
    static qint64 lastHttpSuccessEvidenceMs();

    // The one receiver of that evidence (the engine's connectivity monitor).
    // Clearing only removes the hook when `owner` set it.
    static void setSuccessHook(const void *owner, std::function<void()> hook);
    static void clearSuccessHook(const void *owner);
};

} // namespace nolk
