#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QThreadPool;

namespace nolk {

// Credentials (the session token) in the desktop's secret service, under the
// service name "Nolk". When no secret service answers, the process says so in
// one log line and keeps secrets in a file of mode 0600 in the application
// data folder instead, for the rest of its life. Values never reach a log.
class SecretStore final : public QObject {
    Q_OBJECT
public:
    static constexpr QStringView kServiceName = u"Nolk";

    // The process-wide store, falling back to the application data folder;
    // its file work in flight ends when the application object goes.
    static SecretStore &instance();
    static QString defaultFallbackPath();

    explicit SecretStore(QString fallbackPath, QObject *parent = nullptr);
    ~SecretStore() override;

    QString fallbackPath() const { return m_fallbackPath; }

    // Nothing when the key is absent or cannot be read.
    [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString key);
    [[nodiscard]] QCoro::Task<bool> write(QString key, QString value);
    // True when the key is gone afterwards, also when it was never there.
    [[nodiscard]] QCoro::Task<bool> remove(QString key);

    // Forgets the backend this process settled on, so that a test can watch the choice again.
    static void resetBackendChoiceForTesting();
    // Deletes the process-wide store once its file work is done; the next
    // instance() falls back to the folders in place then. The backend choice stays.
    static void resetForTesting();

private:
    QString m_fallbackPath;
    std::unique_ptr<QThreadPool> m_pool; // one thread: file work stays in order
};

} // namespace nolk
