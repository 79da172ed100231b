/*
 * Answers the demo's term extraction, identity changes, meeting details and translations.
 * Extraction, a meeting in processing and a rewritten insight move forward by counted reads and
 * not by the clock, so a client has to ask again to see progress. The rows stay in
 * FakeMeetingService, while the handlers share the term service, read counts and identities
 * through captured shared pointers. The meetings must be in the service before
 * addMeetingDetailDemoRoutes runs, because it registers one detail route for each row it finds.
 */
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_detail.h"

#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_interpret.h"

#include <QtCore/QJsonDocument>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The read that completes a meeting: reads 1 and 2 still show it in processing, read 3 shows it
// completed.
constexpr int kReadsWhileProducing = 3;
// A person sees the translation arrive line by line.
constexpr std::chrono::milliseconds kTranslationLinePause {60};

QJsonObject fakeDetailBody(const RecordedRequest &request)
{
    return request.json().object();
}

// An identity the user gave a meeting: the insight is written again for a few reads, then names it.
struct FakeDemoIdentity {
    // Shown as the role exactly as the request gave it.
    QString description;
    // Each detail read takes one off while any are left, so the third read is the first to name
    // the role.
    int readsLeft = 2;
};

// Changes both arguments, so it may run only once per answer. During the waiting reads any earlier
// judgement stays in the insight and only the status shows the rewriting; afterwards the status is
// left as the detail brought it.
void applyFakeDemoIdentity(QJsonObject &detail, FakeDemoIdentity &identity)
{
    QJsonObject insight = detail.value(u"aiInsight"_s).toObject();
    insight.insert(u"identityJudgmentEdited"_s, true);
    if (identity.readsLeft > 0) {
        --identity.readsLeft;
        insight.insert(u"status"_s, u"Transcribing"_s);
    } else {
        insight.insert(u"identityJudgment"_s,
                       QJsonObject {{u"role"_s, identity.description},
                                    {u"stance"_s, u"Insights written again from the role you gave"_s}});
    }
    detail.insert(u"aiInsight"_s, insight);
}

// Terms are refused with the code E400, where the meeting routes use 500.
FakeResponse fakeHotwordRefusal(const QString &message)
{
    return FakeResponse::envelope(QJsonValue::Null, u"E400"_s, message);
}

} // namespace

std::shared_ptr<FakeMeetingHotwordService> FakeMeetingHotwordService::install(FakeGateway &gateway)
{
    auto service = std::shared_ptr<FakeMeetingHotwordService>(new FakeMeetingHotwordService);
    const std::weak_ptr<FakeMeetingHotwordService> weak = service;
    // This handler holds the service strongly and so keeps it alive along with the route; the
    // handlers below hold it weakly and add no ownership.
    gateway.route("POST", kExtractPath.toString(), [service](const RecordedRequest &request) {
        const QString meetingId = fakeDetailBody(request).value(u"meetingId"_s).toString();
        if (meetingId.isEmpty())
            return fakeHotwordRefusal(u"缺少会议"_s);
        // Starting again overwrites an earlier run, including its terms and the choices confirmed
        // in them.
        service->m_runs[meetingId] = Run {1, 0, {}};
        return FakeResponse::envelope(QJsonObject {{u"taskId"_s, QString(u"hw-"_s + meetingId)}});
    });
    gateway.route("GET", kItemsPath.toString(), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakeMeetingHotwordService> self = weak.lock();
        if (!self)
            return FakeResponse::error(503);
        const QString meetingId = request.query.queryItemValue(u"meetingId"_s, QUrl::FullyDecoded);
        // The lookup adds a default run when the meeting has none, so reading the items alone
        // already leaves an entry.
        Run &run = self->m_runs[meetingId];
        // A read moves the status by one step at most. With a limit of n, read n + 1 turns 1 into
        // 2 and delivers the terms, and the read after it turns 2 into 3 with the same terms.
        if (run.status == 1 && ++run.reads > kReadsWhileExtracting) {
            run.status = 2;
            // Ids start at 9001 and the sort order at 1 for every run, so an id is unique only
            // within its meeting. Without proposals the run still reaches 2, with no terms.
            qint64 id = 9000;
            int order = 0;
            for (const QJsonValue &proposal : self->m_proposals.value(meetingId)) {
                QJsonObject term = proposal.toObject();
                term.insert(u"id"_s, ++id);
                term.insert(u"sortOrder"_s, ++order);
                run.terms.append(term);
            }
        } else if (run.status == 2) {
            run.status = 3;
        }
        // The points are 10 for any number of terms and 0 for none.
        return FakeResponse::envelope(QJsonObject {{u"terms"_s, run.status >= 2 ? run.terms : QJsonArray()},
                                                   {u"consumedPoints"_s, run.terms.isEmpty() ? 0 : 10},
                                                   {u"hotwordExtractStatus"_s, run.status}});
    });
    gateway.route("POST", kConfirmPath.toString(), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakeMeetingHotwordService> self = weak.lock();
        const QJsonObject body = fakeDetailBody(request);
        if (!self || !self->m_runs.contains(body.value(u"meetingId"_s).toString()))
            return fakeHotwordRefusal(u"没有可确认的术语"_s);
        // A reference into the stored run, so a confirmed choice shows up in later reads of the
        // items.
        QJsonArray &terms = self->m_runs[body.value(u"meetingId"_s).toString()].terms;
        for (qsizetype i = 0; i < terms.size(); ++i) {
            QJsonObject term = terms.at(i).toObject();
            if (term.value(u"id"_s).toInteger() != body.value(u"id"_s).toInteger())
                continue;
            term.insert(u"selectedTerm"_s, body.value(u"selectedTerm"_s));
            terms.replace(i, term);
            return FakeResponse::envelope(QJsonValue::Null);
        }
        return fakeHotwordRefusal(u"术语不存在"_s);
    });
    // Answers the same whether or not there was a run, so cancelling twice is no error.
    gateway.route("POST", kCancelPath.toString(), [weak](const RecordedRequest &request) {
        if (const std::shared_ptr<FakeMeetingHotwordService> self = weak.lock())
            self->m_runs.remove(fakeDetailBody(request).value(u"meetingId"_s).toString());
        return FakeResponse::envelope(QJsonValue::Null);
    });
    return service;
}

// A run takes its copy of the proposals when it reaches status 2, so a later change here does not
// touch terms already delivered.
void FakeMeetingHotwordService::setProposals(const QString &meetingId, QJsonArray terms)
{
    m_proposals.insert(meetingId, std::move(terms));
}

// An unknown meeting gives the status of a default run. Unlike the items route, asking here adds
// no entry and counts no read, so a detail answer does not push the extraction on.
int FakeMeetingHotwordService::status(const QString &meetingId) const
{
    return m_runs.value(meetingId).status;
}

void addMeetingDetailDemoRoutes(FakeGateway &gateway, std::shared_ptr<FakeMeetingService> meetings)
{
    const std::shared_ptr<FakeMeetingHotwordService> hotwords = FakeMeetingHotwordService::install(gateway);
    // Held by shared pointers because the handlers use them long after this function has returned;
    // both are keyed by meeting id.
    auto reads = std::make_shared<QHash<QString, int>>();
    auto identities = std::make_shared<QHash<QString, FakeDemoIdentity>>();
    gateway.route(
        "POST", u"/pellax-meeting/v1/meeting/identity-judgment/update"_s, [identities](const RecordedRequest &request) {
            const QJsonObject body = fakeDetailBody(request);
            // Sending an identity again replaces the earlier one and starts over with two waiting
            // reads.
            identities->insert(body.value(u"meetingId"_s).toString(), {body.value(u"description"_s).toString(), 2});
            return FakeResponse::envelope(QJsonValue::Null);
        });
    // An edit or a ticked task starts from the demo's own minutes and stays on the row.
    meetings->setSummarySeed(
        [](const QJsonObject &row) { return fakeDemoMeetingDetail(row).value(u"detailedSummary"_s).toObject(); });
    // Covers only the meetings present now. A recording saved later under another id is answered
    // by the service's own prefix route, without the read counting below.
    for (const QJsonValue &item : meetings->items()) {
        const QString meetingId = item.toObject().value(u"meetingId"_s).toString();
        hotwords->setProposals(meetingId, fakeDemoHotwordProposals(meetingId));
        // An exact route goes before the list's own answer for any id.
        gateway.route("GET", FakeMeetingService::kDetailPrefix + meetingId,
                      [meetings, hotwords, reads, identities, meetingId](const RecordedRequest &) {
                          // Read anew on every request, so a changed title shows at once and a
                          // deleted meeting gives a null answer.
                          QJsonObject row = meetings->meeting(meetingId);
                          if (row.isEmpty())
                              return FakeResponse::envelope(QJsonValue::Null);
                          const QString status = row.value(u"status"_s).toString();
                          // The spelling has to match exactly. Only reads of a meeting in one of
                          // these states are counted, because the condition below stops before the
                          // increment for the others.
                          const bool producing = status == u"Uploading"_s || status == u"Transcribing"_s
                              || status == u"Analyzing"_s || status == u"Backfilling"_s;
                          // A meeting still being produced finishes after a few reads.
                          if (producing && ++(*reads)[meetingId] >= kReadsWhileProducing) {
                              // The count is not reset afterwards, so a meeting whose pipeline is
                              // retried later completes on its next read.
                              row.insert(u"status"_s, u"Completed"_s);
                              row.insert(u"summaryStatus"_s, 1);
                              // The row is a copy, so it is written back to the service; otherwise
                              // the list would go on showing the meeting in processing.
                              QJsonArray items = meetings->items();
                              for (qsizetype i = 0; i < items.size(); ++i) {
                                  if (items.at(i).toObject().value(u"meetingId"_s).toString() == meetingId)
                                      items.replace(i, row);
                              }
                              meetings->setItems(items);
                          }
                          // Built after the possible completion, so the read that completes the
                          // meeting already shows its finished detail.
                          QJsonObject detail = fakeDemoMeetingDetail(row);
                          detail.insert(u"hotwordExtractStatus"_s, hotwords->status(meetingId));
                          if (identities->contains(meetingId))
                              applyFakeDemoIdentity(detail, (*identities)[meetingId]);
                          // The filter comes last and so receives the term status and the identity
                          // too.
                          return FakeResponse::envelope(meetings->filterDetail(meetingId, detail));
                      });
    }
}

void addMeetingDetailDemoTranslationRoutes(FakeGateway &gateway)
{
    gateway.route("POST", FakeMeetingInterpretService::kTranslatePath.toString(), [](const RecordedRequest &request) {
        const QJsonObject body = request.json().object();
        const QString meetingId = body.value(u"meetingId"_s).toString();
        const QString target = body.value(u"targetLanguage"_s).toString();
        // The whole answer is laid out before it is returned: a pause and a message for each
        // segment, then the closing frame and the end. Ten segments make 22 steps.
        std::vector<StreamStep> steps;
        for (const QString &segmentId : fakeDemoSegmentIds(meetingId)) {
            steps.push_back(StreamStep::pause(kTranslationLinePause));
            steps.push_back(StreamStep::write(FakeMeetingInterpretService::frame(
                u"message"_s,
                QJsonObject {{u"segmentId"_s, segmentId},
                             {u"targetLanguage"_s, target},
                             {u"translatedText"_s, fakeDemoSegmentTranslation(segmentId, target)},
                             {u"end"_s, false}})));
        }
        // The closing frame has no segment; end set to true tells it from the lines before it.
        steps.push_back(StreamStep::write(FakeMeetingInterpretService::frame(
            u"message"_s, QJsonObject {{u"targetLanguage"_s, target}, {u"end"_s, true}})));
        steps.push_back(StreamStep::end());
        return FakeResponse::eventStream(std::move(steps));
    });
    gateway.route(
        "POST", FakeMeetingInterpretService::kTranslateStatusPath.toString(), [](const RecordedRequest &request) {
            const QJsonObject body = request.json().object();
            const QString meetingId = body.value(u"meetingId"_s).toString();
            const QString target = body.value(u"targetLanguage"_s).toString();
            // Only the language the demo meeting was translated into is ready.
            if (target != fakeDemoTranslationTarget(meetingId))
                return FakeResponse::envelope(QJsonObject {{u"complete"_s, false}, {u"segments"_s, QJsonArray()}});
            // Made with the same helpers as the stream, so a finished translation has the same
            // segment ids in the same order.
            QJsonArray segments;
            for (const QString &segmentId : fakeDemoSegmentIds(meetingId))
                segments.append(QJsonObject {{u"segmentId"_s, segmentId},
                                             {u"translatedText"_s, fakeDemoSegmentTranslation(segmentId, target)}});
            return FakeResponse::envelope(QJsonObject {{u"complete"_s, true}, {u"segments"_s, segments}});
        });
}

} // namespace nolk::test
