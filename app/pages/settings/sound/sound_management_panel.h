#pragma once

#include "app/models/model_settings_models.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/business/settings_panel_widgets.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QPainterPath>
#include <QtGui/QPolygonF>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace nolk {

class AuthService;
class NolkText;
class PressedOpacityFade;
class ProviderContainer;
class ProviderSubscription;
class SettingsPreviewAudioCoordinator;
class VoiceprintRecordingView;
class WsTtsPreviewPlayer;
class WsTtsStreamPreviewPlayer;

// The dashes of each contour of `path`, `on` long with `off` between them,
// measured along the contour from its start; the last ends at the contour's end.
QList<QPolygonF> dashedContours(const QPainterPath &path, qreal on, qreal off);

// "Record voiceprint" in a card-wide area under a dashed border.
class DashedRecordButton final : public NolkPressable {
    Q_OBJECT
public:
    static constexpr qreal kDash = 6;
    static constexpr qreal kGap = 4;
    static constexpr qreal kStroke = 1.5;

    explicit DashedRecordButton(std::function<void()> onPressed, QWidget *parent = nullptr);

    // The border's outline for a size: the box deflated by 0.75, rounded.
    QPainterPath borderPath(const QSizeF &size) const;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    bool event(QEvent *event) override;

private:
    PressedOpacityFade *m_fade;
};

// The Voice & sound entry: the user's voiceprint (its name, a preview of the
// own voice, rename, record again) and the official read-aloud voice with a
// preview. Recording swaps in the recording view and publishes its header.
// Previews go through the coordinator, so that two never play at once.
class SoundManagementPanel final : public QWidget {
    Q_OBJECT
public:
    enum class View { home, recording };

    struct Params {
        std::shared_ptr<AuthService> authService;
        std::function<void(std::optional<SettingsSubpageHeader>)> onHeaderChanged;
        // The process's unless a test hands its own.
        SettingsPreviewAudioCoordinator *coordinator = nullptr;
    };

    SoundManagementPanel(ProviderContainer &container, Params params, QWidget *parent = nullptr);
    ~SoundManagementPanel() override;

    // The trimmed name's first character (an ASCII letter upper-cased), else `fallback`.
    static QString initialsFromName(const QString &name, const QString &fallback);
    static QString myVoiceSession(const QString &voiceId);

    View view() const { return m_view; }
    VoiceprintRecordingView *recordingView() const;
    QString recordingNickname() const { return m_recordingNickname; }

    [[nodiscard]] QCoro::Task<> openRecorder(QString nickname);
    [[nodiscard]] QCoro::Task<> editNickname(QString current);
    [[nodiscard]] QCoro::Task<> toggleMyVoicePreview(QString voiceId);
    [[nodiscard]] QCoro::Task<> toggleOfficialTimbrePreview(QString text, TtsVoiceSelection voice);

protected:
    void changeEvent(QEvent *event) override;

private:
    void sync();
    void showBody(QWidget *body);
    QWidget *buildHome();
    QWidget *buildVoiceprintCard();
    QWidget *buildTimbreCard(const QString &label, std::optional<TtsVoiceSelection> voice);
    void attachPlayers();
    void detachPlayers();
    void closeRecording();
    bool myVoiceActive(const QString &voiceId) const;
    bool timbreActive() const;
    QString userId() const;
    void run(const QString &what, QCoro::Task<> task);

    ProviderContainer &m_container;
    Params m_params;
    SettingsPreviewAudioCoordinator &m_coordinator;
    View m_view = View::home;
    QString m_recordingNickname;
    QPointer<WsTtsStreamPreviewPlayer> m_myVoice;
    QPointer<WsTtsPreviewPlayer> m_timbre;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_body;
    std::vector<ProviderSubscription> m_subscriptions;
};

} // namespace nolk
