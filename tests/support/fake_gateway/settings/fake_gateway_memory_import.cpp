/*
 * Simulates importing memories as jobs that a client starts, polls and confirms. The process route
 * organises the request's source into items at once and keeps them in a job under a new session
 * id; answer then holds the result back for a set number of replies. The confirm route looks the
 * chosen items up in that same job and puts them in front of the shared memories, where a later
 * paste finds them as duplicates. Request bodies and polled session ids are recorded before any
 * refusal, so refused calls are seen too.
 */
#include "tests/support/fake_gateway/settings/fake_gateway_memory_import.h"

#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/settings/fake_gateway_user_memory.h"

#include <QtCore/QJsonArray>
#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

QJsonObject fakeImportItem(const QString &id, const QString &filter, const QString &title, const QString &description,
                           const QString &field, bool sensitive, const QString &dimension)
{
    // "dimension" is the fake's own: where a confirmed item is listed.
    QJsonObject item {{u"id"_s, id},       {u"dimension"_s, dimension},     {u"filter"_s, filter},
                      {u"title"_s, title}, {u"description"_s, description}, {u"sensitive"_s, sensitive}};
    // The key is left out, not sent empty, when there is no field name.
    if (!field.isEmpty())
        item.insert(u"memoryFieldName"_s, field);
    return item;
}

bool fakeImportLooksSensitive(const QString &line)
{
    // Built once, on the first call. A match anywhere in the line counts, and the digit rule needs
    // seven in a row: 1234567 matches, 123-4567 does not.
    static const QRegularExpression pattern(u"password|密码|身份证|id card|\\d{7,}"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(line).hasMatch();
}

} // namespace

// The memories may be null: no pasted line then counts as a duplicate, and confirm imports
// nothing.
std::shared_ptr<FakeMemoryImport> FakeMemoryImport::install(FakeGateway &gateway,
                                                            std::shared_ptr<FakeUserMemories> memories)
{
    std::shared_ptr<FakeMemoryImport> self(new FakeMemoryImport);
    self->m_memories = std::move(memories);
    route(gateway, self);
    return self;
}

QList<QJsonObject> FakeMemoryImport::organise(const QString &sessionId, const QJsonObject &body) const
{
    const QString source = body.value(u"source"_s).toString();
    QList<QJsonObject> items;
    const auto id = [&](qsizetype n) -> QString { return sessionId + u"-"_s + QString::number(n + 1); };
    if (source == u"paste"_s) {
        QStringList held;
        if (m_memories) {
            for (const QJsonObject &memory : m_memories->memories())
                held.append(memory.value(u"content"_s).toString().trimmed());
        }
        const QStringList lines = body.value(u"text"_s).toString().split(u'\n', Qt::SkipEmptyParts);
        for (const QString &raw : lines) {
            // Trimming also drops the carriage return of a Windows line ending, which would
            // otherwise keep the line from equalling a held one.
            const QString line = raw.trimmed();
            if (line.isEmpty())
                continue;
            // Numbered by items kept, not by raw lines, so blank lines leave no gap: session
            // import-1 gives import-1-1, then import-1-2.
            const qsizetype n = items.size();
            // The held test comes first, so a stored line that mentions a password is a duplicate,
            // not sensitive. Lines are not compared with each other: an unknown line pasted twice
            // gives two new items.
            if (held.contains(line))
                items.append(fakeImportItem(id(n), u"duplicate"_s, u"背景"_s, line, u"背景"_s, false, u"background"_s));
            else if (fakeImportLooksSensitive(line))
                items.append(fakeImportItem(id(n), u"sensitive"_s, QString(), line, u"背景"_s, true, u"background"_s));
            else
                items.append(fakeImportItem(id(n), u"new"_s, u"习惯"_s, line, u"习惯"_s, false, u"habit"_s));
        }
        return items;
    }
    // Taking the text of the first stored memory makes the duplicate item below a real one; the
    // fixed text serves when nothing is stored.
    const QString held = m_memories && !m_memories->memories().isEmpty()
        ? m_memories->memories().first().value(u"content"_s).toString()
        : u"在北京做产品经理"_s;
    const QString from = source == u"voice"_s ? u"语音"_s : body.value(u"fileName"_s).toString();
    items.append(fakeImportItem(id(0), u"new"_s, u"目标"_s,
                                u"今年想把日程协同推广到全部企业客户（来自 "_s + from + u"）"_s, u"目标"_s, false,
                                u"goal"_s));
    items.append(fakeImportItem(id(1), u"new"_s, u"Habits"_s, u"Reviews the day's agenda before nine every morning."_s,
                                u"Habits"_s, false, u"habit"_s));
    items.append(fakeImportItem(id(2), u"duplicate"_s, u"背景"_s, held, u"背景"_s, false, u"background"_s));
    items.append(fakeImportItem(id(3), u"sensitive"_s, QString(), u"身份证号 110101199001011234"_s, u"背景"_s, true,
                                u"background"_s));
    return items;
}

QJsonObject FakeMemoryImport::answer(const QString &sessionId)
{
    // This lookup would create an empty job for an unknown id, so callers insert the job or check
    // for it first.
    Job &job = m_jobs[sessionId];
    QJsonObject state {{u"sessionId"_s, sessionId}, {u"source"_s, job.source}};
    // With the default of 2, the process answer and the first status answer say PROCESSING and the
    // second status answer carries the result. With 0 the process answer has it already. The limit
    // is read on each call, so changing it affects running jobs too.
    if (job.answered++ < processingAnswers) {
        state.insert(u"status"_s, u"PROCESSING"_s);
        return state;
    }
    if (job.fails) {
        state.insert(u"status"_s, u"FAILED"_s);
        return state;
    }
    QJsonArray items;
    for (const QJsonObject &item : std::as_const(job.items))
        items.append(item);
    state.insert(u"status"_s, u"SUCCESS"_s);
    state.insert(u"items"_s, items);
    return state;
}

// The handlers keep the service alive as long as the gateway routes to them.
void FakeMemoryImport::route(FakeGateway &gateway, const std::shared_ptr<FakeMemoryImport> &self)
{
    gateway.route("POST", kPath + u"process"_s, [self](const RecordedRequest &request) {
        const QJsonObject body = request.json().object();
        self->processBodies.append(body);
        if (self->refuseProcess)
            return FakeResponse::envelope(QJsonObject {}, u"500"_s, u"refused"_s);
        const QString sessionId = u"import-"_s + QString::number(self->m_nextSession++);
        Job job;
        job.source = body.value(u"source"_s).toString();
        job.items = self->organise(sessionId, body);
        // The flag is copied into the job, so switching failJobs later does not change jobs
        // already started.
        job.fails = self->failJobs;
        // The job must be stored before answer is called, since answer finds it by session id.
        self->m_jobs.insert(sessionId, std::move(job));
        return FakeResponse::envelope(self->answer(sessionId));
    });
    gateway.route("GET", kPath + u"status"_s, [self](const RecordedRequest &request) {
        const QString sessionId = request.query.queryItemValue(u"sessionId"_s);
        self->statusSessions.append(sessionId);
        if (!self->m_jobs.contains(sessionId))
            return FakeResponse::envelope(QJsonObject {}, u"404"_s, u"no such job"_s);
        return FakeResponse::envelope(self->answer(sessionId));
    });
    gateway.route("POST", kPath + u"confirm"_s, [self](const RecordedRequest &request) {
        const QJsonObject body = request.json().object();
        self->confirmBodies.append(body);
        if (self->refuseConfirm)
            return FakeResponse::envelope(QJsonObject {}, u"500"_s, u"refused"_s);
        const QString sessionId = body.value(u"sessionId"_s).toString();
        QStringList chosen;
        for (const QJsonValue &id : body.value(u"selectedIds"_s).toArray())
            chosen.append(id.toString());
        int imported = 0;
        // An unknown session yields a default job without items, so the reply is a success with an
        // importedCount of 0. A job still processing can be confirmed as well, as its items exist
        // from the start.
        for (const QJsonObject &item : self->m_jobs.value(sessionId).items) {
            if (!chosen.contains(item.value(u"id"_s).toString()) || !self->m_memories)
                continue;
            const QString title = item.value(u"title"_s).toString();
            // Each item goes to the front, so choosing items 1 and 2 leaves 2 ahead of 1.
            // Sensitive items have an empty title and are labelled with their field name instead.
            self->m_memories->memories().prepend(QJsonObject {
                {u"itemId"_s, QString(u"m-"_s + item.value(u"id"_s).toString())},
                {u"dimension"_s, item.value(u"dimension"_s)},
                {u"dimensionLabel"_s, title.isEmpty() ? item.value(u"memoryFieldName"_s) : QJsonValue(title)},
                {u"content"_s, item.value(u"description"_s)},
                {u"source"_s, u"导入"_s}});
            ++imported;
        }
        return FakeResponse::envelope(QJsonObject {{u"sessionId"_s, sessionId}, {u"importedCount"_s, imported}});
    });
}

} // namespace nolk::test
