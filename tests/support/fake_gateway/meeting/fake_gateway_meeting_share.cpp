/*
 * Serves share links and document exports of meetings from routes on the fake gateway. An export
 * takes two requests: the export route answers a file name and a download address on the same
 * gateway, and a second route at that address serves the text. The share and export handlers reach
 * the service through a weak pointer, so its settings apply to requests that come later, and once
 * the last owner lets go they answer 503.
 */
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_share.h"

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Some 110 kB for a transcript: 24 fixed bytes a line plus the digits of its number.
constexpr int kExportBodyLines = 4000;

} // namespace

QString FakeMeetingShareService::exportPath(const QString &meetingId, const QString &part)
{
    // The prefix ends with a slash, so meeting "m1" and part "minutes" give
    // "/pellax-meeting/v2/meeting/m1/minutes/export".
    return kMeetingPrefix + meetingId + u'/' + part + u"/export"_s;
}

QByteArray FakeMeetingShareService::exportBody(const QString &meetingId, const QString &part, const QString &format)
{
    QByteArray body = "Nolk demo export\nmeeting: " + meetingId.toUtf8() + "\npart: " + part.toUtf8()
        + "\nformat: " + format.toUtf8() + "\n\n";
    // The text depends on nothing but the three arguments, so a test can call this again and
    // compare it with the bytes it downloaded.
    for (int i = 1; i <= kExportBodyLines; ++i)
        body += "line " + QByteArray::number(i) + " of the " + part.toUtf8() + "\n";
    return body;
}

std::shared_ptr<FakeMeetingShareService> FakeMeetingShareService::install(FakeGateway &gateway,
                                                                          const QStringList &meetingIds)
{
    std::shared_ptr<FakeMeetingShareService> service(new FakeMeetingShareService);
    // The handlers must not own the service: its lifetime is that of the pointer returned here,
    // which the caller has to keep.
    const std::weak_ptr<FakeMeetingShareService> weak = service;
    gateway.route("POST", kSharePath.toString(), [weak, &gateway](const RecordedRequest &request) {
        const std::shared_ptr<FakeMeetingShareService> self = weak.lock();
        if (!self)
            return FakeResponse::error(503);
        // Counted before the refusal, so shareCount() includes refused shares and a success after
        // one refusal gets "sh-2".
        ++self->m_shares;
        if (self->m_refusingShares)
            return FakeResponse::envelope(QJsonValue::Null, u"500"_s, u"share refused"_s);
        const QJsonObject body = request.json().object();
        QStringList modules;
        for (const QJsonValue &module : body.value(u"modules"_s).toArray())
            modules.append(module.toString().toLower());
        const QString shareId = u"sh-"_s + QString::number(self->m_shares);
        const QString url = gateway.url(u"/s/"_s + shareId + u"?m="_s + modules.join(u',')).toString();
        return FakeResponse::envelope(
            QJsonObject {{u"shareUrl"_s, url}, {u"shareId"_s, shareId}, {u"recentRecipientEmails"_s, QJsonArray {}}});
    });
    for (const QString &meetingId : meetingIds) {
        for (const QString &part : {u"transcript"_s, u"minutes"_s}) {
            gateway.route(
                "GET", exportPath(meetingId, part), [weak, &gateway, meetingId, part](const RecordedRequest &request) {
                    const std::shared_ptr<FakeMeetingShareService> self = weak.lock();
                    if (!self)
                        return FakeResponse::error(503);
                    if (self->m_refusingExports)
                        return FakeResponse::envelope(QJsonValue::Null, u"500"_s, u"export refused"_s)
                            .withDelay(self->m_exportDelay);
                    const QString format = request.query.queryItemValue(u"format"_s);
                    // Minutes of "m1" as markdown are named "m1-minutes.md"; another format is its
                    // own extension.
                    const QString extension = format == u"markdown"_s ? u"md"_s : format;
                    const QString fileName = self->m_fileName.value_or(
                        meetingId + (part == u"transcript"_s ? u"-transcript."_s : u"-minutes."_s) + extension);
                    // The format travels in the address because the download handler reads it from
                    // its own query.
                    const QUrl download = gateway.url(kExportObjectPrefix + meetingId + u'/' + part + u"?format="_s
                                                      + format + u"&X-Signature=demo"_s);
                    return FakeResponse::envelope(
                               QJsonObject {{u"fileName"_s, fileName}, {u"downloadUrl"_s, download.toString()}})
                        .withDelay(self->m_exportDelay);
                });
            // Captures no service, so refusals and the delay do not touch the download.
            gateway.route("GET", kExportObjectPrefix + meetingId + u'/' + part,
                          [meetingId, part](const RecordedRequest &request) {
                              return FakeResponse::raw(
                                  exportBody(meetingId, part, request.query.queryItemValue(u"format"_s)),
                                  "application/octet-stream");
                          });
        }
    }
    return service;
}

} // namespace nolk::test
