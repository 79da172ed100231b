/*
 * Builds links to the agreement pages, recognises such links in given text and opens them.
 * buildProtocolAgreementUrl() joins the share host, the slug and the language found at the
 * context; resolveProtocolAgreementHref() checks host and path of a given link and moves a match
 * to the same share host, with the same two query items. openProtocolAgreement() reports the
 * launcher's answer, while handleProtocolMarkdownLinkTap() drops it.
 */
#include "app/services/core/protocol_agreement.h"

#include "app/common/environment/app_constant.h"
#include "app/common/environment/app_environment.h"
#include "app/network/chain/accept_language.h"
#include "app/utils/open_external_url.h"

#include "runtime/deploy/deployment_settings.h"

#include <QtCore/QLocale>
#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtCore/QVariant>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr QStringView kAgreementEnvironmentValue = u"oversea";

// The country code stays unset for a locale without a territory, so no made-up region reaches the
// tag.
UiLocale protocolAgreementUiLocaleOf(const QLocale &locale)
{
    UiLocale ui;
    ui.languageCode = QLocale::languageToCode(locale.language());
    if (locale.territory() != QLocale::AnyTerritory)
        ui.countryCode = QLocale::territoryToCode(locale.territory());
    return ui;
}

// Takes href by value so that it lives in the coroutine's frame: the caller drops the task at
// once, and a reference could dangle after the first wait.
QCoro::Task<> openDetached(QString href)
{
    const std::optional<QString> url = href;
    co_await openExternalUrl(url, ExternalUrlOrigin::content);
}

} // namespace

QString protocolAgreementSlugName(ProtocolAgreementSlug slug)
{
    switch (slug) {
    case ProtocolAgreementSlug::user: return u"user"_s;
    case ProtocolAgreementSlug::privacy: return u"privacy"_s;
    case ProtocolAgreementSlug::record: return u"record"_s;
    }
    // Reached just for a value outside the enum, such as one cast from a number.
    return u"user"_s;
}

QString protocolAgreementShareHost()
{
    return AppConstant::getFrontendShareHost();
}

QString protocolAgreementLangTag(const QObject *context)
{
    QLocale locale;
    if (context) {
        const QVariant property = context->property("locale");
        if (property.canConvert<QLocale>())
            locale = property.value<QLocale>();
    }
    return AcceptLanguage::uiTagFromToolkitLocale(protocolAgreementUiLocaleOf(locale));
}

QString buildProtocolAgreementUrl(const QObject *context, ProtocolAgreementSlug slug)
{
    QUrl url;
    url.setScheme(u"https"_s);
    url.setHost(protocolAgreementShareHost());
    url.setPath(u"/share/agreement/"_s + protocolAgreementSlugName(slug));
    QUrlQuery query;
    query.addQueryItem(u"environment"_s, kAgreementEnvironmentValue.toString());
    query.addQueryItem(u"lang"_s, protocolAgreementLangTag(context));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

QCoro::Task<bool> openProtocolAgreement(const QObject *context, ProtocolAgreementSlug slug)
{
    // Built before the first await: the context may be gone afterwards.
    QString url = buildProtocolAgreementUrl(context, slug);
    co_return co_await openExternalUrl(std::move(url));
}

bool isNolkAgreementShareHost(const QString &host)
{
    const QString lower = host.toLower();
    // A relative link has no host; without this check it would match an environment whose share
    // host is empty.
    if (lower.isEmpty())
        return false;
    const QString company = DeploymentSettings::current().companyDomain().toLower();
    if (!company.isEmpty() && lower == company)
        return true;
    for (const AppEnvironment &environment : AppEnvironment::values()) {
        if (lower == environment.shareHost().toLower())
            return true;
    }
    return false;
}

bool isNolkAgreementSharePath(const QString &path)
{
    // The closing slash counts: /share/agreements/user does not match, nor does /share/agreement
    // alone.
    return path.startsWith(u"/share/agreement/"_s) || path.startsWith(u"/qora/agreement/"_s);
}

bool isNolkAgreementShareUri(const QUrl &uri)
{
    return isNolkAgreementShareHost(uri.host()) && isNolkAgreementSharePath(uri.path());
}

QString resolveProtocolAgreementHref(const QObject *context, const std::optional<QString> &href)
{
    if (!href)
        return QString();
    const QString trimmed = href->trimmed();
    if (trimmed.isEmpty())
        return *href;
    QUrl uri(trimmed, QUrl::StrictMode);
    // What does not match goes back as it came, blanks around it included, not in its trimmed
    // form.
    if (!uri.isValid() || !isNolkAgreementShareUri(uri))
        return *href;
    // An item already there keeps its value, even an empty one: a link with lang=en-US gains
    // environment and no second lang.
    QUrlQuery query(uri);
    if (!query.hasQueryItem(u"environment"_s))
        query.addQueryItem(u"environment"_s, kAgreementEnvironmentValue.toString());
    if (!query.hasQueryItem(u"lang"_s))
        query.addQueryItem(u"lang"_s, protocolAgreementLangTag(context));
    uri.setHost(protocolAgreementShareHost());
    uri.setQuery(query);
    return uri.toString(QUrl::FullyEncoded);
}

void handleProtocolMarkdownLinkTap(const QObject *context, const QString &href)
{
    openDetached(resolveProtocolAgreementHref(context, href));
}

} // namespace nolk
