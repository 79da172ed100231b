/*
 * Hands a share link to the clipboard or the mail program and reports one success or failure per
 * attempt to BusinessAnalytics, tagged with the channel used. The returned bool matches the
 * report, so a caller need not report again.
 */
#include "app/services/analytics/share_link_handoff.h"

#include "app/services/analytics/business_analytics.h"
#include "app/utils/open_external_url.h"

#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

using namespace Qt::StringLiterals;

namespace nolk {

bool copyPlainTextToClipboard(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text, QClipboard::Clipboard);
    return true;
}

bool copyShareLinkReported(const QString &event, const QString &link)
{
    const QVariantMap channel {{u"channel"_s, u"copy_link"_s}};
    if (copyPlainTextToClipboard(link)) {
        BusinessAnalytics::success(event, channel);
        return true;
    }
    BusinessAnalytics::failure(event, u"clipboard_unavailable"_s, channel);
    return false;
}

// Event and mail are taken by value because they are used after the wait for the handler check. A
// missing mailto handler and a failed launch report the same reason.
QCoro::Task<bool> openShareMailReported(QString event, QUrl mail)
{
    const QVariantMap channel {{u"channel"_s, u"email"_s}};
    QCoro::Task<bool> asking = ExternalUrlLauncher::hasHandler(u"mailto"_s);
    const bool handled = co_await std::move(asking);
    if (handled && ExternalUrlLauncher::launch(mail)) {
        BusinessAnalytics::success(event, channel);
        co_return true;
    }
    BusinessAnalytics::failure(event, u"mail_app_unavailable"_s, channel);
    co_return false;
}

} // namespace nolk
