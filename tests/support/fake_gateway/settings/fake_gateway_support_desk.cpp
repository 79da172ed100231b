/*
 * Answers the update check, the feedback list and submission, and the support address of a fake
 * gateway from one in-memory data object. install() moves the data into a shared desk and
 * registers handlers that read and change that object, so what one route changes shows in the next
 * answer of another. The demo's starting update mode travels separately:
 * setFakeSupportDeskDemoUpdateMode() stores it for the whole process and fakeSupportDeskDemoData()
 * copies it, so it has to be set before the demo data is built.
 */
#include "tests/support/fake_gateway/settings/fake_gateway_support_desk.h"

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QJsonDocument>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

QJsonObject updateAnswer(FakeUpdateMode mode)
{
    if (mode == FakeUpdateMode::none)
        return {{u"hasUpdate"_s, false}};
    // The early return leaves optional and forced, so one flag picks the type, title and
    // description; both modes share the two addresses.
    const bool forced = mode == FakeUpdateMode::forced;
    return {{u"hasUpdate"_s, true},
            {u"updateType"_s, forced ? u"force"_s : u"optional"_s},
            {u"title"_s, forced ? u"Nolk 2.0 is required"_s : u"Nolk 1.1 is here"_s},
            {u"description"_s,
             forced ? u"This version is no longer supported. Upgrade to keep using Nolk."_s
                    : u"Faster meeting minutes and a calmer sidebar."_s},
            {u"downloadUrl"_s, u"https://download.nolk.app/desktop/linux"_s},
            {u"backupUrl"_s, u"https://nolk.app/download"_s}};
}

QJsonObject feedbackItem(const QString &content, const QString &createTime, const QString &reply = {},
                         const QString &replyTime = {})
{
    // The status follows from the reply: an empty one gives "PENDING" and leaves out both reply
    // keys, even if a reply time was passed.
    QJsonObject item {{u"content"_s, content},
                      {u"createTime"_s, createTime},
                      {u"status"_s, reply.isEmpty() ? u"PENDING"_s : u"REPLIED"_s}};
    if (!reply.isEmpty()) {
        item.insert(u"replyContent"_s, reply);
        item.insert(u"replyTime"_s, replyTime);
    }
    return item;
}

FakeUpdateMode &demoUpdateMode()
{
    // Created on the first call and returned by reference, so the setter can assign through it.
    static FakeUpdateMode mode = FakeUpdateMode::none;
    return mode;
}

} // namespace

void setFakeSupportDeskDemoUpdateMode(FakeUpdateMode mode)
{
    demoUpdateMode() = mode;
}

bool parseFakeUpdateMode(const QString &text, FakeUpdateMode &mode)
{
    // The match is exact and case-sensitive, and a failed parse leaves `mode` untouched. The
    // switch route relies on that, as it passes the desk's live mode.
    if (text == u"none"_s)
        mode = FakeUpdateMode::none;
    else if (text == u"optional"_s)
        mode = FakeUpdateMode::optional;
    else if (text == u"forced"_s)
        mode = FakeUpdateMode::forced;
    else
        return false;
    return true;
}

std::shared_ptr<FakeSupportDesk> FakeSupportDesk::install(FakeGateway &gateway, FakeSupportDeskData data)
{
    std::shared_ptr<FakeSupportDesk> desk(new FakeSupportDesk);
    desk->m_data = std::move(data);
    // The handlers work through `d`; they capture `desk` as well just to own it, so both belong in
    // each capture list.
    FakeSupportDesk *const d = desk.get();
    // The routes keep the desk alive as long as the gateway routes to it.
    gateway.route("POST", kUpdateCheckPath.toString(), [desk, d](const RecordedRequest &) {
        return FakeResponse::envelope(updateAnswer(d->m_data.updateMode));
    });
    // A missing `mode` reads as an empty string, which fails to parse: the answer is 400 and the
    // mode stays as it was.
    gateway.route("GET", kUpdateSwitchPath.toString(), [desk, d](const RecordedRequest &request) {
        if (!parseFakeUpdateMode(request.query.queryItemValue(u"mode"_s), d->m_data.updateMode))
            return FakeResponse::json(QJsonObject {{u"error"_s, u"mode is none, optional or forced"_s}}, 400);
        return FakeResponse::json(QJsonObject {{u"mode"_s, request.query.queryItemValue(u"mode"_s)}});
    });
    gateway.route("GET", kFeedbacksPath.toString(), [desk, d](const RecordedRequest &) {
        return FakeResponse::envelope(QJsonObject {{u"items"_s, d->m_data.feedbacks}});
    });
    gateway.route("POST", kFeedbacksPath.toString(), [desk, d](const RecordedRequest &request) {
        const QString content = request.json().object().value(u"content"_s).toString();
        // Recorded before the refusal check, so submitted() also holds refused feedback.
        d->m_submitted.append(content);
        if (d->m_data.refuseFeedback)
            return FakeResponse::envelope(QJsonValue::Null, u"500"_s, u"not sent"_s);
        // Prepending keeps the list newest first. The fixed time keeps answers repeatable.
        d->m_data.feedbacks.prepend(feedbackItem(content, u"2026-12-28 10:00"_s));
        // The id counts refused submissions too: one refused and then one accepted gives id 2.
        return FakeResponse::envelope(QJsonObject {{u"id"_s, d->m_submitted.size()}});
    });
    gateway.route("GET", kSupportConfigPath.toString(), [desk, d](const RecordedRequest &) {
        return FakeResponse::envelope(QJsonObject {{u"supportEmail"_s, d->m_data.supportEmail}});
    });
    return desk;
}

FakeSupportDeskData fakeSupportDeskDemoData()
{
    FakeSupportDeskData data;
    data.updateMode = demoUpdateMode();
    data.supportEmail = u"help@nolk.app"_s;
    data.feedbacks = {
        feedbackItem(u"会议纪要导出为 Word 时，表格的边框丢失了。"_s, u"2026-12-20 09:12"_s,
                     u"感谢反馈！这个问题已在下一个版本修复，届时请更新后再试。"_s, u"2026-12-21 14:30"_s),
        feedbackItem(u"The calendar shows my Outlook meetings twice after reconnecting."_s, u"2026-12-18 17:45"_s),
        feedbackItem(u"Could the recording page show how much cloud storage is left?"_s, u"2026-12-10 11:03"_s,
                     u"Good idea — we have added it to our plans for the recording page."_s, u"2026-12-11 08:20"_s),
        feedbackItem(u"希望语音输入支持粤语。"_s, u"2026-12-02 20:18"_s),
    };
    return data;
}

} // namespace nolk::test
