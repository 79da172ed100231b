#include "app/utils/open_external_url.h"

#include "runtime/log/log.h"

#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

ExternalUrlLauncher::Launch &launcherOverride()
{
    static ExternalUrlLauncher::Launch launch;
    return launch;
}

ProtocolAgreementHrefResolver &agreementResolver()
{
    static ProtocolAgreementHrefResolver resolver;
    return resolver;
}

bool isContentScheme(const QString &scheme)
{
    return scheme == u"http"_s || scheme == u"https"_s || scheme == u"mailto"_s;
}

QCoro::Task<> openDetached(QString href)
{
    const std::optional<QString> url = href;
    co_await openExternalUrl(url, ExternalUrlOrigin::content);
}

} // namespace

bool ExternalUrlLauncher::launch(const QUrl &url)
{
    if (const Launch &launch = launcherOverride())
        return launch(url);
    return QDesktopServices::openUrl(url);
}

void ExternalUrlLauncher::setForTesting(Launch launch)
{
    launcherOverride() = std::move(launch);
}

QCoro::Task<bool> openExternalUrl(std::optional<QString> url, ExternalUrlOrigin origin)
{
    const QString trimmed = url.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        co_return false;
    const QUrl parsed(trimmed, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        co_return false;
    const QString scheme = parsed.scheme().toLower();
    if (origin == ExternalUrlOrigin::content && !isContentScheme(scheme)) {
        // The scheme only: the rest of a link may carry tokens.
        Log::warning(u"openExternalUrl", u"refused a content link with scheme "_s + scheme);
        co_return false;
    }
    co_return ExternalUrlLauncher::launch(parsed);
}

void setProtocolAgreementHrefResolver(ProtocolAgreementHrefResolver resolver)
{
    agreementResolver() = std::move(resolver);
}

void handleProtocolMarkdownLinkTap(const QWidget *context, const QString &href)
{
    const ProtocolAgreementHrefResolver &resolve = agreementResolver();
    QString resolved = resolve ? resolve(context, href) : href;
    openDetached(std::move(resolved));
}

} // namespace nolk
