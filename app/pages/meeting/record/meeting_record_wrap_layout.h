#pragma once

#include <QtCore/QList>
#include <QtWidgets/QLayout>

namespace nolk {

// Items in a row that wraps onto further runs, each run centred vertically
// and laid out from the start edge of the text direction (or centred).
class MeetingRecordWrapLayout final : public QLayout {
public:
    MeetingRecordWrapLayout(int spacing, int runSpacing, QWidget *parent = nullptr);
    ~MeetingRecordWrapLayout() override;

    // Each run centred across the width instead of starting at the start edge.
    void setCentred(bool centred) { m_centred = centred; }

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
    int m_runSpacing;
    bool m_centred = false;
};

} // namespace nolk
