#pragma once

#include "app/theme/design_style/nolk_colors.h"
#include "app/theme/design_style/nolk_theme_types.h"
#include "app/widgets/base/nolk_pressable.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace nolk {

class NolkText;
class NolkIcon;
class NolkToastAction;
class NolkToastOverlay;

// A small card reporting an outcome: message, optional icon and action.
class NolkToast final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    struct Params {
        QString message;
        std::optional<NolkTone> tone;
        QString iconAsset;
        QString actionLabel;
        std::function<void()> onAction;
    };
    explicit NolkToast(Params params, QWidget *parent = nullptr);

    // Fill, foreground, border (none without a tone) and action label colours.
    QColor fillColor() const;
    QColor foregroundColor() const;
    std::optional<QColor> borderColor() const;
    QColor actionColor() const;
    qreal radius() const;

    NolkText *messageText() const { return m_message; }
    NolkIcon *icon() const { return m_icon; }
    // Present only with both a label and an action.
    NolkToastAction *action() const { return m_action; }

    NolkSemantics semantics() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyMetrics();

    Params m_params;
    NolkIcon *m_icon = nullptr;
    NolkText *m_message = nullptr;
    NolkToastAction *m_action = nullptr;
};

struct NolkToastOptions {
    std::optional<NolkTone> tone;
    // Positive: the toast goes by itself after it; zero or less: it stays until dismissed.
    std::chrono::milliseconds duration {2000};
    QString iconAsset;
    QString actionLabel;
    // Runs after the toast has been dismissed by a press on its action.
    std::function<void()> onAction;
    // Runs once when the toast goes away, however that happens.
    std::function<void()> onDismissed;
};

// Shows a toast at the top centre of the window, above everything else. A
// timed toast replaces every timed toast on screen; persistent ones stack.
// Returns the toast's dismiss function (idempotent).
std::function<void()> showNolkToast(QWidget *context, const QString &message, NolkToastOptions options = {});
// Every toast on screen goes, timed or persistent, and the hosts start afresh.
void dismissAllNolkToasts();
// The toasts on screen, oldest first (tests and diagnostics).
QList<NolkToast *> nolkToastsOnScreen();

// Where a window's root wants its toasts: over the area of its parent, which
// it follows. It takes no input and paints nothing; the toasts themselves go
// into the window's overlay layer, above every page.
class NolkToastOverlayHost final : public QWidget {
    Q_OBJECT
public:
    explicit NolkToastOverlayHost(QWidget *parent = nullptr);
    ~NolkToastOverlayHost() override;

    // The overlay of the last mounted host that is shown; none without one.
    static NolkToastOverlay *currentOverlay();
    static void bumpEpoch();
    static int epoch();

    NolkToastOverlay *overlay() const { return m_overlay; }
    // How often the overlay was replaced by a fresh, empty one.
    int overlayResets() const { return m_resets; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onEpoch();
    void fillParent();

    QPointer<NolkToastOverlay> m_overlay;
    int m_seenEpoch = 0;
    int m_resets = 0;
};

// The toasts of one host (or of one window, when no host is mounted), kept in
// that window's overlay layer and placed in the band of `area`.
class NolkToastOverlay final : public QObject {
    Q_OBJECT
public:
    NolkToastOverlay(QWidget *area, QObject *parent);
    ~NolkToastOverlay() override;

    // The overlay of `context`'s window, made on first use.
    static NolkToastOverlay *rootOf(QWidget *context);

    QWidget *window() const;
    void insert(NolkToast *toast);
    void remove(NolkToast *toast);
    bool contains(const NolkToast *toast) const;
    QList<NolkToast *> toasts() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        QPointer<NolkToast> toast;
        QPointer<QWidget> shadow;
    };
    void watchWindow();
    void place(const Entry &entry);
    void placeAll();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_area;
    QList<Entry> m_entries;
};

// The action of a toast: its label as a button, drawn dimmed while pressed.
class NolkToastAction final : public NolkPressable {
    Q_OBJECT
public:
    NolkToastAction(QString label, QColor color, std::function<void()> onPressed, QWidget *parent = nullptr);
    const QString &label() const { return m_label; }
    void setColor(const QColor &color);
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    NolkTextStyle labelStyle() const;

    QString m_label;
    QColor m_color;
};

} // namespace nolk
