/*
 * Declares the voice recording sheet, the states and error reasons it can show, and the plain
 * content record between the two. An owner fills Params and constructs a sheet; contentFor maps
 * the parameters to content, and the private methods turn that into widgets.
 */
#pragma once

#include "app/widgets/base/overlays/nolk_desktop_dialog.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

namespace nolk {

class NolkSheetScrim;
class S;

enum class NolkVoiceRecordingState { ready, recording, processing, complete, captureError, processingError };
enum class NolkVoiceRecordingErrorReason { noSpeech, noisy, interrupted, network, timeout };

// What one state of the sheet shows.
struct NolkVoiceRecordingContent {
    QString title;
    QString description;
    QString icon; // empty: none
    // A member pointer, resolved against the theme when the icon is built; it must be set whenever
    // icon is.
    QColor NolkColors::*iconColor = nullptr;
    enum class Body { none, recordingCard, spinner, transcript, ghostButton } body = Body::none;
    // Unset means that the state offers no such button.
    std::optional<NolkDesktopDialogAction> secondary;
    std::optional<NolkDesktopDialogAction> primary;
};

// A pure presentation of a recording its owner drives.
class NolkVoiceRecordingSheet final : public QWidget {
    Q_OBJECT
public:
    struct Params {
        bool visible = true;
        NolkVoiceRecordingState state = NolkVoiceRecordingState::ready;
        std::function<void()> onClose, onStart, onStop, onRerecord, onUse;
        // May be empty: processingError then uses onRerecord.
        std::function<void()> onReorganize;
        std::optional<QString> prompt;
        // Shown exactly as given, so the owner formats it.
        QString elapsedText;
        std::optional<QString> transcript;
        // Read only in the two error states; unset picks a default by state.
        std::optional<NolkVoiceRecordingErrorReason> errorReason;
        std::optional<QString> useLabel;
        // False creates no NolkSheetScrim, and scrim() then returns null.
        bool showScrim = true;
        bool embedded = false;
    };

    explicit NolkVoiceRecordingSheet(Params params, QWidget *parent = nullptr);

    static NolkVoiceRecordingErrorReason effectiveErrorReason(const Params &params);
    static NolkVoiceRecordingContent contentFor(const Params &params, const S &s);

    const Params &params() const { return m_params; }
    NolkDesktopDialogPanel *panel() const { return m_panel; }
    NolkSheetScrim *scrim() const { return m_scrim; }
    QWidget *bodyView() const { return m_body; }
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildBody(const NolkVoiceRecordingContent &content);
    void layoutPanel();

    Params m_params;
    // These three become null by themselves if Qt deletes the widget first.
    QPointer<NolkDesktopDialogPanel> m_panel;
    QPointer<NolkSheetScrim> m_scrim;
    QPointer<QWidget> m_body;
};

} // namespace nolk
