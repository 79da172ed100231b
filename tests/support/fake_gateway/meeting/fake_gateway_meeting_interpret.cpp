/*
 * Answers the selection analysis, translation and translation status requests with scripts kept in
 * one shared service. install() fills in the demo scripts and registers the three routes; a route
 * looks up its script when a request comes in, so a script set later takes effect from the next
 * request. The frame helpers build on each other: the interpret frames add their fields, frame()
 * turns them into server-sent event bytes, and answerSteps() puts those into a timed sequence of
 * stream steps.
 */
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_interpret.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

using namespace Qt::StringLiterals;

namespace nolk::test {

namespace {

// A body that is not a JSON object becomes an empty object, so the scripts then read empty
// strings.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return request.json().object();
}

// Streams one frame per line, seg-1 to seg-3 with end false, then a closing frame with end true
// and neither segment nor text. The target language is only echoed: the lines stay English for
// every target.
FakeResponse demoTranslation(const QJsonObject &body)
{
    const QString meetingId = body.value(u"meetingId"_s).toString();
    const QString target = body.value(u"targetLanguage"_s).toString();
    std::vector<StreamStep> steps;
    const QStringList lines {u"Good morning, everyone."_s, u"Let us go through the plan for this week."_s,
                             u"The release moves to Friday."_s};
    for (int i = 0; i < lines.size(); ++i) {
        steps.push_back(
            StreamStep::write(FakeMeetingInterpretService::frame(u"message"_s,
                                                                 QJsonObject {{u"meetingId"_s, meetingId},
                                                                              {u"segmentId"_s, u"seg-%1"_s.arg(i + 1)},
                                                                              {u"targetLanguage"_s, target},
                                                                              {u"translatedText"_s, lines.at(i)},
                                                                              {u"end"_s, false}})));
    }
    steps.push_back(StreamStep::write(FakeMeetingInterpretService::frame(
        u"message"_s, QJsonObject {{u"meetingId"_s, meetingId}, {u"targetLanguage"_s, target}, {u"end"_s, true}})));
    steps.push_back(StreamStep::end());
    return FakeResponse::eventStream(std::move(steps));
}

} // namespace

QByteArray FakeMeetingInterpretService::frame(const QString &event, const QByteArray &rawData)
{
    QByteArray bytes;
    if (!event.isEmpty())
        bytes += "event: " + event.toUtf8() + '\n';
    // The blank line ends the event. The data must not contain a line break, as only its first
    // line would carry the "data: " prefix.
    bytes += "data: " + rawData + "\n\n";
    return bytes;
}

QByteArray FakeMeetingInterpretService::frame(const QString &event, const QJsonValue &data)
{
    // Compact output keeps the JSON on the single data line. A value that is neither object nor
    // array goes out as an empty array.
    const QByteArray json = data.isObject() ? QJsonDocument(data.toObject()).toJson(QJsonDocument::Compact)
                                            : QJsonDocument(data.toArray()).toJson(QJsonDocument::Compact);
    // The QByteArray argument selects the raw overload, so this does not call itself.
    return frame(event, json);
}

QByteArray FakeMeetingInterpretService::interpretFrame(const QString &taskId, const QString &type,
                                                       const QJsonObject &fields)
{
    QJsonObject data = fields;
    // Inserted after the caller's fields, so taskId and type replace fields of the same name.
    data.insert(u"taskId"_s, taskId);
    data.insert(u"type"_s, type);
    return frame(u"message"_s, data);
}

QByteArray FakeMeetingInterpretService::interpretErrorFrame(const QString &taskId, const QString &code,
                                                            const QString &message, const QJsonValue &retryable)
{
    // retryable is passed on as the JSON value it is, so a test can also send null or a
    // non-boolean.
    QJsonObject data {{u"taskId"_s, taskId}, {u"code"_s, code}, {u"retryable"_s, retryable}};
    if (!message.isEmpty())
        data.insert(u"message"_s, message);
    return frame(u"error"_s, data);
}

// With two pieces and the prefix "h" the steps are: start, hold h1, chunk seq 1, hold h2, chunk
// seq 2, hold hend, end seq 3. A pause follows its hold, so it counts from the release.
std::vector<StreamStep> FakeMeetingInterpretService::answerSteps(const QString &taskId, const QStringList &pieces,
                                                                 const QString &holdPrefix,
                                                                 std::chrono::milliseconds pause)
{
    std::vector<StreamStep> steps;
    steps.push_back(StreamStep::write(interpretFrame(taskId, u"start"_s, {{u"message"_s, u"started"_s}})));
    for (int i = 0; i < pieces.size(); ++i) {
        if (!holdPrefix.isEmpty())
            steps.push_back(StreamStep::hold(holdPrefix + QString::number(i + 1)));
        if (pause.count() > 0)
            steps.push_back(StreamStep::pause(pause));
        steps.push_back(
            StreamStep::write(interpretFrame(taskId, u"chunk"_s, {{u"content"_s, pieces.at(i)}, {u"seq"_s, i + 1}})));
    }
    if (!holdPrefix.isEmpty())
        steps.push_back(StreamStep::hold(holdPrefix + u"end"_s));
    steps.push_back(StreamStep::write(interpretFrame(
        taskId, u"end"_s, {{u"content"_s, QString()}, {u"seq"_s, int(pieces.size()) + 1}, {u"isEnd"_s, true}})));
    steps.push_back(StreamStep::end());
    return steps;
}

QStringList FakeMeetingInterpretService::demoAnswer(const QString &selectedText)
{
    // The pieces are joined as they are, hence the trailing space in all but the last.
    return {u"“%1” here refers to the point the speakers were just discussing. "_s.arg(selectedText),
            u"In this meeting it comes up while the team weighs the schedule against the open risks, "_s,
            u"so it is best read as a decision still to be confirmed rather than a settled fact. "_s,
            u"The next steps mentioned right after it are who follows up and by when."_s};
}

std::shared_ptr<FakeMeetingInterpretService> FakeMeetingInterpretService::install(FakeGateway &gateway, Options options)
{
    // The constructor is private, which rules out std::make_shared.
    auto service = std::shared_ptr<FakeMeetingInterpretService>(new FakeMeetingInterpretService);
    service->m_options = options;
    const std::chrono::milliseconds pause = options.chunkPause;
    // Captures the pause alone: a script stored in the service that also held its shared_ptr would
    // keep it alive forever.
    service->m_interpret = [pause](const QJsonObject &body) {
        const QString taskId = body.value(u"taskId"_s).toString();
        return FakeResponse::eventStream(
            answerSteps(taskId, demoAnswer(body.value(u"selectedText"_s).toString()), {}, pause));
    };
    service->m_translate = &demoTranslation;
    service->m_translateStatus = [](const QJsonObject &) {
        return FakeResponse::envelope(QJsonObject {{u"complete"_s, false}, {u"segments"_s, QJsonArray()}});
    };
    // The routes hold the service: it lives as long as the gateway answers.
    const auto answer = [service](Script FakeMeetingInterpretService::*script) {
        // Reads the member at request time rather than copying the script at install, which is
        // what lets the script setters work afterwards. The script must not be empty, or the call
        // throws.
        return [service, script](const RecordedRequest &request) { return ((*service).*script)(bodyOf(request)); };
    };
    gateway.route("POST", kSelectionInterpretPath.toString(), answer(&FakeMeetingInterpretService::m_interpret));
    gateway.route("POST", kTranslatePath.toString(), answer(&FakeMeetingInterpretService::m_translate));
    gateway.route("POST", kTranslateStatusPath.toString(), answer(&FakeMeetingInterpretService::m_translateStatus));
    return service;
}

void addMeetingInterpretDemoRoutes(FakeGateway &gateway)
{
    // The pause comes before each of the four chunks, so the demo answer takes about 1.4 seconds.
    // The returned pointer can be dropped because the routes keep the service.
    FakeMeetingInterpretService::install(gateway, {.chunkPause = std::chrono::milliseconds(350)});
}

} // namespace nolk::test
