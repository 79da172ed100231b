#pragma once

#include <QtCore/QJsonValue>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace nolk {

class AuthService;
class MeetingHotwordController;
class ProviderContainer;
struct MeetingDetail;

// The detail page's hotword extraction: its controller (none without a user
// id), the extraction status fed from each applied detail and from silent
// pushes of the meeting, and the dialog opened from the header's terms
// button or on the opener's request.
class MeetingDetailHotwords final : public QObject {
    Q_OBJECT
public:
    struct Params {
        ProviderContainer *container = nullptr;
        std::shared_ptr<AuthService> authService;
        QString meetingId;
        // Where the dialog and the personal terms open; the page.
        QWidget *page = nullptr;
        bool openRequested = false;
        std::function<void()> onOpened;
    };

    explicit MeetingDetailHotwords(Params params, QObject *parent = nullptr);
    ~MeetingDetailHotwords() override;

    MeetingHotwordController *controller() const { return m_controller; }
    bool dialogOpen() const { return m_dialogOpen; }
    // What the header marks.
    bool termsExtracting() const;
    bool termsUnseen() const;

    // The session's user id, else the auth state's; "" when neither is known.
    static QString userIdOf(const std::shared_ptr<AuthService> &auth, ProviderContainer *container);
    // A status code of a push: integers as they are, other numbers truncated,
    // texts trimmed and parsed; none otherwise.
    static std::optional<qint64> silentStatus(const QJsonValue &value);

    // Opens the dialog once (nothing while it shows, or without a controller).
    void openHotwords();
    // After each detail the page applies.
    void syncFromDetail(const MeetingDetail &detail);

Q_SIGNALS:
    // The header's marks may have changed.
    void changed();

private:
    void onSilentPush();
    void openPersonalTerms(bool openAddTerms);
    bool pageShown() const;

    Params m_params;
    QPointer<QWidget> m_page;
    MeetingHotwordController *m_controller = nullptr;
    bool m_dialogOpen = false;
    quint64 m_silentPushVersion = 0;
    std::optional<quint64> m_busListener;
};

} // namespace nolk
