#pragma once

#include "app/pages/meeting/record/meeting_record_columns.h"
#include "app/pages/meeting/record/meeting_record_page.h"
#include "app/services/meeting/recording/meeting_record_page_state.h"
#include "runtime/appearance/appearance_settings.h"
#include "tests/support/record_session_fixture.h"

#include <QtWidgets/QWidget>

#include <memory>

namespace nolk {
class AudioInputDeviceMonitor;
} // namespace nolk

namespace nolk::test {

// A real record session on the fake clock against the fake gateway's meeting
// session, and the record page over it in a themed window.
class RecordPageFixture : public RecordSessionFixture {
public:
    void SetUp() override;
    void TearDown() override;

    // The session and the page; `handlers` replaces the window's stand-ins.
    void makePage(std::optional<MeetingRecordPageHandlers> handlers = std::nullopt);
    void look(Brightness brightness, Qt::LayoutDirection direction, QSize size);
    // The page, its columns and the session go (a case makes them again).
    void dropPage();
    // Runs the gate and waits until recording.
    bool startRecording();
    void spawnGate();
    void sendTranscript(const QString &segmentId, const QString &speaker, const QString &text);

    std::shared_ptr<AudioInputDeviceMonitor> monitor;
    std::shared_ptr<MeetingRecordPageViews> views;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<MeetingRecordPageState> session;
    MeetingRecordPage *page = nullptr;
    // The record window's own columns on the page (the transcript, translation
    // and interpretation), when set before makePage.
    bool realColumns = false;
    std::unique_ptr<MeetingRecordColumns> columns;
    QList<int> leaves;
    std::shared_ptr<std::optional<bool>> gate;
    std::optional<QString> scheduleTitle;
    Brightness brightness {};
};

} // namespace nolk::test
