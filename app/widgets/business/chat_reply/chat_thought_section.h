#pragma once

#include "app/widgets/base/nolk_pressable.h"

#include <QtWidgets/QScrollArea>

#include <optional>

class QVariantAnimation;

namespace nolk {

class ChatReplyText;
class NolkIcon;
class NolkSpinner;

// The reasoning text of a thought, at most 95 high; a longer one scrolls.
class ChatThoughtSummary final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kMaxHeight = 95;
    explicit ChatThoughtSummary(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, std::min(kMaxHeight, sizeHint().height())}; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ChatReplyText *m_text;
};

// A reply's reasoning: a bordered section whose header says whether the
// model still thinks or how long it thought. It opens by itself while the
// model thinks and closes when thinking ends, unless the user's last click
// opened it (pinned); a click toggles it only once thinking is over.
class ChatThoughtSection final : public NolkPressable {
    Q_OBJECT
public:
    struct Inputs {
        QString text;
        bool thinking = false;
        std::optional<qint64> startMs;
        std::optional<qint64> endMs;
    };
    explicit ChatThoughtSection(Inputs inputs, QWidget *parent = nullptr);
    ~ChatThoughtSection() override;

    // New inputs keep the state: thinking ending closes an unpinned section,
    // thinking starting opens it.
    void setInputs(Inputs inputs);
    bool isExpanded() const { return m_expanded; }
    bool isPinned() const { return m_pinned; }
    QString headerLabel() const;
    ChatThoughtSummary *summary() const { return m_summary; }
    // The chevron's turn, 0 (closed) to 0.5 (open).
    qreal chevronTurns() const { return m_turns; }

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    void toggle();
    void apply();
    Inputs m_inputs;
    bool m_expanded = true;
    bool m_pinned = false;
    NolkSpinner *m_spinner;
    ChatReplyText *m_label;
    QWidget *m_chevron;
    ChatThoughtSummary *m_summary;
    QVariantAnimation *m_turn;
    qreal m_turns = 0;
};

} // namespace nolk
