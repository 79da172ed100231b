#pragma once

#include "app/pages/meeting/recording/recording_page.h"
#include "runtime/state/provider_container.h"

#include <QtWidgets/QWidget>

#include <optional>

namespace nolk {

// The shell's "meeting" section: the recordings page, keyed
// "meeting-recording-root". It hands the page the shell's pending push
// meeting as it changes.
class MeetingSection final : public QWidget {
    Q_OBJECT
public:
    MeetingSection(RecordingPage::Params params, QWidget *parent = nullptr);

    RecordingPage *recordingPage() const { return m_page; }

private:
    RecordingPage *m_page = nullptr;
    std::optional<ProviderSubscription> m_pushMeeting;
};

} // namespace nolk
