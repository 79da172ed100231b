#pragma once

#include "app/services/meeting/window/meeting_sync_prompt_window_manager.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace nolk {

class DesktopLocaleController;
class NolkAppearanceController;
class NolkDesktopDialogPanel;

// The prompt's card: what it asks (a meeting started, or ended) and the
// choice each control sends.
class MeetingSyncPromptPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr QStringView kKey = u"meeting-sync-prompt-panel";
    static constexpr QStringView kPrimaryKey = u"meeting-sync-prompt-primary";
    static constexpr QStringView kSecondaryKey = u"meeting-sync-prompt-secondary";

    MeetingSyncPromptPanel(bool ended, std::function<void(MeetingSyncPromptChoice)> onChoose,
                           QWidget *parent = nullptr);

    // Builds the card again in the current language.
    void rebuild();
    NolkDesktopDialogPanel *dialogPanel() const { return m_panel; }

private:
    bool m_ended;
    std::function<void(MeetingSyncPromptChoice)> m_onChoose;
    NolkDesktopDialogPanel *m_panel = nullptr;
};

// The prompt window's root view: the panel on a transparent screen, in the
// engine's theme and language. Tells its height once laid out, answers once,
// and a close request of the window is a dismissal.
class MeetingSyncPromptApp final : public QWidget {
    Q_OBJECT
public:
    static constexpr QStringView kKey = u"meeting-sync-prompt-app";
    // Around the panel, on every side.
    static constexpr int kPanelMargin = 10;

    struct Params {
        bool ended = false;
        QString windowId;
        std::shared_ptr<NolkAppearanceController> appearance;
        std::shared_ptr<DesktopLocaleController> locale;
        std::function<void(qreal panelHeight)> onPanelHeight;
    };

    explicit MeetingSyncPromptApp(Params params, QWidget *parent = nullptr);

    MeetingSyncPromptPanel *panel() const { return m_panel; }
    bool hasChosen() const { return m_chosen; }
    void choose(MeetingSyncPromptChoice choice);

    // Closes this engine's window, close interception off first.
    [[nodiscard]] static QCoro::Task<> closeWindowQuietly();
    // Sends the choice and closes the window, also when sending fails.
    [[nodiscard]] static QCoro::Task<> sendChoiceThenClose(MeetingSyncPromptChoice choice, QString windowId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reportPanelHeight();

    Params m_params;
    MeetingSyncPromptPanel *m_panel = nullptr;
    bool m_chosen = false;
};

} // namespace nolk
