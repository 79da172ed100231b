#pragma once

#include "app/models/chat/chat_content.h"
#include "app/widgets/base/nolk_semantics.h"

#include <QtWidgets/QWidget>

#include <chrono>
#include <optional>

class QHBoxLayout;

namespace nolk {

class ChatReplyText;
class NolkIcon;
class NolkSpinner;
class S;
class Timer;

// The live status of a reply: the session's status text, else while streaming
// the newest non-blank progress block; none once the reply has finished.
std::optional<QString> resolveChatReplyStatusText(const QList<ChatContentBlock> &blocks, const QString &streamingStatus,
                                                  bool streaming);
// "Thinking" and "Research" exactly name their modes; anything else is the fast mode.
QString chatModeLabel(const S &s, const QString &mode);

// A spinner and the status text, announced as a live region.
class ChatRouteStatusRow final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    explicit ChatRouteStatusRow(const QString &text, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;
    NolkSemantics semantics() const override;

private:
    ChatReplyText *m_text;
};

// One pill of the badge row: a sparkles icon and a label, in the accent
// colour (the mode) or the success colour (the agent).
class ChatReplyBadge final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    enum class Kind { mode, agent };
    ChatReplyBadge(Kind kind, QString label, QWidget *parent = nullptr);
    void setLabel(const QString &label);
    const QString &label() const { return m_label; }
    Kind kind() const { return m_kind; }
    QSize sizeHint() const override;
    NolkSemantics semantics() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;
    Kind m_kind;
    QString m_label;
};

// The mode and agent badges of a streaming reply; each shows only with its value.
class ChatModeAgentBadges final : public QWidget {
    Q_OBJECT
public:
    explicit ChatModeAgentBadges(QWidget *parent = nullptr);
    void setValues(const QString &mode, const QString &agent);
    ChatReplyBadge *modeBadge() const { return m_mode; }
    ChatReplyBadge *agentBadge() const { return m_agent; }

private:
    ChatReplyBadge *m_mode;
    ChatReplyBadge *m_agent;
};

// The block that blinks after a streaming reply's last block: its opacity
// goes 0 to 1 in 600 ms and back on the runtime clock, while it is shown.
class ChatStreamingCursor final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kHalfPeriod {600};
    explicit ChatStreamingCursor(QWidget *parent = nullptr);
    ~ChatStreamingCursor() override;
    qreal opacity() const;
    bool isAnimating() const;
    QSize sizeHint() const override { return {8, 18}; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Timer *m_timer;
    std::chrono::milliseconds m_startedAt {0};
};

} // namespace nolk
