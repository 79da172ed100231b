#pragma once

#include "app/models/chat/chat_reply_cards.h"
#include "app/widgets/base/nolk_semantics.h"

#include <QtCore/QJsonObject>
#include <QtWidgets/QWidget>

#include <functional>

namespace nolk {

class NolkButton;

// The two notices a reply can end in: its generation failed (with a retry),
// or the subscription ran out or the points are used up (with a way to
// resolve it). Announced as a live region; without a callback no button shows.
class ChatNoticeCard final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    enum class Kind { replyFailure, quotaBlocked };
    ChatNoticeCard(Kind kind, std::function<void()> onAction, QWidget *parent = nullptr);
    Kind kind() const { return m_kind; }
    QString title() const;
    QString message() const;
    NolkButton *button() const { return m_button; }
    NolkSemantics semantics() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    NolkButton *m_button = nullptr;
};

// "本次任务消耗：120": one line as narrow as its text, read as one label;
// none when it would be empty.
QWidget *buildChatPointsConsumptionCard(const PointsConsumptionCardData &data, QWidget *parent = nullptr);

// Any other card: its name in the accent colour over its first six data
// entries ("key: value"), in the order the card's text gives them.
class ChatGenericCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 6;
    ChatGenericCard(const QString &name, const QJsonObject &data, const QStringList &keyOrder,
                    QWidget *parent = nullptr);
    // The rows shown, as "key: value".
    QStringList rows() const { return m_rows; }

private:
    QStringList m_rows;
};

} // namespace nolk
