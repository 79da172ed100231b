#pragma once

#include <QtCore/QString>

namespace nolk {

// The market a build is made for; it picks the sign-in route and the custom URL scheme.
enum class AppMarket { Overseas, Cn };

// The build's market setting, trimmed and lower-cased: "cn" or "domestic" is Cn,
// anything else (the empty text too) is Overseas.
AppMarket resolveAppMarket();
AppMarket appMarketFromSetting(const QString &setting);

// Return addresses in the application's custom URL scheme.
class DesktopCustomProtocol final {
public:
    static QString resolveScheme();
    static QString connectorOAuthReturnUri();
    // Sent with its three placeholders unfilled; the backend fills them when it redirects.
    static QString calendarOAuthSchemeTemplate();
};

} // namespace nolk
