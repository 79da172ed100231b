#pragma once

#include "app/widgets/base/nolk_surface.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QLabel;
class QScrollArea;
class QTextEdit;
class QGraphicsOpacityEffect;

namespace nolk {

class MeetingLoadingDots;
class NolkIconButton;
class NolkText;
class Timer;
class WordInterpretController;

enum class MeetingWordInterpretPanelVariant { docked, floating };

// A label beside the loading dots ("Analyzing…").
class MeetingWordInterpretLoadingRow final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingWordInterpretLoadingRow(QWidget *parent = nullptr);
    void setLabel(const QString &label);
    NolkText *label() const { return m_label; }
    MeetingLoadingDots *dots() const { return m_dots; }

protected:
    bool event(QEvent *event) override;

private:
    void applyMetrics();
    QWidget *m_square;
    MeetingLoadingDots *m_dots;
    NolkText *m_label;
};

// An error line, with the inline "Try again" when a retry is offered.
class MeetingWordInterpretInlineError final : public QWidget {
    Q_OBJECT
public:
    static constexpr QStringView kRetryLink = u"retry";

    explicit MeetingWordInterpretInlineError(QWidget *parent = nullptr);
    // A retry of none shows the message alone.
    void setError(const QString &message, std::function<void()> onRetry);
    const QString &message() const { return m_message; }
    bool offersRetry() const { return static_cast<bool>(m_onRetry); }
    QLabel *label() const { return m_label; }

protected:
    bool event(QEvent *event) override;
    // Return, Enter or Space runs the retry while the line has the focus.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void render();
    QLabel *m_label;
    QString m_message;
    std::function<void()> m_onRetry;
};

// One selection analysis of the record window: a header with a close
// button, the selected text, and the answer as it streams in with a loading
// row, or an inline error with an optional retry. It keeps no state: it
// reads the controller whenever the record page repaints (refresh()).
class MeetingWordInterpretPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr QStringView kKey = u"meeting-word-interpret-panel";
    static constexpr QStringView kCloseKey = u"meeting-word-interpret-close";
    static constexpr QStringView kSelectedTextKey = u"meeting-word-interpret-selected-text";
    static constexpr QStringView kAnswerKey = u"meeting-word-interpret-answer";
    static constexpr QStringView kLoadingKey = u"meeting-word-interpret-loading";
    static constexpr QStringView kErrorKey = u"meeting-word-interpret-error";

    MeetingWordInterpretPanel(WordInterpretController *controller, std::function<void()> onClose,
                              std::function<void()> onRetry, MeetingWordInterpretPanelVariant variant,
                              QWidget *parent = nullptr);
    ~MeetingWordInterpretPanel() override;

    MeetingWordInterpretPanelVariant variant() const { return m_variant; }
    // Reads the controller again.
    void refresh();

    // The selection as the chip shows it: wrapped in “ ” unless already quoted.
    static QString quoted(const QString &text);

    // What is on screen, for the record page's tests.
    NolkText *selectedTextView() const { return m_selected; }
    QTextEdit *answerView() const { return m_answer; }
    // The row shown alone (no answer yet) or the one under the answer.
    MeetingWordInterpretLoadingRow *visibleLoadingRow() const;
    MeetingWordInterpretInlineError *visibleError() const;
    NolkIconButton *closeButton() const { return m_close; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyMetrics();
    void applyTexts();
    void setAnswer(const QString &content);

    QPointer<WordInterpretController> m_controller;
    std::function<void()> m_onClose;
    std::function<void()> m_onRetry;
    MeetingWordInterpretPanelVariant m_variant;

    NolkText *m_title = nullptr;
    NolkIconButton *m_close = nullptr;
    QWidget *m_chip = nullptr;
    NolkText *m_chipLabel = nullptr;
    NolkText *m_selected = nullptr;
    MeetingWordInterpretLoadingRow *m_loneLoading = nullptr;
    MeetingWordInterpretInlineError *m_loneError = nullptr;
    QScrollArea *m_scroll = nullptr;
    QTextEdit *m_answer = nullptr;
    QWidget *m_trailLoadingGap = nullptr;
    MeetingWordInterpretLoadingRow *m_trailLoading = nullptr;
    QWidget *m_trailErrorGap = nullptr;
    MeetingWordInterpretInlineError *m_trailError = nullptr;
    QWidget *m_filler = nullptr;
    QString m_shownContent;
};

// The floating panel on its card (surface fill, card corners, floating
// shadow), sized to the space it is given; slides in from the lower right
// when it is shown for an opened panel.
class MeetingWordInterpretFloatingHost final : public NolkSurface {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kEntranceDuration {220};
    static constexpr QPoint kEntranceOffset {16, 28};

    explicit MeetingWordInterpretFloatingHost(MeetingWordInterpretPanel *panel, QWidget *parent = nullptr);
    ~MeetingWordInterpretFloatingHost() override;

    MeetingWordInterpretPanel *panel() const { return m_panel; }
    // Where the host lies when no entrance moves it.
    void setRestGeometry(const QRect &rect);
    // The panel closed: its next appearance slides in again.
    void rearmEntrance() { m_entered = false; }
    bool isAnimating() const;
    // 0 at the start of the entrance, 1 at rest.
    qreal entranceProgress() const { return m_progress; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void step();
    void place();

    MeetingWordInterpretPanel *m_panel;
    QRect m_rest;
    bool m_entered = false;
    qreal m_progress = 1;
    std::chrono::milliseconds m_startedAt {0};
    std::unique_ptr<Timer> m_timer;
    QGraphicsOpacityEffect *m_opacity = nullptr;
};

// Lays the floating host over the interpretation column: from the slot's
// top-left corner to `endInset` before its end and the control inset above its bottom.
class MeetingWordInterpretOverlay final : public QWidget {
    Q_OBJECT
public:
    MeetingWordInterpretOverlay(MeetingWordInterpretFloatingHost *host, qreal endInset, QWidget *parent = nullptr);

    MeetingWordInterpretFloatingHost *host() const { return m_host; }
    void setEndInset(qreal endInset);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutHost();
    MeetingWordInterpretFloatingHost *m_host;
    qreal m_endInset;
};

} // namespace nolk
