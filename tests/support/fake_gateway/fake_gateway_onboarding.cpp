/*
 * Plays the server side of first-run onboarding and voiceprint enrolment for tests and the demo.
 * The handlers share one FakeOnboardingService and read its public fields when a request arrives,
 * so a test can change the next answer at any time after install(). Saving or deferring the
 * profile and committing or renaming a voiceprint write back to the same fields, and later reads
 * report the new state. addOnboardingDemoRoutes() adds a ready-made context on top.
 */
#include "tests/support/fake_gateway/fake_gateway_onboarding.h"

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

FakeResponse serverError()
{
    // The failure is told by the code inside the usual envelope, with null content.
    return FakeResponse::envelope(QJsonValue(), u"500"_s, u"internal error"_s);
}

QJsonObject field(const QString &key, const QString &label)
{
    return {{u"key"_s, key}, {u"label"_s, label}, {u"placeholder"_s, QString()}};
}

} // namespace

// The introduction comes back as a profile whose extra details are JSON
// text, as the service sends them; the meeting question as a frequency and
// a time; any other question as its transcript alone.
QJsonObject FakeOnboardingService::organizedAnswer(const QString &target)
{
    // Here "extra" is a string holding compact JSON, so the client has to parse it a second time.
    // The meeting answer below carries a real object instead, and the fallback the text "{}", so a
    // reader of "extra" meets both shapes.
    if (target == u"default"_s) {
        const QJsonObject extra {{u"product"_s, u"CRM licences"_s}, {u"partner"_s, u"Northwind"_s}};
        return {{u"transcript"_s, u"I lead sales at Contoso for our CRM licences, mostly with Northwind."_s},
                {u"industry"_s, u"Sales"_s},
                {u"company"_s, u"Contoso"_s},
                {u"department"_s, u"Enterprise sales"_s},
                {u"extra"_s, QString::fromUtf8(QJsonDocument(extra).toJson(QJsonDocument::Compact))}};
    }
    // The target must equal the full question text that the follow-up route hands out.
    if (target == kMeetingQuestion)
        return {{u"transcript"_s, u"Every Monday at nine."_s},
                {u"extra"_s, QJsonObject {{u"meetingFrequency"_s, u"Weekly"_s}, {u"meetingTime"_s, u"Monday 9:00"_s}}}};
    return {{u"transcript"_s, u"Mostly the renewal project."_s}, {u"extra"_s, u"{}"_s}};
}

// The constructor is private, hence new instead of std::make_shared. The returned pointer and the
// handlers refer to the same object.
std::shared_ptr<FakeOnboardingService> FakeOnboardingService::install(FakeGateway &gateway)
{
    std::shared_ptr<FakeOnboardingService> service(new FakeOnboardingService);
    route(gateway, service);
    return service;
}

void FakeOnboardingService::noteEmailSignIn(const QString &email)
{
    const QString address = email.trimmed().toLower();
    // The regular address returns before it reaches m_seenEmails, so each of its sign-ins hides
    // the guide again and leaves the voiceprint state alone.
    if (address == kRegularDemoEmail) {
        showGuide = false;
        return;
    }
    // A repeated address is the same user again: the guide stays as it was left.
    if (m_seenEmails.contains(address))
        return;
    m_seenEmails.insert(address);
    showGuide = true;
    voiceprintRegistered = false;
}

// The handlers keep the service alive as long as the gateway routes to them.
void FakeOnboardingService::route(FakeGateway &gateway, const std::shared_ptr<FakeOnboardingService> &service)
{
    gateway.route("GET", kContextPath.toString(), [service](const RecordedRequest &) {
        if (service->failing)
            return serverError();
        // Works on a copy, so service->context keeps what the test set. A "showGuide" already in
        // it is overwritten by the field.
        QJsonObject content = service->context;
        content.insert(u"showGuide"_s, service->showGuide);
        return FakeResponse::envelope(content);
    });
    // Builds the handler for both saving and deferring, which differ only in the key they set to
    // true. The inner lambda captures its own copy of the shared pointer because it outlives this
    // one.
    const auto done = [service](bool deferred) {
        return [service, deferred](const RecordedRequest &) {
            if (service->failing)
                return serverError();
            // Written to the service and not just to the reply, so the next context request also
            // reports the guide as off.
            service->showGuide = false;
            QJsonObject content = service->context;
            content.insert(u"showGuide"_s, false);
            content.insert(deferred ? u"deferred"_s : u"completed"_s, true);
            return FakeResponse::envelope(content);
        };
    };
    gateway.route("POST", kProfilePath.toString(), done(false));
    gateway.route("POST", kDeferPath.toString(), done(true));
    gateway.route("POST", kOrganizePath.toString(), [service](const RecordedRequest &request) {
        // Both flags give ORGANIZE_FAILED with organizeMessage, so this route does not use
        // serverError().
        if (service->failing || service->refuseOrganize)
            return FakeResponse::envelope(QJsonValue(), u"ORGANIZE_FAILED"_s, service->organizeMessage);
        const QString target = request.json().object().value(u"target"_s).toString();
        return FakeResponse::envelope(organizedAnswer(target));
    });
    gateway.route("GET", kFollowupPath.toString(), [service](const RecordedRequest &) {
        if (service->failing)
            return serverError();
        // The second question is the one organizedAnswer() recognises; the first gets its
        // transcript-only fallback.
        return FakeResponse::envelope(
            QJsonObject {{u"questions"_s, QJsonArray {kProjectQuestion.toString(), kMeetingQuestion.toString()}}});
    });
    gateway.route("GET", kVoiceProfilePath.toString(), [service](const RecordedRequest &) {
        if (service->failing)
            return serverError();
        return FakeResponse::envelope(QJsonObject {{u"voiceprintRegistered"_s, service->voiceprintRegistered},
                                                   {u"voiceprintNickname"_s, service->voiceprintNickname},
                                                   {u"voiceId"_s, service->voiceId}});
    });
    gateway.route("POST", kPreparePath.toString(), [service](const RecordedRequest &) {
        // The delay applies to failures as well, so a client time-out can be tested in either
        // case.
        if (service->failing)
            return serverError().withDelay(service->prepareDelay);
        // Assembled by hand because prepareCode is any JSON value: the number 200 goes out as a
        // number, not as text.
        QJsonObject envelope {
            {u"resCode"_s, service->prepareCode}, {u"resMessage"_s, u"prepared"_s}, {u"resContent"_s, QJsonValue()}};
        return FakeResponse::json(envelope).withDelay(service->prepareDelay);
    });
    gateway.route("POST", kCommitPath.toString(), [service](const RecordedRequest &request) {
        // Refusal is decided before any field changes, so a refused commit leaves the earlier
        // voiceprint state intact.
        if (service->failing || service->refuseCommit)
            return FakeResponse::envelope(QJsonValue(), u"VOICEPRINT_FAILED"_s, u"refused"_s);
        service->voiceprintRegistered = true;
        // A body without "nickName" gives an empty nickname.
        service->voiceprintNickname = request.json().object().value(u"nickName"_s).toString();
        // The server gives a registered voiceprint a voice that read-aloud can speak with.
        if (service->voiceId.isEmpty())
            service->voiceId = u"tone-523"_s;
        return FakeResponse::envelope(QJsonObject {{u"registered"_s, true}});
    });
    gateway.route("POST", kNicknamePath.toString(), [service](const RecordedRequest &request) {
        if (service->failing || service->refuseRename)
            return FakeResponse::envelope(QJsonValue(), u"RENAME_FAILED"_s, u"refused"_s);
        // Changes the label only; voiceprintRegistered is neither checked nor set.
        service->voiceprintNickname = request.json().object().value(u"nickName"_s).toString();
        return FakeResponse::envelope(QJsonValue());
    });
}

std::shared_ptr<FakeOnboardingService> addOnboardingDemoRoutes(FakeGateway &gateway)
{
    // Installing before the context is filled works because the handlers read service->context on
    // each request.
    std::shared_ptr<FakeOnboardingService> service = FakeOnboardingService::install(gateway);
    QJsonObject sales {
        {u"code"_s, u"sales"_s},
        {u"label"_s, u"Sales"_s},
        {u"fields"_s, QJsonArray {field(u"company"_s, u"Company"_s), field(u"products"_s, u"Products sold"_s)}}};
    QJsonObject legal {{u"code"_s, u"legal"_s},
                       {u"label"_s, u"Legal"_s},
                       {u"fields"_s, QJsonArray {field(u"practice"_s, u"Practice areas"_s)}}};
    // Replaces the whole context. "showGuide" is left out since the context handler adds it from
    // the field.
    service->context = QJsonObject {
        {u"completed"_s, false},
        {u"commonFields"_s, QJsonArray {field(u"company"_s, u"Company"_s)}},
        {u"industries"_s, QJsonArray {sales, legal}},
        {u"businessIndustries"_s, QJsonArray {QJsonObject {{u"code"_s, u"software"_s}, {u"label"_s, u"Software"_s}}}},
        {u"profile"_s, QJsonObject()},
    };
    return service;
}

} // namespace nolk::test
