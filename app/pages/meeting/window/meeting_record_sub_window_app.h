#pragma once

#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

namespace nolk {

class AuthService;
class DesktopLocaleController;
class MeetingRecordSubWindowExitCoordinator;
class NolkAppearanceController;
class NolkText;

// The root view of a record window. Until the record page lands it shows the
// window's title, the linked schedule and the session's state plainly; the
// window's close button goes to the exit coordinator.
class MeetingRecordSubWindowApp final : public QWidget {
    Q_OBJECT
public:
    static constexpr QStringView kKey = u"meeting-record-window-app";
    static constexpr QStringView kTitleKey = u"meeting-record-window-title";
    static constexpr QStringView kStateKey = u"meeting-record-window-state";

    struct Params {
        std::shared_ptr<AuthService> authService;
        std::shared_ptr<NolkAppearanceController> appearance;
        std::shared_ptr<DesktopLocaleController> locale;
        MeetingRecordSubWindowExitCoordinator *exitCoordinator = nullptr;
        std::optional<QString> scheduleId;
        std::optional<QString> scheduleTitle;
        bool showEntryReminder = false;
    };

    explicit MeetingRecordSubWindowApp(Params params, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyTexts();
    void onLocaleChanged();

    Params m_params;
    NolkText *m_title = nullptr;
    NolkText *m_schedule = nullptr;
    NolkText *m_state = nullptr;
    NolkText *m_hint = nullptr;
};

} // namespace nolk
