#pragma once

#include "app/widgets/base/nolk_semantics.h"

#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>

namespace nolk {

class NolkText;
class NolkToastAction;

// The floating bar at the bottom of a window that the sign-in flows use for
// short notices, in the theme's snack-bar colours.
class NolkSnackBar final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    NolkSnackBar(QString message, QString actionLabel = {}, std::function<void()> onAction = {},
                 QWidget *parent = nullptr);

    QColor fillColor() const;
    QColor actionColor() const;
    qreal radius() const;
    NolkText *messageText() const { return m_message; }
    NolkToastAction *action() const { return m_action; }

    NolkSemantics semantics() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyMetrics();

    QString m_text;
    NolkText *m_message;
    NolkToastAction *m_action = nullptr;
};

struct NolkSnackBarOptions {
    // The toolkit's default; zero or less keeps the bar until it is hidden.
    std::chrono::milliseconds duration {4000};
    QString actionLabel;
    std::function<void()> onAction;
};

// Shows a snack bar in `context`'s window, replacing the one shown there.
// Returns its hide function (idempotent).
std::function<void()> showNolkSnackBar(QWidget *context, const QString &message, NolkSnackBarOptions options = {});
// Hides the snack bar shown in `context`'s window, if any.
void hideCurrentNolkSnackBar(QWidget *context);
NolkSnackBar *currentNolkSnackBar(const QWidget *context);

} // namespace nolk
