#pragma once

#include "app/services/meeting/recording/meeting_record_page_state.h"
#include "app/theme/design_style/nolk_colors.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

namespace nolk {

class NolkButton;
class NolkText;
class S;

// The texts of one blocking kind; an empty text means the kind has none.
struct MeetingRecordBlockingCopy {
    QString eyebrow;
    QString title;
    QString message;
    QString detail;
    QString primaryLabel;
    QString secondaryLabel;
    QString icon;
    NolkTone tone = NolkTone::warning;
};
MeetingRecordBlockingCopy meetingRecordBlockingCopyFor(const S &texts, MeetingRecordBlockingKind kind);

// What replaces the whole record window while the session is blocked: a
// card saying what blocks the recording and what the user can do, or for a
// finished hand-off a plain confirmation with one close button.
class MeetingRecordBlockingPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr QStringView kKey = u"meeting-record-blocking-panel";
    static constexpr QStringView kPrimaryKey = u"meeting-record-blocking-primary";
    static constexpr QStringView kSecondaryKey = u"meeting-record-blocking-secondary";
    static constexpr QStringView kHandoffCloseKey = u"meeting-record-handoff-close";
    static constexpr QStringView kEyebrowKey = u"meeting-record-blocking-eyebrow";
    static constexpr QStringView kTitleKey = u"meeting-record-blocking-title";
    static constexpr QStringView kButtonsKey = u"meeting-record-blocking-buttons";
    static constexpr QStringView kMessageKey = u"meeting-record-blocking-message";
    static constexpr QStringView kDetailKey = u"meeting-record-blocking-detail";
    static constexpr int kMaxWidth = 600;
    static constexpr int kMessageMaxWidth = 480;

    struct Params {
        MeetingRecordBlockingKind kind = MeetingRecordBlockingKind::finalizing;
        std::function<void()> onPrimary;
        std::function<void()> onSecondary;
        bool primaryLoading = false;
        bool primaryEnabled = true;
        // None: the kind's own message.
        std::optional<QString> message;
    };

    explicit MeetingRecordBlockingPanel(Params params, QWidget *parent = nullptr);

    const Params &params() const { return m_params; }
    NolkButton *primaryButton() const { return m_primary; }
    NolkButton *secondaryButton() const { return m_secondary; }

private:
    Params m_params;
    NolkButton *m_primary = nullptr;
    NolkButton *m_secondary = nullptr;
};

} // namespace nolk
