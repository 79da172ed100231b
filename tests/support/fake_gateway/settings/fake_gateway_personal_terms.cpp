/*
 * Answers term recognition and the life of an extraction job from memory. Extract stores one job
 * per user, result polls it, and cancel, discard or save removes it. Save also records the terms
 * and passes them to addListed, which puts them in the list that the settings routes serve;
 * install registers both sets of routes on the same object.
 */
#include "tests/support/fake_gateway/settings/fake_gateway_personal_terms.h"

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

constexpr QStringView kFakeTermsBase = u"/pellax-meeting/v2/meeting/";
constexpr int kFakeTermMaxLength = 30;

QString fakeTermsPath(QStringView tail)
{
    return kFakeTermsBase + tail;
}

} // namespace

std::shared_ptr<FakePersonalTerms> FakePersonalTerms::install(FakeGateway &gateway)
{
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<FakePersonalTerms> self(new FakePersonalTerms);
    route(gateway, self);
    routeSettings(gateway, self);
    return self;
}

void FakePersonalTerms::route(FakeGateway &gateway, const std::shared_ptr<FakePersonalTerms> &self)
{
    // Capturing a shared_ptr in the handlers would keep the object alive as long as the gateway.
    // Each handler locks the weak pointer instead, which also holds the object until its answer is
    // built.
    const std::weak_ptr<FakePersonalTerms> weak = self;
    gateway.route("POST", fakeTermsPath(u"personal-terms/recognize"), [weak](const RecordedRequest &request) {
        if (!weak.lock())
            return FakeResponse::error(503);
        const QString text = request.json().object().value(u"termText"_s).toString();
        static const QRegularExpression separators(u"[,，、;；\\n]"_s);
        QJsonArray terms;
        // Pieces are trimmed before the checks, so "OKR, ;Nolk" gives OKR and Nolk and drops the
        // blank one. The length counts UTF-16 units: 30 is kept, 31 is left out.
        for (const QString &piece : text.split(separators)) {
            const QString term = piece.trimmed();
            if (!term.isEmpty() && term.size() <= kFakeTermMaxLength)
                terms.append(term);
        }
        return FakeResponse::envelope(terms);
    });
    gateway.route("POST", fakeTermsPath(u"asr-hotword-file/extract"), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakePersonalTerms> terms = weak.lock();
        if (!terms)
            return FakeResponse::error(503);
        const QJsonObject body = request.json().object();
        const QString user = body.value(u"userId"_s).toString();
        // Refused before anything is stored, so a job the user already has stays as it was.
        if (terms->m_next == FakeTermExtraction::noPoints)
            return FakeResponse::envelope(QJsonValue::Null, u"POINTS_NOT_ENOUGH"_s, u"积分不足"_s);
        // Only a job that stays running blocks a new one. A job set to finish or fail is replaced,
        // even if its result was never read.
        if (terms->m_jobs.contains(user) && terms->m_jobs.value(user).how == FakeTermExtraction::staysRunning)
            return FakeResponse::envelope(QJsonValue::Null, u"TASK_RUNNING"_s, u"an extraction is running"_s);
        // The outcome is copied into the job here, so a later setNextExtraction() affects only
        // jobs started after it. Task numbers are shared by all users, and a refused start uses
        // none.
        Job job {.taskId = u"term-task-"_s + QString::number(terms->m_nextTask++),
                 .fileName = body.value(u"fileName"_s).toString(),
                 .fileUrl = body.value(u"fileUrl"_s).toString(),
                 .how = terms->m_next};
        terms->m_jobs.insert(user, job);
        return FakeResponse::envelope(QJsonObject {{u"taskId"_s, job.taskId}});
    });
    gateway.route("GET", fakeTermsPath(u"asr-hotword-file/result"), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakePersonalTerms> terms = weak.lock();
        if (!terms)
            return FakeResponse::error(503);
        const auto found = terms->m_jobs.find(request.query.queryItemValue(u"userId"_s));
        if (found == terms->m_jobs.end())
            return FakeResponse::envelope(QJsonObject {{u"status"_s, u"0"_s}});
        // A reference, because the read count below must be kept in the stored job.
        Job &job = *found;
        QJsonObject state {{u"taskId"_s, job.taskId}, {u"fileName"_s, job.fileName}, {u"fileUrl"_s, job.fileUrl}};
        // The count is compared before it goes up. A finishing job therefore answers "1" at read
        // one and "2" from read two on; reading never removes it.
        const bool first = job.reads++ == 0;
        if (job.how == FakeTermExtraction::staysRunning || first) {
            state.insert(u"status"_s, u"1"_s);
        } else if (job.how == FakeTermExtraction::fails) {
            state.insert(u"status"_s, u"3"_s);
        } else {
            state.insert(u"status"_s, u"2"_s);
            state.insert(u"points"_s, kPointsUsed);
            // The items include a padded term, an empty one, a null and a repeat, so whoever reads
            // them meets all four cases.
            state.insert(u"items"_s,
                         QJsonArray {u"Nolk"_s, u" 声纹识别 "_s, u""_s, QJsonValue::Null, u"OKR"_s, u"季度经营分析"_s,
                                     u"Nolk"_s});
        }
        return FakeResponse::envelope(state);
    });
    gateway.route("POST", fakeTermsPath(u"asr-hotword-file/cancel"), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakePersonalTerms> terms = weak.lock();
        if (!terms)
            return FakeResponse::error(503);
        const QJsonObject body = request.json().object();
        const QString user = body.value(u"userId"_s).toString();
        // The task id must be that of the current job. After a new extraction replaced term-task-1
        // with term-task-2, cancelling term-task-1 is refused and the new job stays.
        if (!terms->m_jobs.contains(user) || terms->m_jobs.value(user).taskId != body.value(u"taskId"_s).toString())
            return FakeResponse::envelope(QJsonValue::Null, u"NOT_FOUND"_s, u"no such task"_s);
        terms->m_jobs.remove(user);
        return FakeResponse::envelope(true);
    });
    gateway.route("POST", fakeTermsPath(u"asr-hotword-file/discard"), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakePersonalTerms> terms = weak.lock();
        if (!terms)
            return FakeResponse::error(503);
        // Goes by user alone and succeeds even when there is no job.
        terms->m_jobs.remove(request.json().object().value(u"userId"_s).toString());
        return FakeResponse::envelope(QJsonValue::Null);
    });
    gateway.route("POST", fakeTermsPath(u"asr-hotword-file/save"), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakePersonalTerms> terms = weak.lock();
        if (!terms)
            return FakeResponse::error(503);
        const QJsonObject body = request.json().object();
        const QString user = body.value(u"userId"_s).toString();
        // Creates an empty list at the user's first save. The reference stays valid in the loop
        // because addListed changes m_settings, not m_saved.
        QStringList &saved = terms->m_saved[user];
        QJsonArray added;
        for (const QJsonValue &term : body.value(u"terms"_s).toArray()) {
            // Compared with the saved terms, not with the listed ones. A first save of Nolk twice
            // answers it once, though the demo list already holds it and addListed adds nothing.
            if (!saved.contains(term.toString())) {
                saved.append(term.toString());
                added.append(term);
                terms->addListed(user, term.toString());
            }
        }
        // Saving takes the finished extraction's result away.
        terms->m_jobs.remove(user);
        return FakeResponse::envelope(added);
    });
}

} // namespace nolk::test
