#include "app/utils/open_external_url.h"

#include "runtime/async/signal_latch.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtNetwork/QHostAddress>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kOpenExternalUrlTag = u"openExternalUrl";

// The desktop answers at once; a hung query must not hold the share flow.
constexpr std::chrono::milliseconds kHandlerQueryTimeout {2000};

ExternalUrlLauncher::Launch &launcherOverride()
{
    static ExternalUrlLauncher::Launch launch;
    return launch;
}

bool isContentScheme(const QString &scheme)
{
    return scheme == u"http"_s || scheme == u"https"_s || scheme == u"mailto"_s;
}

// Browsers take these raw in a path, query or fragment and send them encoded;
// links from servers and content carry them that way.
QString encodeRawDelimiters(const QString &link)
{
    static const QRegularExpression scheme(u"^[A-Za-z][A-Za-z0-9+.-]*:"_s);
    const QRegularExpressionMatch match = scheme.match(link);
    if (!match.hasMatch())
        return link;
    qsizetype from = match.capturedEnd();
    // The authority stays as it is: a space in a host is still not a link.
    if (QStringView(link).sliced(from).startsWith(u"//")) {
        from += 2;
        while (from < link.size() && link.at(from) != u'/' && link.at(from) != u'?' && link.at(from) != u'#')
            ++from;
    }
    QString encoded = link.first(from);
    encoded.reserve(link.size());
    for (const QChar c : QStringView(link).sliced(from)) {
        switch (c.unicode()) {
        case u' ': encoded += u"%20"; break;
        case u'{': encoded += u"%7B"; break;
        case u'|': encoded += u"%7C"; break;
        case u'}': encoded += u"%7D"; break;
        default: encoded += c;
        }
    }
    return encoded;
}

// A mail link from content may prefill the message, nothing more: keys such
// as "attach" make some mail programs attach a local file.
QUrl withMailFieldsOnly(QUrl url)
{
    if (!url.hasQuery())
        return url;
    static constexpr QStringView kKept[] = {u"subject", u"body", u"cc", u"bcc"};
    QStringList kept;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QStringView item : QStringView(query).split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(u'=');
        // The key as the mail program reads it: percent-decoded.
        const QString key = QUrl::fromPercentEncoding((equals < 0 ? item : item.first(equals)).toUtf8());
        if (std::any_of(std::begin(kKept), std::end(kKept),
                        [&key](QStringView name) { return key.compare(name, Qt::CaseInsensitive) == 0; }))
            kept.append(item.toString());
    }
    url.setQuery(kept.isEmpty() ? QString() : kept.join(u'&'), QUrl::StrictMode);
    return url;
}

} // namespace

bool ExternalUrlLauncher::launch(const QUrl &url)
{
    if (const Launch &launch = launcherOverride())
        return launch(url);
    return QDesktopServices::openUrl(url);
}

QCoro::Task<bool> ExternalUrlLauncher::hasHandler(QString scheme)
{
    if (launcherOverride())
        co_return true;
    const QString program = QStandardPaths::findExecutable(u"xdg-mime"_s);
    if (program.isEmpty())
        co_return true;
    QProcess query;
    query.setProgram(program);
    query.setArguments({u"query"_s, u"default"_s, u"x-scheme-handler/"_s + scheme});
    query.setProcessChannelMode(QProcess::SeparateChannels);
    // The wait is on Qt's signals, compiled with the rest of the program:
    // QCoro's library's process waits crash when the program is built with
    // clang. A program that cannot start ends the wait as one that finished.
    SignalLatch ended;
    QObject::connect(&query, &QProcess::finished, &ended, &SignalLatch::fire);
    QObject::connect(&query, &QProcess::errorOccurred, &ended, [&query, &ended] {
        if (query.state() == QProcess::NotRunning)
            ended.fire();
    });
    query.start();
    if (!ended.isFired()) {
        auto ending = qCoro(&ended, &SignalLatch::fired, kHandlerQueryTimeout);
        co_await ending;
    }
    // Not started, crashed or still running when the time was up.
    if (query.state() != QProcess::NotRunning || query.error() != QProcess::UnknownError
        || query.exitStatus() != QProcess::NormalExit)
        co_return true;
    co_return !query.readAllStandardOutput().trimmed().isEmpty();
}

void ExternalUrlLauncher::setForTesting(Launch launch)
{
    if (launch) {
        static bool undoPending = false;
        TestHooks::onResetOnce(undoPending, [] { launcherOverride() = {}; });
    }
    launcherOverride() = std::move(launch);
}

QUrl parseExternalUrl(const QString &link)
{
    const QString trimmed = link.trimmed();
    if (trimmed.isEmpty())
        return {};
    return QUrl(encodeRawDelimiters(trimmed), QUrl::StrictMode);
}

bool isHttpsOrLoopbackUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https"_s)
        return true;
    if (scheme != u"http"_s)
        return false;
    const QString host = url.host().toLower();
    return host == u"localhost"_s || QHostAddress(host).isLoopback();
}

QCoro::Task<bool> openExternalUrl(std::optional<QString> url, ExternalUrlOrigin origin)
{
    const QUrl parsed = parseExternalUrl(url.value_or(QString()));
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        co_return false;
    const QString scheme = parsed.scheme().toLower();
    if (origin == ExternalUrlOrigin::content && !isContentScheme(scheme)) {
        // The scheme only: the rest of a link may carry tokens.
        Log::warning(kOpenExternalUrlTag, u"refused a content link with scheme "_s + scheme);
        co_return false;
    }
    if (origin == ExternalUrlOrigin::content && scheme == u"mailto"_s)
        co_return ExternalUrlLauncher::launch(withMailFieldsOnly(parsed));
    co_return ExternalUrlLauncher::launch(parsed);
}

} // namespace nolk
