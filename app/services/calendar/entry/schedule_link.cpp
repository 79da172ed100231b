/*
 * Decides which links of a schedule may open and hands the permitted ones to the desktop's
 * handler. openScheduleLink parses the text, puts the URL to scheduleLinkAllowed and only then
 * calls openExternalUrl, so a refused scheme never reaches the handler. The test is a closed list:
 * a scheme that is not named here is refused.
 */
#include "app/services/calendar/entry/schedule_link.h"

#include "app/utils/open_external_url.h"
#include "runtime/log/log.h"

#include <QtCore/QUrl>

#include <array>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kScheduleLinkTag = u"ScheduleLink";

constexpr std::array<QStringView, 8> kMeetingAppSchemes {u"zoommtg", u"zoomus", u"msteams",  u"feishu",
                                                         u"lark",    u"wemeet", u"dingtalk", u"webex"};

} // namespace

bool scheduleLinkAllowed(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // A web link must also name a host, so "https:" with nothing behind it is refused.
    if (scheme == u"http"_s || scheme == u"https"_s)
        return !url.host().isEmpty();
    if (scheme == u"mailto"_s)
        return true;
    for (const QStringView app : kMeetingAppSchemes) {
        if (scheme == app)
            return true;
    }
    return false;
}

QCoro::Task<ScheduleLinkOpen> openScheduleLink(QString link)
{
    const QUrl url = parseExternalUrl(link);
    // Text that yields no scheme never gets as far as the list: blank text is a failure, anything
    // else a refusal.
    if (!url.isValid() || url.scheme().isEmpty())
        co_return link.trimmed().isEmpty() ? ScheduleLinkOpen::failed : ScheduleLinkOpen::refused;
    if (!scheduleLinkAllowed(url)) {
        // The scheme only: the rest of a link may carry tokens.
        Log::warning(kScheduleLinkTag, u"refused a schedule link with scheme "_s + url.scheme().toLower());
        co_return ScheduleLinkOpen::refused;
    }
    const QString scheme = url.scheme().toLower();
    const bool web = scheme == u"http"_s || scheme == u"https"_s || scheme == u"mailto"_s;
    // A meeting app's link passed the list above; the web's go through the content rules.
    QCoro::Task<bool> opening = openExternalUrl(link, web ? ExternalUrlOrigin::content : ExternalUrlOrigin::userTyped);
    co_return co_await std::move(opening) ? ScheduleLinkOpen::opened : ScheduleLinkOpen::failed;
}

} // namespace nolk
