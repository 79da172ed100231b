#pragma once

#include "app/services/meeting/meeting_entry_points_gate.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include <memory>
#include <optional>

namespace nolk {

class AuthService;
class DesktopLocaleController;
class MeetingRecordPage;
class MeetingRecordPageState;
class MeetingRecordSubWindowExitCoordinator;
class NolkAppearanceController;

// The root view of a record window: it makes the recording session with the
// window's dialogs, shows the record page over it and binds the page and the
// session to the exit coordinator (the window's close button goes there).
class MeetingRecordSubWindowApp final : public QWidget {
    Q_OBJECT
public:
    static constexpr QStringView kKey = u"meeting-record-window-app";

    struct Params {
        std::shared_ptr<AuthService> authService;
        std::shared_ptr<NolkAppearanceController> appearance;
        std::shared_ptr<DesktopLocaleController> locale;
        MeetingRecordSubWindowExitCoordinator *exitCoordinator = nullptr;
        std::optional<QString> scheduleId;
        std::optional<QString> scheduleTitle;
        bool showEntryReminder = false;
        // The points gate's dialog; none dismisses it.
        std::function<QCoro::Task<MeetingPointsGateDialogResult>(QWidget *, MeetingPointsInsufficientVariant)>
            pointsInsufficientDialog;
    };

    explicit MeetingRecordSubWindowApp(Params params, QWidget *parent = nullptr);
    ~MeetingRecordSubWindowApp() override;

    MeetingRecordPageState *session() const { return m_session; }
    MeetingRecordPage *page() const { return m_page; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onLocaleChanged();
    void leave(int needSave);
    void mountColumns();

    Params m_params;
    MeetingRecordPageState *m_session = nullptr;
    MeetingRecordPage *m_page = nullptr;
    QWidget *m_root = nullptr;
    bool m_firstFrameDone = false;
};

} // namespace nolk
