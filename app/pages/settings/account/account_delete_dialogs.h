#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace nolk {

class NolkDialogRoute;
class NolkDesktopDialogPanel;

// Tells the user which shop's subscription to cancel before the account can
// go; completes when it closes. The deletion does not go on from here.
[[nodiscard]] QCoro::Task<> showCancelSubscriptionBeforeDeleteDialog(QWidget *context, std::optional<QString> channel);

// The deletion itself: it asks the server on creation and cannot be closed
// while it waits. A failure calls onFailed; after a success it stays until
// the user presses its button, which calls onDone.
class AccountDeleteProgressDialog final : public QWidget {
    Q_OBJECT
public:
    enum class Phase { deleting, deleted };
    static constexpr QStringView kButtonKey = u"account-delete-progress-button";

    AccountDeleteProgressDialog(QString confirmation, std::function<void()> onFailed, std::function<void()> onDone,
                                QWidget *parent = nullptr);

    Phase phase() const { return m_phase; }

protected:
    bool event(QEvent *event) override;

private:
    void rebuild();
    [[nodiscard]] static QCoro::Task<> runDelete(QPointer<AccountDeleteProgressDialog> self, QString confirmation);

    std::function<void()> m_onFailed;
    std::function<void()> m_onDone;
    Phase m_phase = Phase::deleting;
    QVBoxLayout *m_layout;
    QPointer<NolkDesktopDialogPanel> m_panel;
};

// Shows the progress dialog, not closable by its barrier; completes when it closed.
[[nodiscard]] QCoro::Task<> showAccountDeleteProgressDialog(QWidget *context, QString confirmation,
                                                            std::function<void()> onFailed,
                                                            std::function<void()> onDone);

} // namespace nolk
