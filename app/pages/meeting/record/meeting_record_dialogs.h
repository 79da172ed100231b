#pragma once

#include "app/services/audio/capture/audio_recorder.h"
#include "app/services/meeting/recording/meeting_record_page_state.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace nolk {

// How the user ends a running or paused recording. Neither a click outside
// nor Escape closes it; discarding asks a second time.
class MeetingRecordStopDialog final {
public:
    static constexpr QStringView kPanelKey = u"meeting-record-stop-dialog";
    static constexpr QStringView kEndKey = u"meeting-record-stop-end-and-transcribe";
    static constexpr QStringView kDiscardKey = u"meeting-record-stop-discard";
    static constexpr QStringView kCancelKey = u"meeting-record-stop-cancel";

    // Closed without a result counts as cancelled.
    [[nodiscard]] static QCoro::Task<MeetingRecordStopDialogResult> show(QWidget *context,
                                                                         MeetingRecordDiscardAction onDiscard);
};

// The six-hour limit was reached: end and save, or discard. There is no way
// to keep recording from it.
class MeetingRecordMaxDurationDialog final {
public:
    static constexpr QStringView kPanelKey = u"meeting-record-max-duration-dialog";
    static constexpr QStringView kEndKey = u"meeting-record-max-duration-end-and-transcribe";
    static constexpr QStringView kDiscardKey = u"meeting-record-max-duration-discard";

    // None only when the dialog was closed from outside.
    [[nodiscard]] static QCoro::Task<std::optional<MeetingRecordMaxDurationDialogResult>>
    show(QWidget *context, MeetingRecordDiscardAction onDiscard);
    // "…length of 6 h…" with the limit in whole hours.
    static QString messageText();
};

// The server refused a resumed session: it only informs, and closes only by its button.
class MeetingResumeBehindServerDialog final {
public:
    static constexpr QStringView kPanelKey = u"meeting-resume-behind-server-dialog";
    static constexpr QStringView kConfirmKey = u"meeting-resume-behind-server-confirm";

    [[nodiscard]] static QCoro::Task<> show(QWidget *context, QString message);
};

// The input devices to record from; none when closed without a choice.
class MeetingMicInputDeviceDialog final {
public:
    static constexpr QStringView kPanelKey = u"meeting-mic-input-dialog";
    static constexpr QStringView kListKey = u"meeting-mic-input-list";
    static constexpr QStringView kEmptyKey = u"meeting-mic-input-empty";

    [[nodiscard]] static QCoro::Task<std::optional<InputDevice>> show(QWidget *context, QList<InputDevice> devices,
                                                                      std::optional<InputDevice> currentDevice,
                                                                      std::optional<QString> defaultDeviceId);
};

// The points gate's dialog (it lives with the screens that start recordings).
using MeetingPointsInsufficientDialogFn
    = std::function<QCoro::Task<MeetingPointsGateDialogResult>(QWidget *context, MeetingPointsInsufficientVariant)>;

// The session's dialogs over the record window.
class MeetingRecordWindowViews final : public MeetingRecordPageViews {
public:
    explicit MeetingRecordWindowViews(QWidget *context, MeetingPointsInsufficientDialogFn pointsInsufficient = {});

    [[nodiscard]] QCoro::Task<MeetingPointsGateDialogResult>
    showPointsInsufficient(MeetingPointsInsufficientVariant variant) override;
    [[nodiscard]] QCoro::Task<std::optional<InputDevice>>
    showMicInputDeviceDialog(QList<InputDevice> devices, std::optional<InputDevice> current,
                             std::optional<QString> defaultId) override;
    [[nodiscard]] QCoro::Task<MeetingRecordStopDialogResult>
    showStopDialog(MeetingRecordDiscardAction onDiscard) override;
    [[nodiscard]] QCoro::Task<std::optional<MeetingRecordMaxDurationDialogResult>>
    showMaxDurationDialog(MeetingRecordDiscardAction onDiscard) override;
    [[nodiscard]] QCoro::Task<> showResumeBehindServerDialog(QString message) override;
    [[nodiscard]] QCoro::Task<bool> showConfirmation(MeetingRecordConfirmation confirmation) override;
    // The target's API code in and out.
    [[nodiscard]] QCoro::Task<std::optional<QString>> showTranslationLanguageDialog(QString currentTarget) override;
    void dismissDialogs() override;

private:
    QPointer<QWidget> m_context;
    MeetingPointsInsufficientDialogFn m_pointsInsufficient;
};

} // namespace nolk
