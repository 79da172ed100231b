/*
 * Reports the outcome of user actions to the analytics service without making the caller wait. A
 * success is passed on as it is, while a failure first has its error text redacted, and that one
 * reason goes both to the log and into the event.
 */
#include "app/services/analytics/business_analytics.h"

#include "app/services/analytics/desktop_analytics_service.h"
#include "runtime/log/log.h"

#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kBusinessAnalyticsTag = u"Analytics";

// Callers drop the task, and a QCoro coroutine runs on without it; the arguments are values so
// that they live in its frame.
QCoro::Task<> sendDetached(QString event, QVariantMap properties)
{
    co_await DesktopAnalyticsService::instance().track(event, properties);
}

const QRegularExpression &urlPattern()
{
    static const QRegularExpression pattern(u"https?://\\S+"_s);
    return pattern;
}

// The patterns allow a prefix before these names, so access_token matches as well.
constexpr auto kCredentialNames = u"token|authorization|cookie|password|passwd|secret|api[-_]?key";

// "token": "…" in a JSON text, the value quoted or bare.
const QRegularExpression &jsonCredentialPattern()
{
    static const QRegularExpression pattern(u"\"[A-Za-z0-9_-]*(?:"_s + QStringView(kCredentialNames)
                                                + u")\"\\s*:\\s*(?:\"(?:[^\"\\\\]|\\\\.)*\"|[^\\s,}]+)"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// A scheme word followed by something token-like; "basic plan" stays.
const QRegularExpression &authSchemePattern()
{
    static const QRegularExpression pattern(u"\\b(?:bearer|basic)\\s+[A-Za-z0-9._~+/-]{8,}=*"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &assignmentPattern()
{
    static const QRegularExpression pattern(u"[A-Za-z0-9_-]*(?:"_s + QStringView(kCredentialNames)
                                                + u")\\s*[:=]\\s*\\S+"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

QString BusinessAnalytics::redactFailureReason(const std::optional<QString> &error)
{
    if (!error)
        return u"unknown"_s;
    QString reason = *error;
    reason.replace(urlPattern(), u"[url]"_s);
    reason.replace(jsonCredentialPattern(), u"[credential]"_s);
    // Has to run before the assignment pattern, which takes a single run of non-spaces as the
    // value. "Authorization: Bearer abcdefgh12" becomes "Authorization: [credential]" here and
    // "[credential]" in the next step; the other way round, "abcdefgh12" would be left over.
    reason.replace(authSchemePattern(), u"[credential]"_s);
    reason.replace(assignmentPattern(), u"[credential]"_s);
    reason = reason.trimmed();
    if (reason.isEmpty())
        return u"unknown"_s;
    // Cut last, so that the limit cannot split a credential into a piece that no pattern matches.
    return reason.left(kMaxReasonLength);
}

void BusinessAnalytics::success(const QString &event, const QVariantMap &properties)
{
    sendDetached(event, properties);
}

void BusinessAnalytics::failure(const QString &event, const std::optional<QString> &error,
                                const QVariantMap &properties)
{
    const QString reason = redactFailureReason(error);
    Log::info(kBusinessAnalyticsTag, event + u" failed: "_s + reason);
    QVariantMap withReason = properties;
    // Replaces a failure_reason that the caller may have put in.
    withReason.insert(u"failure_reason"_s, reason);
    sendDetached(event + u"_failed"_s, withReason);
}

} // namespace nolk
