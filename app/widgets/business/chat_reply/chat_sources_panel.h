#pragma once

#include "app/models/chat/chat_source_item.h"
#include "app/widgets/base/nolk_pressable.h"

#include <QtWidgets/QWidget>

namespace nolk {

class NolkAnchoredPopover;

// One source of the panel: its number, title, description and origin; a
// click opens its link when it has one (web and mail links only).
class ChatSourceRow final : public NolkPressable {
    Q_OBJECT
public:
    ChatSourceRow(int index, ChatSourceItem item, bool isKbSources, QWidget *parent = nullptr);
    const ChatSourceItem &item() const { return m_item; }
    // The description as shown: each literal backslash-n a space.
    QString shownDescription() const;
    void open();

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    ChatSourceItem m_item;
};

// The list of sources, or the no-sources text; it fills the height it gets.
class ChatSourcesPanelBody final : public QWidget {
    Q_OBJECT
public:
    ChatSourcesPanelBody(QList<ChatSourceItem> sources, bool isKbSources, QWidget *parent = nullptr);
    QList<ChatSourceRow *> rows() const { return m_rows; }

private:
    QList<ChatSourceRow *> m_rows;
};

// The chip under a reply with the number of its sources; a click opens the
// titled panel of them next to it.
class ChatSourcesToolbarChip final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kPanelWidth = 392;
    ChatSourcesToolbarChip(QList<ChatSourceItem> sources, bool isKbSources, QWidget *parent = nullptr);
    NolkAnchoredPopover *popover() const { return m_popover; }
    QString panelTitle() const;
    // The panel's content for the height the popover offers.
    QWidget *buildPanel(qreal maxHeight) const;

private:
    QList<ChatSourceItem> m_sources;
    bool m_isKbSources;
    NolkAnchoredPopover *m_popover;
};

} // namespace nolk
