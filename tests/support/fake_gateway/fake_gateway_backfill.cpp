/*
 * Plays the backfill endpoint on the fake gateway. A post first meets the scripted refusals, then
 * the checks for a meeting id and well-formed gaps, and is marked accepted only after both. Every
 * path through the handler stores the post, so tests can look at refused posts as well as taken
 * ones. The counters a test sets are used up as posts arrive.
 */
#include "tests/support/fake_gateway/fake_gateway_backfill.h"

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QJsonObject>

using namespace Qt::StringLiterals;

namespace nolk::test {

std::shared_ptr<FakeBackfillService> FakeBackfillService::install(FakeGateway &gateway)
{
    std::shared_ptr<FakeBackfillService> service(new FakeBackfillService);
    // The handler shares ownership of the service, so it stays valid even when the test drops its
    // own pointer.
    gateway.route("POST", kPath.toString(), [service](const RecordedRequest &request) {
        const QJsonObject body = request.json().object();
        Post post {body.value(u"meetingId"_s).toString(), body.value(u"audioList"_s).toArray(), false};
        if (service->m_refuseRemaining != 0) {
            // A negative count is never lowered and refuses until the script changes. A count of 2
            // goes to 1, then 0, and the third post reaches the checks below. A malformed post
            // uses up a count too, because refusals come first.
            if (service->m_refuseRemaining > 0)
                --service->m_refuseRemaining;
            service->m_posts.append(post);
            if (service->m_refuseCode)
                return FakeResponse::envelope(QJsonValue::Null, *service->m_refuseCode, u"refused"_s);
            return FakeResponse::error(service->m_refuseStatus, u"refused"_s);
        }
        if (post.meetingId.isEmpty() || post.audioList.isEmpty()) {
            service->m_posts.append(post);
            return FakeResponse::envelope(QJsonValue::Null, u"PARAM_ERROR"_s, u"meetingId and audioList required"_s);
        }
        for (const QJsonValue &gap : std::as_const(post.audioList)) {
            const QJsonObject item = gap.toObject();
            if (!item.value(u"startTime"_s).isDouble() || !item.value(u"endTime"_s).isDouble()
                || !item.value(u"fileOSSURL"_s).toString().startsWith(u"https://"_s)) {
                service->m_posts.append(post);
                return FakeResponse::envelope(QJsonValue::Null, u"PARAM_ERROR"_s, u"bad gap"_s);
            }
        }
        post.accepted = true;
        service->m_posts.append(post);
        if (service->m_takeUnanswered > 0) {
            --service->m_takeUnanswered;
            // The post is already stored as accepted; only the envelope's body waits behind the
            // hold step.
            FakeResponse held = FakeResponse::envelope(QJsonValue::Null);
            held.streamed = true;
            held.steps = {StreamStep::hold(kHeldAnswer.toString()), StreamStep::write(held.body), StreamStep::end()};
            return held;
        }
        return FakeResponse::envelope(QJsonValue::Null);
    });
    return service;
}

void FakeBackfillService::refuseWithCode(const QString &resCode, int count)
{
    m_refuseCode = resCode;
    m_refuseStatus = 0;
    m_refuseRemaining = count;
}

void FakeBackfillService::refuseWithStatus(int status, int count)
{
    // The handler prefers a code to a status, so a code left from an earlier script would win.
    m_refuseCode.reset();
    m_refuseStatus = status;
    m_refuseRemaining = count;
}

void FakeBackfillService::acceptAll()
{
    m_refuseRemaining = 0;
}

QList<FakeBackfillService::Post> FakeBackfillService::acceptedPosts() const
{
    QList<Post> accepted;
    for (const Post &post : m_posts) {
        if (post.accepted)
            accepted.append(post);
    }
    return accepted;
}

QJsonArray FakeBackfillService::acceptedGaps(const QString &meetingId) const
{
    QJsonArray gaps;
    for (const Post &post : m_posts) {
        if (post.accepted && post.meetingId == meetingId) {
            for (const QJsonValue &gap : post.audioList)
                gaps.append(gap);
        }
    }
    return gaps;
}

} // namespace nolk::test
