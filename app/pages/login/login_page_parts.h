#pragma once

#include "app/widgets/base/nolk_pressable.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QTimer;

namespace nolk {

class Timer;

// The brand wordmark; a long press opens the environment picker while
// developer mode is on.
class LoginBrandWordmark final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;

    explicit LoginBrandWordmark(QWidget *parent = nullptr);
    void setOnLongPress(std::function<void()> onLongPress);
    bool hasLongPress() const { return static_cast<bool>(m_onLongPress); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onLongPress;
    Timer *m_pressTimer;
};

// The radio mark of one row of the environment picker.
class LoginEnvRadioMark final : public QWidget {
    Q_OBJECT
public:
    explicit LoginEnvRadioMark(bool selected, QWidget *parent = nullptr);
    bool selected() const { return m_selected; }
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selected;
};

// One row of the environment picker: its mark, label and description.
class LoginEnvRow final : public NolkPressable {
    Q_OBJECT
public:
    LoginEnvRow(const QString &label, const QString &description, bool selected, std::function<void()> onPressed,
                QWidget *parent = nullptr);
    bool selected() const { return m_selected; }

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool m_selected;
};

// One run of an agreement line: plain text, or a link that opens its page.
struct LoginTextRun {
    QString text;
    std::function<void()> onTap;
};

// A wrapping line of escaped text runs of which some are links; links show
// the click cursor and run their action.
class LoginLinkText final : public QLabel {
    Q_OBJECT
public:
    struct Style {
        bool micro = false; // supportingMicro, else supportingCaption
        bool tertiary = false; // textTertiary, else textSecondary
        bool linksSecondary = false; // links in textSecondary, else the text's colour
        bool centred = false;
    };
    LoginLinkText(Style style, QWidget *parent = nullptr);
    void setRuns(QList<LoginTextRun> runs);
    // Runs the action of link `index` (tests and the accessibility bus).
    bool activateLink(int index);
    int linkCount() const { return int(m_runs.size()); }

protected:
    bool event(QEvent *event) override;

private:
    void render();
    Style m_style;
    QList<LoginTextRun> m_runs;
};

} // namespace nolk
