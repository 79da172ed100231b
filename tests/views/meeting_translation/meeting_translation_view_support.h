#pragma once

#include "app/services/audio/capture/audio_input_device_monitor.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/meeting/recording/meeting_record_page_state.h"
#include "tests/support/fake_clock.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <memory>
#include <optional>

namespace nolk::test {

// A record session that no socket feeds: the test speaks segments into its
// transcript and hands translations and interpretation blocks to its
// controllers, then lets the session's coalesced repaint run on the fake clock.
class ScriptedTranslationSession final {
public:
    ScriptedTranslationSession();
    ~ScriptedTranslationSession();

    MeetingRecordPageState &page() { return *m_page; }
    FakeClock &clock() { return m_clock.clock(); }
    AudioRecorderService &recorder() { return m_recorder; }

    // A recognition update (completed false) or the segment's completion,
    // then the repaint with a scroll that the session makes of it.
    void speak(const QString &segmentId, const QString &speaker, const QString &text, bool completed,
               const QString &startTime = QStringLiteral("00:01"));
    void translate(const QString &segmentId, const QString &text, const QString &targetLanguage,
                   std::optional<QString> errorCode = std::nullopt);
    // The server's answer to the switch.
    void acknowledgeTranslation(bool enabled, const QString &status = QStringLiteral("success"),
                                std::optional<QString> message = std::nullopt);
    void interpret(const QString &blockId, const QString &startTime, const QString &content);
    // Runs the session's coalesced repaint.
    void flush();

private:
    ScopedFakeClock m_clock;
    AudioRecorderService m_recorder;
    std::shared_ptr<AudioInputDeviceMonitor> m_monitor;
    std::unique_ptr<MeetingRecordPageState> m_page;
};

} // namespace nolk::test
