#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QUrl;
class QObject;

namespace nolk {

// Where a link came from. Links from content or the server (release pages,
// agreement and markdown links) may only be web or mail links; a link the
// user typed may use any scheme the desktop knows.
enum class ExternalUrlOrigin { content, userTyped };

// A link read the way a browser reads it: trimmed, raw spaces, '|', '{' and
// '}' after the host percent-encoded, then parsed strictly. Invalid when
// blank or still not a URL.
[[nodiscard]] QUrl parseExternalUrl(const QString &link);

// An https URL with a host, or an http one to this machine's loopback (the
// local demo and the tests): what may carry or open a signed-in flow.
[[nodiscard]] bool isHttpsOrLoopbackUrl(const QUrl &url);

// Opens a link with a scheme in the user's default application. False for a
// blank or scheme-less link, and for a content link that is not http(s) or mailto.
// A mailto link from content keeps only its subject, body, cc and bcc fields.
[[nodiscard]] QCoro::Task<bool> openExternalUrl(std::optional<QString> url,
                                                ExternalUrlOrigin origin = ExternalUrlOrigin::content);

// The desktop's URL launcher (QDesktopServices by default).
class ExternalUrlLauncher final {
public:
    using Launch = std::function<bool(const QUrl &url)>;
    static bool launch(const QUrl &url);
    // Whether the desktop names a default program for links of the scheme
    // (xdg-mime's x-scheme-handler): xdg-open starts even when none is set,
    // so its start says nothing. True when it cannot be asked, and under a
    // test's launcher.
    [[nodiscard]] static QCoro::Task<bool> hasHandler(QString scheme);
    // Tests replace the launcher; an empty function restores the desktop's.
    static void setForTesting(Launch launch);
};

} // namespace nolk
