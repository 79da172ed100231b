#pragma once

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace nolk::test {

// The streamed meeting requests: the selection analysis and the whole-meeting
// translation (with its status), each an event stream whose answer the test
// scripts from the request's body. By default they answer like the demo: a
// short explanation of the selection in a few chunks, and a translation of
// the meeting's segments.
class FakeMeetingInterpretService final {
public:
    static constexpr QStringView kSelectionInterpretPath = u"/pellax-meeting/v1/meeting/selection-interpret";
    static constexpr QStringView kTranslatePath = u"/pellax-meeting/v0/meeting/translate";
    static constexpr QStringView kTranslateStatusPath = u"/pellax-meeting/v0/meeting/translate/status";

    struct Options {
        // Real pauses between the demo's chunks, so that a person sees the answer stream in.
        std::chrono::milliseconds chunkPause {0};
    };

    // The answer to one request, given its JSON body.
    using Script = std::function<FakeResponse(const QJsonObject &body)>;

    static std::shared_ptr<FakeMeetingInterpretService> install(FakeGateway &gateway, Options options);
    static std::shared_ptr<FakeMeetingInterpretService> install(FakeGateway &gateway)
    {
        return install(gateway, Options {});
    }

    void scriptInterpret(Script script) { m_interpret = std::move(script); }
    void scriptTranslate(Script script) { m_translate = std::move(script); }
    void scriptTranslateStatus(Script script) { m_translateStatus = std::move(script); }

    // One server-sent event: "event: NAME" (left out when empty) and the data line.
    static QByteArray frame(const QString &event, const QJsonValue &data);
    static QByteArray frame(const QString &event, const QByteArray &rawData);
    // The frames of a selection answer for `taskId`: start, one chunk per
    // piece (seq 1, 2, ...), end (its content empty). A non-empty `holdPrefix`
    // holds the stream before chunk i at the key holdPrefix + i.
    static std::vector<StreamStep> answerSteps(const QString &taskId, const QStringList &pieces,
                                               const QString &holdPrefix = {},
                                               std::chrono::milliseconds pause = std::chrono::milliseconds(0));
    static QByteArray interpretFrame(const QString &taskId, const QString &type, const QJsonObject &fields = {});
    static QByteArray interpretErrorFrame(const QString &taskId, const QString &code, const QString &message,
                                          const QJsonValue &retryable);
    // The demo's explanation of a selection, in pieces.
    static QStringList demoAnswer(const QString &selectedText);

private:
    FakeMeetingInterpretService() = default;

    Options m_options;
    Script m_interpret;
    Script m_translate;
    Script m_translateStatus;
};

// The streamed meeting requests with the demo's answers.
void addMeetingInterpretDemoRoutes(FakeGateway &gateway);

} // namespace nolk::test
