/*
 * Feeds a record page state with scripted server messages, so that views can be tested without a
 * socket or a microphone. Each call builds the JSON of one message, runs it through the message
 * type's own parser and hands the result to the transcript model or to a controller of the page.
 * It then ends in a flush, which alternates the Qt event loop with the fake clock, so the views
 * have caught up when the call returns. The page borrows the recorder and the device monitor of
 * the session and therefore has to be destroyed before them.
 */
#include "tests/views/meeting_translation/meeting_translation_view_support.h"

#include "app/services/meeting/meeting_ws_messages.h"
#include "app/services/meeting/translation/meeting_live_translation_controller.h"
#include "app/services/meeting/translation/realtime_interpret_controller.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Finishes without waiting for anything and reports one fixed device, so the result does not
// depend on the machine's microphones.
QCoro::Task<Result<QList<InputDevice>, QString>> scriptedTranslationDevices()
{
    co_return QList<InputDevice> {InputDevice {u"builtin"_s, u"Built-in"_s}};
}

} // namespace

ScriptedTranslationSession::ScriptedTranslationSession()
    : m_monitor(std::make_shared<AudioInputDeviceMonitor>(&scriptedTranslationDevices))
{
    // Made in the body, once the clock, the recorder and the monitor exist. The page gets the
    // plain address of the recorder, which this object keeps owning.
    m_page = std::make_unique<MeetingRecordPageState>(MeetingRecordPageArguments {},
                                                      MeetingRecordPageDependencies {
                                                          .recorder = &m_recorder,
                                                          .inputDevices = m_monitor,
                                                      });
}

ScriptedTranslationSession::~ScriptedTranslationSession()
{
    // The page goes first, while the recorder, the monitor and the fake clock are still alive. The
    // events posted during its teardown are then delivered before those go too.
    m_page.reset();
    QCoreApplication::processEvents();
}

void ScriptedTranslationSession::speak(const QString &segmentId, const QString &speaker, const QString &text,
                                       bool completed, const QString &startTime)
{
    MeetingTranscriptModel &model = m_page->transcriptModel();
    // The text goes into one of two fields: a completed "Hi" is sent as fixedText with an empty
    // tmpText, an unfinished one the other way round. The speaker id is derived from the name, so
    // "Ann" is "spk-Ann" in each call.
    const QJsonObject asr {{u"segmentId"_s, segmentId},
                           {u"isEnd"_s, completed ? 1 : 0},
                           {u"segmentStartTime"_s, startTime},
                           {u"fixedText"_s, completed ? text : QString()},
                           {u"tmpText"_s, completed ? QString() : text},
                           {u"speakerId"_s, QString(u"spk-"_s + speaker)},
                           {u"speakerName"_s, speaker}};
    model.applyAsrText(BackMeetingAsrTextData::fromJson(asr).value());
    // A finished segment takes two messages, the last recognition update and then the completion,
    // both with the same id, speaker and start time.
    if (completed) {
        const QJsonObject done {{u"segmentId"_s, segmentId},
                                {u"text"_s, text},
                                {u"speakerId"_s, QString(u"spk-"_s + speaker)},
                                {u"speakerName"_s, speaker},
                                {u"segmentStartTime"_s, startTime}};
        model.applySegmentComplete(BackMeetingSegmentCompleteData::fromJson(done).value());
    }
    // What the session's coalesced repaint does after a transcript update.
    model.flushPendingChanges();
    Q_EMIT m_page->changed();
    Q_EMIT m_page->scrollToEndRequested(true, false);
    flush();
}

void ScriptedTranslationSession::translate(const QString &segmentId, const QString &text, const QString &targetLanguage,
                                           std::optional<QString> errorCode)
{
    // The error code is added only when there is one, so a successful translation has no such key
    // at all.
    QJsonObject json {{u"segmentId"_s, segmentId}, {u"translatedText"_s, text}, {u"targetLanguage"_s, targetLanguage}};
    if (errorCode)
        json.insert(u"errorCode"_s, *errorCode);
    MeetingTranscriptModel &model = m_page->transcriptModel();
    // The controller gets a lookup instead of the segment: it turns an id into the display text
    // and the speaker's name, or into nothing when the transcript has no such segment. A segment
    // without a speaker name gives an empty string.
    m_page->liveTranslation().onSegmentTranslate(
        BackMeetingSegmentTranslateData::fromJson(json).value(),
        [&model](const QString &id) -> std::optional<std::pair<QString, QString>> {
            const MeetingSegmentPtr segment = model.segments().find(id);
            if (!segment)
                return std::nullopt;
            return std::pair(segment->displayText(), segment->speakerName.value_or(QString()));
        });
    flush();
}

void ScriptedTranslationSession::acknowledgeTranslation(bool enabled, const QString &status,
                                                        std::optional<QString> message)
{
    QJsonObject json {{u"enabled"_s, enabled}, {u"status"_s, status}};
    if (message)
        json.insert(u"message"_s, *message);
    m_page->liveTranslation().onTranslateAck(BackMeetingTranslateAckData::fromJson(json).value());
    flush();
}

void ScriptedTranslationSession::interpret(const QString &blockId, const QString &startTime, const QString &content)
{
    // The list of segment ids stays empty, so a scripted block refers to no transcript segment.
    // Sending a known block id again updates that block.
    const QJsonObject json {{u"blockId"_s, blockId},
                            {u"segmentStartTime"_s, startTime},
                            {u"content"_s, content},
                            {u"segmentIds"_s, QJsonArray {}}};
    m_page->realtimeInterpret().onPacket(BackMeetingRealtimeInterpretData::fromJson(json).value());
    flush();
}

void ScriptedTranslationSession::flush()
{
    // The first pass delivers what is already queued, which may start timers. The 100 ms of fake
    // time let those run out, and the second pass delivers what they posted in turn. Without the
    // first pass, a timer started by a queued event would miss the advance.
    QCoreApplication::processEvents();
    m_clock.clock().advance(100ms);
    QCoreApplication::processEvents();
}

} // namespace nolk::test
