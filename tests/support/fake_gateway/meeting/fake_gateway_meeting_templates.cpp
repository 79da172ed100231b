/*
 * Answers the template catalogue, note submissions and note edits, and feeds the resulting notes
 * into the meeting details through a filter on the meeting service. A submission stores one note
 * per meeting with two countdowns; time then passes only by detail reads, each of which moves the
 * note one step towards its end. Edits are stored apart from the notes and laid over the detail
 * last. The routes and the filter hold the service weakly, so it works only while someone keeps
 * the pointer install() returns.
 */
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_templates.h"

#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting.h"

#include <QtCore/QJsonDocument>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

FakeResponse fakeTemplateRefusal(const QString &message)
{
    return FakeResponse::envelope(QJsonValue::Null, u"500"_s, message);
}

// Gives numeric and text ids one key: 101 and " 101 " both become "101". A missing or null id
// becomes empty, which the submission handler refuses.
QString idText(const QJsonValue &value)
{
    return value.isDouble() ? QString::number(value.toInteger()) : value.toString().trimmed();
}

// A note of the template's outline with what the meeting did not fill left empty.
QString outlineNote(const QString &name)
{
    return u"# "_s + name + u"\n\n## 概要\n\n- 会议主题：首页改版进度同步\n- 参会人：产品、设计、研发\n- 记录人："_s
        + u"\n\n## 结论\n\n1. 首页设计周三定稿\n2. 灰度发布安排在下周二\n\n## 待跟进\n\n-\n  - 延迟问题指定负责人\n- "_s;
}

} // namespace

// `meetings` must not be null, since the detail filter is set on it unconditionally. The filter is
// what makes submitted notes visible; the routes alone only store them.
std::shared_ptr<FakeMeetingTemplateService>
FakeMeetingTemplateService::install(FakeGateway &gateway, const std::shared_ptr<FakeMeetingService> &meetings,
                                    QJsonArray catalog)
{
    std::shared_ptr<FakeMeetingTemplateService> service(new FakeMeetingTemplateService);
    service->m_catalog = std::move(catalog);
    const std::weak_ptr<FakeMeetingTemplateService> weak = service;
    gateway.route("GET", kTemplatesPath.toString(), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakeMeetingTemplateService> self = weak.lock();
        if (!self)
            return FakeResponse::error(503);
        if (self->m_catalogRefusal)
            return fakeTemplateRefusal(*self->m_catalogRefusal);
        return FakeResponse::envelope(self->catalogFor(request.query.queryItemValue(u"meetingId"_s)));
    });
    gateway.route("POST", kTasksPath.toString(), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakeMeetingTemplateService> self = weak.lock();
        if (!self)
            return FakeResponse::error(503);
        if (self->m_submitRefusal)
            return fakeTemplateRefusal(*self->m_submitRefusal);
        const QJsonObject body = request.json().object();
        const QString meetingId = body.value(u"meetingId"_s).toString().trimmed();
        // Kept as the JSON value it arrived as, so the answers return the id in the client's own
        // type; the text key is for lookups.
        const QJsonValue templateId = body.value(u"templateId"_s);
        const QString templateKey = idText(templateId);
        if (meetingId.isEmpty() || templateKey.isEmpty())
            return fakeTemplateRefusal(u"meetingId and templateId are required"_s);
        // The backend's answer for a switch back to the default minutes.
        if (templateKey == u"default"_s) {
            // An entry without a note is not the same as no entry: it makes applyTo() empty the
            // detail's "templateNotes", while a meeting without an entry keeps what it had.
            self->m_notes.insert(meetingId, std::nullopt);
            return FakeResponse::envelope(QJsonObject {{u"noteId"_s, -1}});
        }
        Note note;
        // Ids run 900, 901 and so on over all meetings. The stored status is already "PROCESSING"
        // although the submission itself is answered with "PENDING".
        note.json = QJsonObject {{u"noteId"_s, self->m_nextNoteId++},
                                 {u"templateId"_s, templateId},
                                 {u"templateName"_s, self->templateName(templateKey)},
                                 {u"status"_s, u"PROCESSING"_s}};
        // The read counts, the no-match choice and the markdown are copied now, so changing them
        // on the service later affects only notes submitted after that.
        note.unseen = self->m_unseenReads;
        note.generating = self->m_generatingReads;
        note.noMatch = self->m_noMatch.contains(templateKey);
        note.markdown = self->m_markdown.value(templateKey, outlineNote(self->templateName(templateKey)));
        // Replaces the meeting's earlier note, even one still being generated.
        self->m_notes.insert(meetingId, note);
        // Marked at submission, so the catalogue shows the template as generated before the note
        // is done, and also when it ends as "NO_MATCH".
        self->m_generated[meetingId].insert(templateKey);
        return FakeResponse::envelope(QJsonObject {
            {u"noteId"_s, note.json.value(u"noteId"_s)}, {u"status"_s, u"PENDING"_s}, {u"templateId"_s, templateId}});
    });
    gateway.route("POST", kEditPath.toString(), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakeMeetingTemplateService> self = weak.lock();
        if (!self)
            return FakeResponse::error(503);
        if (self->m_editRefusal)
            return fakeTemplateRefusal(*self->m_editRefusal);
        const QJsonObject body = request.json().object();
        const QString meetingId = body.value(u"meetingId"_s).toString().trimmed();
        // An id sent as text reads as 0 and is refused, as is the -1 that a switch to the default
        // minutes answers.
        const qint64 noteId = body.value(u"noteId"_s).toInteger();
        if (meetingId.isEmpty() || noteId <= 0)
            return fakeTemplateRefusal(u"no such note"_s);
        // Stored without looking the note up, so a note that came with the detail itself can be
        // edited too. A later edit of the same id replaces the earlier one.
        self->m_edits[meetingId].insert(noteId, body.value(u"markdownContent"_s).toString());
        return FakeResponse::envelope(QJsonValue::Null);
    });
    // Without the service the detail passes through unchanged.
    meetings->setDetailFilter([weak](const QString &meetingId, QJsonObject detail) {
        const std::shared_ptr<FakeMeetingTemplateService> self = weak.lock();
        return self ? self->applyTo(meetingId, std::move(detail)) : detail;
    });
    return service;
}

QJsonArray FakeMeetingTemplateService::catalogFor(const QString &meetingId) const
{
    const QSet<QString> generated = m_generated.value(meetingId.trimmed());
    QJsonArray groups;
    for (const QJsonValue &value : m_catalog) {
        QJsonObject group = value.toObject();
        QJsonArray templates;
        for (const QJsonValue &item : group.value(u"templates"_s).toArray()) {
            QJsonObject definition = item.toObject();
            // The mark is added to a copy on the way out; m_catalog keeps what was set, so one
            // meeting's marks do not show for another.
            if (generated.contains(idText(definition.value(u"id"_s))))
                definition.insert(u"generated"_s, true);
            templates.append(definition);
        }
        // A group that came without a "templates" list is answered without one, not with an empty
        // one.
        if (group.contains(u"templates"_s))
            group.insert(u"templates"_s, templates);
        groups.append(group);
    }
    return groups;
}

QString FakeMeetingTemplateService::templateName(const QString &templateId) const
{
    // The first match in catalogue order wins when a template is listed in several groups; an id
    // not in the catalogue serves as its own name.
    for (const QJsonValue &group : m_catalog)
        for (const QJsonValue &item : group.toObject().value(u"templates"_s).toArray())
            if (idText(item.toObject().value(u"id"_s)) == templateId)
                return item.toObject().value(u"name"_s).toString();
    return templateId;
}

std::optional<QJsonObject> FakeMeetingTemplateService::note(const QString &meetingId) const
{
    // An unknown meeting and one switched to the default both read as none here. Looking does not
    // advance the note; only applyTo() does.
    const std::optional<Note> note = m_notes.value(meetingId);
    if (!note || note->unseen > 0)
        return std::nullopt;
    return note->json;
}

// With setReads(1, 1) the first read leaves the detail as it was, the second shows "PROCESSING"
// and the third "SUCCEEDED" with the markdown.
QJsonObject FakeMeetingTemplateService::applyTo(const QString &meetingId, QJsonObject detail)
{
    // Checked first because operator[] would create an empty entry, which counts as a switch to
    // the default and would clear the detail's notes.
    if (m_notes.contains(meetingId)) {
        // A reference, so the countdowns and the status survive until the next read.
        std::optional<Note> &note = m_notes[meetingId];
        if (!note) {
            detail.insert(u"templateNotes"_s, QJsonArray());
        } else if (note->unseen > 0) {
            // Not recorded yet: the detail still has what it had.
            --note->unseen;
        } else {
            // The read that takes the last count still shows the note as being generated; the end
            // status comes with the one after it.
            if (note->generating > 0) {
                --note->generating;
            } else if (note->noMatch) {
                note->json.insert(u"status"_s, u"NO_MATCH"_s);
                note->json.insert(u"errorMessage"_s, u"会议内容与所选模板不匹配"_s);
            } else if (note->json.value(u"status"_s).toString() != u"SUCCEEDED"_s) {
                note->json.insert(u"status"_s, u"SUCCEEDED"_s);
                note->json.insert(u"markdownContent"_s, note->markdown);
            }
            // The submitted note takes the place of the whole list the detail had.
            detail.insert(u"templateNotes"_s, QJsonArray {note->json});
        }
    }
    // An edited note reads back as it was saved.
    const QHash<qint64, QString> edits = m_edits.value(meetingId);
    // Runs after the note was placed, so a saved edit wins over the generated markdown. Skipped
    // without edits, which keeps "templateNotes" from being added to a detail that had none.
    if (!edits.isEmpty()) {
        QJsonArray notes = detail.value(u"templateNotes"_s).toArray();
        for (qsizetype i = 0; i < notes.size(); ++i) {
            QJsonObject json = notes.at(i).toObject();
            const qint64 noteId = json.value(u"noteId"_s).toInteger();
            if (edits.contains(noteId)) {
                json.insert(u"markdownContent"_s, edits.value(noteId));
                // The object was a copy, so it has to be put back into the array.
                notes.replace(i, json);
            }
        }
        detail.insert(u"templateNotes"_s, notes);
    }
    return detail;
}

QJsonArray fakeDemoMeetingTemplateCatalog()
{
    // Template 101 stands in two groups, so a note of it marks both entries. The last group names
    // itself with other keys than the rest, and one description is empty.
    return QJsonDocument::fromJson(R"json([
      {"templateBussinessType": "recommended", "templateBussinessTypeDesc": "本场会议推荐", "templates": [
        {"id": 101, "name": "项目周会纪要", "description": "进展、风险与下周计划，按负责人整理"},
        {"id": 102, "name": "决策记录", "description": "记下每项决定、理由与反对意见"}
      ]},
      {"templateBussinessType": "project", "templateBussinessTypeDesc": "项目管理", "templates": [
        {"id": 101, "name": "项目周会纪要", "description": "进展、风险与下周计划，按负责人整理"},
        {"id": 12, "name": "项目周报", "description": "本周进展与下周计划"},
        {"id": 103, "name": "需求评审", "description": "需求范围、评审意见和待确认问题"}
      ]},
      {"templateBussinessType": "sales", "templateBussinessTypeDesc": "销售", "templates": [
        {"id": 201, "name": "客户拜访纪要", "description": "客户诉求、异议与后续行动"},
        {"id": 202, "name": "商务谈判要点", "description": ""}
      ]},
      {"templateType": "hr", "templateName": "人事", "templates": [
        {"id": 301, "name": "面试评估", "description": "候选人表现与录用建议"},
        {"id": 302, "name": "一对一沟通", "description": "近况、反馈与成长目标"}
      ]}
    ])json")
        .array();
}

// The static pointer is never freed, which keeps the weakly held service alive. A second call
// replaces the service, after which the routes of the first call answer 503. Template 301 is set
// to end as "NO_MATCH".
void addMeetingTemplateDemoRoutes(FakeGateway &gateway, const std::shared_ptr<FakeMeetingService> &meetings)
{
    // Kept for as long as the gateway runs, as the meetings are.
    static std::shared_ptr<FakeMeetingTemplateService> *const service = new std::shared_ptr<FakeMeetingTemplateService>;
    *service = FakeMeetingTemplateService::install(gateway, meetings, fakeDemoMeetingTemplateCatalog());
    // A person sees the note being written, then the note.
    (*service)->setReads(1, 1);
    (*service)->setNoMatch(u"301"_s);
}

} // namespace nolk::test
