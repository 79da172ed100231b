/*
 * Shows the utterances of a shared model as one side of a conversation, in that side's language. A
 * delegate measures and paints single rows, while the panel keeps the row heights, their sum and
 * the scroll offset, from which painting, scrolling and the jump button are worked out. Model
 * signals and changes of width, theme or language lead to new heights, after which the offset is
 * brought back into range. Everything is laid out in the reader's own upright coordinates; for a
 * rotated panel only the painter, the button's place and the accessible rectangles are turned. The
 * accessibility classes at the end read the same heights and texts.
 */
#include "app/pages/translation/translation_panel_view.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/translation/translation_utterance_model.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_style_painter.h"

#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAccessibleWidget>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr qreal kHeaderHeight = 36;
constexpr qreal kDotSize = 6;
constexpr qreal kTagPaddingX = 6;
constexpr qreal kTagPaddingY = 1;
constexpr qreal kTagRadius = 4;
constexpr qreal kEarlierRowOpacity = 0.55;
// Distance from the end, in pixels, that still counts as being at the bottom. With an extent of
// 300, offset 290 is at the bottom and 289 is not.
constexpr qreal kAtBottomSlack = 10;
constexpr int kJumpInset = 12;

// Spacing taken from the theme. Measuring and painting both read it here, so that a row is painted
// with the spacing its height was measured for.
struct RowMetrics {
    qreal gutter;
    qreal padding;
    qreal gap;
};

RowMetrics rowMetrics(const QWidget *widget)
{
    const NolkSpaceMetrics space = nolkSpace(widget);
    return {space.sectionDefault(), space.stackRelated(), space.inlineTight()};
}

NolkTextStyle tagStyle(const QWidget *widget)
{
    return nolkVariantStyle(nolkType(widget), NolkTextVariant::micro);
}

NolkTextStyle rowStyle(const QWidget *widget)
{
    return nolkVariantStyle(nolkType(widget), NolkTextVariant::body);
}

} // namespace

// --- the row delegate ---

struct TranslationTurnDelegate::RowLayouts {
    NolkTextLayoutCache tag;
    NolkTextLayoutCache text;
};

TranslationTurnDelegate::TranslationTurnDelegate(TranslationLanguage language, bool mine, QObject *parent)
    : QAbstractItemDelegate(parent)
    , m_language(language)
    , m_mine(mine)
{
}

// Defined here and not in the header because destroying the cached layouts needs the complete
// RowLayouts type.
TranslationTurnDelegate::~TranslationTurnDelegate() = default;

// The caches are kept by row number, so they have to go whenever a number may come to mean another
// row, as after a removal or a reset.
void TranslationTurnDelegate::clearLayouts()
{
    m_layouts.clear();
}

// Grows the cache on demand: asking for row 4 while two slots exist makes five, and slots 2 and 3
// stay null until they are used. The layouts live on the heap, so a returned reference outlasts
// later growth, but not clearLayouts(). The row must not be negative.
TranslationTurnDelegate::RowLayouts &TranslationTurnDelegate::layoutsOf(int row) const
{
    if (row >= int(m_layouts.size()))
        m_layouts.resize(size_t(row) + 1);
    std::unique_ptr<RowLayouts> &layouts = m_layouts[size_t(row)];
    if (!layouts)
        layouts = std::make_unique<RowLayouts>();
    return *layouts;
}

// The speaker is told from the language of the utterance, not from the panel's side. A code that
// yields no language compares unequal and so gets the "you" wording.
QString TranslationTurnDelegate::tagOf(const QModelIndex &index) const
{
    const S s = S::current();
    const std::optional<TranslationLanguage> spoken
        = translationLanguageFromCode(index.data(TranslationUtteranceModel::CurrLangRole).toString());
    return spoken == m_language ? translationLanguageMe(s, m_language) : translationLanguageYou(s, m_language);
}

// Reads the utterance from the concrete model, not through a role. Any other model type, such as a
// proxy, or a row out of range gives an empty text.
QString TranslationTurnDelegate::textOf(const QModelIndex &index) const
{
    const auto *model = qobject_cast<const TranslationUtteranceModel *>(index.model());
    if (!model || index.row() < 0 || index.row() >= model->rowCount())
        return {};
    return model->at(index.row()).textForRow(translationLanguageCode(m_language));
}

QSize TranslationTurnDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QWidget *widget = option.widget;
    const RowMetrics metrics = rowMetrics(widget);
    // The same width that paint() gives the text, so that both wrap alike; at least 1 for a panel
    // that has no usable width yet.
    const qreal width = std::max<qreal>(1, option.rect.width() - 2 * metrics.gutter);
    const qreal ratio = widget ? widget->devicePixelRatioF() : 1.0;
    RowLayouts &layouts = layoutsOf(index.row());
    const QSizeF tag = layouts.tag.measure(tagOf(index), tagStyle(widget), ratio, width, 1);
    const QSizeF text = layouts.text.measure(textOf(index), rowStyle(widget), ratio, width, 0);
    // Padding above and below, the pill with its own padding, the gap and the text. With padding
    // 8, tag 14, gap 4 and text 40 this is 16 + 14 + 2 + 4 + 40 = 76. A fraction is rounded up so
    // that the last line is not cut.
    const qreal height = 2 * metrics.padding + tag.height() + 2 * kTagPaddingY + metrics.gap + text.height();
    return QSize(option.rect.width(), int(std::ceil(height)));
}

void TranslationTurnDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const QWidget *widget = option.widget;
    const NolkColors colors = nolk(widget);
    const RowMetrics metrics = rowMetrics(widget);
    const QRectF box = QRectF(option.rect).adjusted(metrics.gutter, metrics.padding, -metrics.gutter, 0);
    const NolkTextStyle tagText = tagStyle(widget);
    const QString tag = tagOf(index);
    const qreal ratio = widget ? widget->devicePixelRatioF() : 1.0;
    RowLayouts &layouts = layoutsOf(index.row());
    // The pill is sized from the measured tag, so it fits the wording and hugs the text instead of
    // filling the row.
    const QSizeF tagSize = layouts.tag.measure(tag, tagText, ratio, box.width(), 1);
    const QRectF pill(box.left(), box.top(), tagSize.width() + 2 * kTagPaddingX, tagSize.height() + 2 * kTagPaddingY);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_mine ? colors.actionAccentSoft : colors.backgroundSubtle);
    painter->drawRoundedRect(pill, kTagRadius, kTagRadius);
    layouts.tag.draw(*painter, pill.adjusted(kTagPaddingX, kTagPaddingY, -kTagPaddingX, -kTagPaddingY), tag, tagText,
                     colors.textSecondary, Qt::AlignLeft | Qt::AlignVCenter, 1, true);
    // Only the latest row has the full text colour. A row's look thus depends on the row count,
    // and a new row changes the one before it, which is why the panel repaints as a whole after
    // inserts.
    const bool last = index.row() == index.model()->rowCount() - 1;
    QColor color = last ? colors.textPrimary : colors.textSecondary;
    if (!last)
        color.setAlphaF(color.alphaF() * kEarlierRowOpacity);
    const QRectF textBox(box.left(), pill.bottom() + metrics.gap, box.width(), box.bottom() - pill.bottom());
    layouts.text.draw(*painter, textBox, textOf(index), rowStyle(widget), color, Qt::AlignLeft | Qt::AlignTop, 0,
                      false);
    painter->restore();
}

// --- the panel ---

TranslationPanelView::TranslationPanelView(TranslationUtteranceModel *model, TranslationLanguage language, bool mine,
                                           bool rotated, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_delegate(new TranslationTurnDelegate(language, mine, this))
    , m_mine(mine)
    , m_rotated(rotated)
    , m_jump(new NolkIconButton(u"assets/icons/nolk/chevron-down.svg"_s, QString(), this))
{
    setObjectName(mine ? u"translation-my-panel"_s : u"translation-their-panel"_s);
    setFocusPolicy(Qt::StrongFocus);
    m_jump->setObjectName(mine ? u"translation-my-jump"_s : u"translation-their-jump"_s);
    m_jump->setSize(NolkControlSize::md);
    m_jump->setFocusPolicy(Qt::StrongFocus);
    // Turned with the panel, so that it points at the latest row for its reader.
    m_jump->setIconRotation(rotated ? 180 : 0);
    // The button does not scroll by itself; it hands the press to the panel's owner, which decides
    // what to bring to the bottom.
    m_jump->setOnPressed([this] {
        if (m_onJump)
            m_onJump();
    });
    m_jump->hide();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, this,
                     [this](const QModelIndex &, int first, int last) { measureRows(first, last); });
    QObject::connect(model, &QAbstractItemModel::dataChanged, this,
                     [this](const QModelIndex &from, const QModelIndex &to) { measureRows(from.row(), to.row()); });
    // After a reset or a removal the stored heights no longer line up with the row numbers, so
    // they are all taken anew.
    QObject::connect(model, &QAbstractItemModel::modelReset, this, [this] { remeasureAll(); });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { remeasureAll(); });
    installTranslationPanelAccessibility();
    // Picks up rows the model already held before the signals were connected.
    remeasureAll();
}

// The language decides the tag and the text of every row, and with them the heights, so a change
// needs a full measure and not just a repaint.
void TranslationPanelView::setLanguage(TranslationLanguage language)
{
    if (m_delegate->language() == language)
        return;
    m_delegate->setLanguage(language);
    remeasureAll();
}

void TranslationPanelView::setPlaceholder(const QString &text)
{
    m_placeholder = text;
    update();
}

QString TranslationPanelView::labelText() const
{
    return translationLanguageLabel(S::of(this), m_delegate->language());
}

// The area below the label row and its one-pixel line. A panel 200 high leaves a list from 37 to
// 200, 163 high; a panel lower than the header gives a height of 0, never a negative one.
QRectF TranslationPanelView::listRect() const
{
    return QRectF(0, kHeaderHeight + 1, width(), std::max<qreal>(0, height() - kHeaderHeight - 1));
}

qreal TranslationPanelView::contentHeight() const
{
    return m_total;
}

// The largest valid offset: content of 500 in a list 163 high gives 337, and content that fits
// gives 0.
qreal TranslationPanelView::maxScrollExtent() const
{
    return std::max<qreal>(0, contentHeight() - listRect().height());
}

// The row's place in upright panel coordinates with the scroll offset applied, so it may lie
// outside the list. Adds up the heights before it; a row without a height yet gets an empty
// rectangle at the end.
QRectF TranslationPanelView::rowRect(int row) const
{
    qreal top = listRect().top() - m_offset;
    for (int i = 0; i < row && i < m_heights.size(); ++i)
        top += m_heights.at(i);
    return QRectF(0, top, width(), row < m_heights.size() ? m_heights.at(row) : 0);
}

// Half a turn about the panel's centre: in a panel of 300 by 200 the point (10, 20) becomes (290,
// 180). The turn is its own inverse.
QPointF TranslationPanelView::toPanel(const QPointF &point) const
{
    return m_rotated ? QPointF(width() - point.x(), height() - point.y()) : point;
}

// The turned rectangle starts at what was its bottom right corner, hence right() and bottom()
// here.
QRectF TranslationPanelView::toScreen(const QRectF &rect) const
{
    if (!m_rotated)
        return rect;
    return QRectF(width() - rect.right(), height() - rect.bottom(), rect.width(), rect.height());
}

// The option sits at top 0, which is enough for measuring; painting moves it to the row's real
// place.
QStyleOptionViewItem TranslationPanelView::optionFor(int row) const
{
    QStyleOptionViewItem option;
    option.widget = this;
    option.rect = QRect(0, 0, width(), row < m_heights.size() ? int(m_heights.at(row)) : 0);
    return option;
}

void TranslationPanelView::measureRows(int first, int last)
{
    // The short way holds only while the known heights were taken at this width and, together with
    // the reported rows, cover the model. With 3 heights, one reported row and 5 rows in the
    // model, 3 + 1 < 5 and everything is measured again.
    if (m_measuredWidth != width() || m_heights.size() + (last - first + 1) < m_model->rowCount()) {
        remeasureAll();
        return;
    }
    for (int row = first; row <= last; ++row) {
        const qreal height = m_delegate->sizeHint(optionFor(row), m_model->index(row)).height();
        if (row < m_heights.size()) {
            // Only the difference goes into the sum: a row growing from 40 to 60 adds 20.
            m_total += height - m_heights.at(row);
            m_heights[row] = height;
        } else {
            m_heights.insert(row, height);
            m_total += height;
        }
    }
    while (m_heights.size() > m_model->rowCount())
        m_total -= m_heights.takeLast();
    // The offset is only ever lowered here, so new rows at the end do not move what is being read.
    // At offset 300 of 300, a new row of 60 makes the extent 360; 300 is then below 350 and the
    // jump button appears.
    m_offset = std::min(m_offset, maxScrollExtent());
    updatePinned();
    update();
}

void TranslationPanelView::remeasureAll()
{
    m_delegate->clearLayouts();
    // Remembered so that measureRows() and resizeEvent() can tell whether the heights still fit
    // the panel.
    m_measuredWidth = width();
    m_heights.clear();
    m_total = 0;
    const int rows = m_model->rowCount();
    m_heights.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        m_heights.append(0);
        const qreal height = m_delegate->sizeHint(optionFor(row), m_model->index(row)).height();
        m_heights[row] = height;
        m_total += height;
    }
    m_offset = std::clamp<qreal>(m_offset, 0, maxScrollExtent());
    updatePinned();
    update();
}

// The way wheel and keys move the list. An offset that does not change after clamping, as at
// either end, emits nothing; otherwise the signal comes last, when offset and button already
// agree.
void TranslationPanelView::scrollTo(qreal offset)
{
    const qreal clamped = std::clamp<qreal>(offset, 0, maxScrollExtent());
    if (clamped == m_offset)
        return;
    m_offset = clamped;
    update();
    updatePinned();
    Q_EMIT scrolled();
}

// Unlike scrollTo() this does not emit scrolled(). The flag is cleared along with hiding the
// button, since updatePinned() acts only when the flag changes and would otherwise miss the next
// time it is needed.
void TranslationPanelView::jumpToBottom()
{
    m_offset = maxScrollExtent();
    m_jumpFlag = false;
    m_jump->hide();
    update();
}

// Has to follow every change of offset, content height or list height. The button is touched only
// when the answer changes.
void TranslationPanelView::updatePinned()
{
    const qreal extent = maxScrollExtent();
    const bool atBottom = m_offset >= extent - kAtBottomSlack;
    const bool flag = extent > 0 && !atBottom;
    if (flag == m_jumpFlag)
        return;
    m_jumpFlag = flag;
    m_jump->setVisible(flag && m_model->rowCount() > 0);
    placeJumpButton();
}

// The button is a child widget, which the painter's rotation does not reach, so its rectangle is
// turned by hand. In a rotated panel of 300 by 200 a button of 40 by 40 goes from (248, 148) to
// (12, 12): the screen's top left, the reader's bottom right.
void TranslationPanelView::placeJumpButton()
{
    const QSize size = m_jump->sizeHint();
    const QRectF list = listRect();
    const QRectF own(list.right() - kJumpInset - size.width(), list.bottom() - kJumpInset - size.height(), size.width(),
                     size.height());
    m_jump->setGeometry(toScreen(own).toRect());
}

void TranslationPanelView::resizeEvent(QResizeEvent *)
{
    // Only the width affects line wrapping. A change of height alone keeps the row heights and
    // just moves the scroll limit.
    if (width() != m_measuredWidth)
        remeasureAll();
    else {
        m_offset = std::clamp<qreal>(m_offset, 0, maxScrollExtent());
        updatePinned();
    }
    placeJumpButton();
}

void TranslationPanelView::wheelEvent(QWheelEvent *event)
{
    // One usual wheel notch of 120 units scrolls 48 pixels. The sign turns with the panel, so that
    // the rows follow the wheel in the same screen direction on both sides.
    const qreal delta = event->angleDelta().y() / 120.0 * 48;
    scrollTo(m_offset + (m_rotated ? delta : -delta));
    event->accept();
}

void TranslationPanelView::keyPressEvent(QKeyEvent *event)
{
    // A page leaves 24 pixels of the previous one in view: 139 for a list of 163. The lower bound
    // keeps the step positive in a very low list.
    const qreal page = std::max<qreal>(listRect().height() - 24, 24);
    // The keys act in the panel's own direction: its reader's down is the latest row.
    switch (event->key()) {
    case Qt::Key_Down: scrollTo(m_offset + 48); break;
    case Qt::Key_Up: scrollTo(m_offset - 48); break;
    case Qt::Key_PageDown: scrollTo(m_offset + page); break;
    case Qt::Key_PageUp: scrollTo(m_offset - page); break;
    case Qt::Key_End: scrollTo(maxScrollExtent()); break;
    case Qt::Key_Home: scrollTo(0); break;
    // Returns before accept(), so that keys the panel does not use are left to the base class.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void TranslationPanelView::changeEvent(QEvent *event)
{
    // The tags come from the translated strings, so their widths and heights may change with the
    // interface language.
    if (event->type() == QEvent::LanguageChange)
        remeasureAll();
    QWidget::changeEvent(event);
}

bool TranslationPanelView::event(QEvent *event)
{
    // Fonts and spacing come from the theme, so the heights have to be taken again; the event
    // still goes on to the base class.
    if (nolkIsThemeEvent(event))
        remeasureAll();
    return QWidget::event(event);
}

void TranslationPanelView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_rotated) {
        // Together these map (x, y) to (width - x, height - y), the same turn as toScreen(), which
        // keeps the painted rows in line with the button and the accessible rectangles.
        painter.translate(width(), height());
        painter.rotate(180);
    }
    const NolkColors colors = nolk(this);
    const RowMetrics metrics = rowMetrics(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The label row: a dot in the side's colour and the language.
    const qreal dotY = (kHeaderHeight - kDotSize) / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_mine ? colors.actionAccent : colors.textSecondary);
    painter.drawEllipse(QRectF(metrics.gutter, dotY, kDotSize, kDotSize));
    const qreal labelLeft = metrics.gutter + kDotSize + metrics.gap * 2;
    NolkTextPainter::draw(painter, QRectF(labelLeft, 0, width() - labelLeft - metrics.gutter, kHeaderHeight),
                          labelText(), nolkVariantStyle(nolkType(this), NolkTextVariant::label), colors.textSecondary,
                          Qt::AlignLeft | Qt::AlignVCenter, 1, true);
    painter.fillRect(QRectF(0, kHeaderHeight, width(), 1), colors.borderDefault);

    const QRectF list = listRect();
    // Set only after the header is painted; it keeps rows that are partly scrolled out from
    // running over the label.
    painter.setClipRect(list);
    if (m_model->rowCount() == 0) {
        NolkTextPainter::draw(painter, list.adjusted(metrics.gutter, 0, -metrics.gutter, 0), m_placeholder,
                              rowStyle(this), colors.textTertiary, Qt::AlignCenter);
        return;
    }
    qreal top = list.top() - m_offset;
    for (int row = 0; row < m_heights.size(); ++row) {
        const qreal height = m_heights.at(row);
        // Rows above the list only add their height, and the loop ends at the first one past the
        // bottom, so just the rows in view are painted.
        if (top + height >= list.top() && top <= list.bottom()) {
            QStyleOptionViewItem option = optionFor(row);
            option.rect.moveTop(int(top));
            m_delegate->paint(&painter, option, m_model->index(row));
        }
        top += height;
        if (top > list.bottom())
            break;
    }
}

// --- accessibility ---

namespace {

class TranslationRowAccessible;

// The panel as a list whose items are its rows, in the model's order, then its jump button.
class TranslationPanelAccessible final : public QAccessibleWidget {
public:
    explicit TranslationPanelAccessible(TranslationPanelView *panel)
        : QAccessibleWidget(panel, QAccessible::List)
    {
    }
    ~TranslationPanelAccessible() override;

    TranslationPanelView *panel() const { return static_cast<TranslationPanelView *>(widget()); }
    int rowCount() const { return panel()->model()->rowCount(); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return panel()->labelText();
        // The placeholder is painted and is no widget of its own, so an empty panel offers it as
        // its description.
        if (t == QAccessible::Description && rowCount() == 0)
            return panel()->placeholder();
        return QAccessibleWidget::text(t);
    }
    // Rows come first, then the child widgets: with 3 rows, index 3 is the first child widget.
    int childCount() const override { return rowCount() + QAccessibleWidget::childCount(); }
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

private:
    // Slot n stands for row n. Filled on demand by child(), which is const, and kept when the
    // model shrinks; the row objects then report themselves invalid.
    mutable std::vector<QAccessible::Id> m_rows;
};

// Stands for a row by number only and reads the model and the panel on every query, so it needs no
// update when a text changes or the list scrolls. The guarded pointer covers a panel that is gone.
class TranslationRowAccessible final : public QAccessibleInterface {
public:
    TranslationRowAccessible(TranslationPanelView *panel, int row)
        : m_panel(panel)
        , m_row(row)
    {
    }

    bool isValid() const override { return m_panel && m_row < m_panel->model()->rowCount(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_panel ? m_panel->window()->windowHandle() : nullptr; }
    QVector<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation) const override
    {
        return {};
    }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_panel); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return {};
        const QModelIndex index = m_panel->model()->index(m_row);
        return m_panel->delegate()->tagOf(index) + u": "_s + m_panel->delegate()->textOf(index);
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // From upright panel coordinates through the rotation to the global screen position, in
        // that order, since mapToGlobal() knows nothing of the painted turn.
        const QRect local = m_panel->toScreen(m_panel->rowRect(m_row)).toRect();
        return QRect(m_panel->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        const QRectF box = m_panel ? m_panel->rowRect(m_row) : QRectF();
        // A row scrolled out of the list stays a child but is marked invisible.
        state.invisible = !m_panel || !box.intersects(m_panel->listRect());
        return state;
    }

private:
    QPointer<TranslationPanelView> m_panel;
    int m_row;
};

// The row interfaces have no QObject whose end would remove them, so the panel's interface has to
// delete what it registered.
TranslationPanelAccessible::~TranslationPanelAccessible()
{
    for (QAccessible::Id id : m_rows)
        QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface *TranslationPanelAccessible::child(int index) const
{
    const int rows = rowCount();
    if (index < 0)
        return nullptr;
    if (index >= rows)
        return QAccessibleWidget::child(index - rows);
    // Fills every slot up to the index, so that position and row number stay equal: asking for row
    // 4 with two slots filled creates rows 2, 3 and 4.
    while (int(m_rows.size()) <= index)
        m_rows.push_back(
            QAccessible::registerAccessibleInterface(new TranslationRowAccessible(panel(), int(m_rows.size()))));
    return QAccessible::accessibleInterface(m_rows.at(size_t(index)));
}

// The reverse of child(). A row object left over from a longer model gives -1, and a child
// widget's index is moved past the rows.
int TranslationPanelAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (QAccessible::accessibleInterface(m_rows[i]) == child)
            return int(i) < rowCount() ? int(i) : -1;
    }
    const int widgetIndex = QAccessibleWidget::indexOfChild(child);
    return widgetIndex < 0 ? -1 : rowCount() + widgetIndex;
}

QAccessibleInterface *translationPanelFactory(const QString &, QObject *object)
{
    if (auto *panel = qobject_cast<TranslationPanelView *>(object))
        return new TranslationPanelAccessible(panel);
    // Null leaves the object to the other accessibility factories.
    return nullptr;
}

} // namespace

void installTranslationPanelAccessibility()
{
    // Every panel calls this from its constructor; the static initialiser installs the factory on
    // the first call only.
    static const bool installed = [] {
        QAccessible::installFactory(&translationPanelFactory);
        return true;
    }();
    static_cast<void>(installed);
}

} // namespace nolk
