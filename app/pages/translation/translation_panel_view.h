#pragma once

#include "app/services/translation/translation_language.h"

#include <QtWidgets/QAbstractItemDelegate>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace nolk {

class NolkIconButton;
class TranslationUtteranceModel;

// One row of a panel: the "Me"/"You" tag in the panel's language over the
// utterance's text in it. The last row reads in the primary text colour,
// earlier ones fade back.
class TranslationTurnDelegate final : public QAbstractItemDelegate {
    Q_OBJECT
public:
    TranslationTurnDelegate(TranslationLanguage language, bool mine, QObject *parent = nullptr);
    ~TranslationTurnDelegate() override;

    void setLanguage(TranslationLanguage language) { m_language = language; }
    TranslationLanguage language() const { return m_language; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    QString tagOf(const QModelIndex &index) const;
    QString textOf(const QModelIndex &index) const;
    // Drops the rows' kept layouts (the list was emptied or rebuilt).
    void clearLayouts();

private:
    struct RowLayouts;
    RowLayouts &layoutsOf(int row) const;

    TranslationLanguage m_language;
    bool m_mine;
    // Each row's text shaped once: a paint of the list does not shape it again.
    mutable std::vector<std::unique_ptr<RowLayouts>> m_layouts;
};

// A panel of the face-to-face screen: its language's label, a rule and the
// utterances in that language, or a placeholder while there are none. Their
// panel is drawn turned by 180 degrees for the person across the desk; it
// still reads in order to assistive technology. A scrolled-up panel offers a
// button that jumps to the latest row.
class TranslationPanelView final : public QWidget {
    Q_OBJECT
public:
    TranslationPanelView(TranslationUtteranceModel *model, TranslationLanguage language, bool mine, bool rotated,
                         QWidget *parent = nullptr);

    void setLanguage(TranslationLanguage language);
    void setPlaceholder(const QString &text);
    void setOnJump(std::function<void()> onJump) { m_onJump = std::move(onJump); }

    TranslationUtteranceModel *model() const { return m_model; }
    TranslationTurnDelegate *delegate() const { return m_delegate; }
    bool isRotated() const { return m_rotated; }
    QString labelText() const;
    const QString &placeholder() const { return m_placeholder; }

    // Scrolling, in the panel's own direction (down is towards the latest row).
    qreal scrollOffset() const { return m_offset; }
    qreal maxScrollExtent() const;
    void scrollTo(qreal offset);
    void jumpToBottom();
    bool jumpFlag() const { return m_jumpFlag; }
    NolkIconButton *jumpButton() const { return m_jump; }

    // The list's area and a row's box in the panel's own (unturned) coordinates.
    QRectF listRect() const;
    QRectF rowRect(int row) const;
    // A point on screen in the panel's own coordinates.
    QPointF toPanel(const QPointF &point) const;
    QRectF toScreen(const QRectF &rect) const;

Q_SIGNALS:
    void scrolled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    QStyleOptionViewItem optionFor(int row) const;
    void measureRows(int first, int last);
    void remeasureAll();
    void placeJumpButton();
    void updatePinned();
    qreal contentHeight() const;

    TranslationUtteranceModel *m_model;
    TranslationTurnDelegate *m_delegate;
    bool m_mine;
    bool m_rotated;
    QString m_placeholder;
    QList<qreal> m_heights;
    qreal m_total = 0;
    int m_measuredWidth = -1;
    qreal m_offset = 0;
    bool m_jumpFlag = false;
    NolkIconButton *m_jump;
    std::function<void()> m_onJump;
};

// The panels' accessibility: a list whose items are the rows in order.
void installTranslationPanelAccessibility();

} // namespace nolk
