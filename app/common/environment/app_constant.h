#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <optional>

namespace QCoro {
template<typename T>
class Task;
}

namespace nolk {

// The product name shown in the interface and the main window's title.
inline constexpr QStringView kBrandDisplayName = u"Nolk";
QString brandDisplayName();

// Which backend this engine talks to. While developer tools are locked every
// rule yields "pro", whatever is stored.
class AppConstant final {
public:
    static bool locksGatewayToPro();
    static bool allowEnvironmentSwitch();

    // Sets the engine's environment name from the preferences. While locked it
    // stores "pro" under both keys: in the store at once, in the file by itself
    // afterwards (a failed write is logged).
    [[nodiscard]] static QCoro::Task<bool> loadPersistedEnv();
    // Stores the name ("pro" under both keys while locked, else the name under
    // the new key only). False when a write failed.
    [[nodiscard]] static QCoro::Task<bool> persistEnv(QString name);

    // "dev" until loadPersistedEnv has run.
    static QString persistedEnv();
    static QString getBaseUrl();
    static QString getFrontendShareHost();

    static QString resolveDisplayNickname(const QString &nickname, const std::optional<QString> &fallback = {});

    static void resetForTesting();

    static constexpr QStringView kEnvKey = u"nolk.desktop.env";
    static constexpr QStringView kLegacyEnvKey = u"auth_environment";
};

// The mock-data switch of the recordings list and the shell's first page.
class MockFlags final {
public:
    static bool enabled();
    [[nodiscard]] static QCoro::Task<void> load();
    static void resetForTesting();

    static constexpr QStringView kKey = u"nolk.desktop.mockEnabled";
};

} // namespace nolk
