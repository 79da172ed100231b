#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QObject;
class QUrl;

namespace nolk {

// The three hosted agreement documents; the name is the last path segment.
enum class ProtocolAgreementSlug { user, privacy, record };

QString protocolAgreementSlugName(ProtocolAgreementSlug slug);

// The share site of the current environment (production while developer
// tools are locked).
QString protocolAgreementShareHost();

// The UI tag ("zh-CN", "en-US", ...) of the locale at `context`: its "locale"
// property when it has one (a widget), else the engine's current locale.
QString protocolAgreementLangTag(const QObject *context);

// https://<share host>/share/agreement/<slug>?environment=oversea&lang=<tag>
QString buildProtocolAgreementUrl(const QObject *context, ProtocolAgreementSlug slug);

// Opens the document in the browser; the answer is the launcher's.
[[nodiscard]] QCoro::Task<bool> openProtocolAgreement(const QObject *context, ProtocolAgreementSlug slug);

// Ours when the host is the company's bare domain or any environment's share
// host, and the path is an agreement path (the current or the older one).
bool isNolkAgreementShareHost(const QString &host);
bool isNolkAgreementSharePath(const QString &path);
bool isNolkAgreementShareUri(const QUrl &uri);

// Moves an agreement link to the current share site, adding "environment"
// and "lang" when absent; any other link comes back unchanged.
QString resolveProtocolAgreementHref(const QObject *context, const std::optional<QString> &href);

// Moves agreement links to the current environment's share site
// (resolveProtocolAgreementHref) and opens the result without waiting.
void handleProtocolMarkdownLinkTap(const QObject *context, const QString &href);

} // namespace nolk
