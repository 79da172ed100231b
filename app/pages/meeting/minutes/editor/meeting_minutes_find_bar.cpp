/*
 * Puts find and replace over the editors of one host widget: a bar for the query and replacement,
 * a see-through layer that paints the matches, and a scope that ties both to one controller. The
 * bar sends typing and button presses to the controller, and the controller's changed signal runs
 * follow(), which builds or drops the bar and has the layer read its boxes again. Scrolling,
 * relayout and resizing take a second path: they mark the boxes stale at once and gather into one
 * update on a zero timer. A paint that comes before that timer reads the boxes itself and
 * remembers which areas it left unpainted.
 */
#include "app/pages/meeting/minutes/editor/meeting_minutes_find_bar.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kFindTag = u"MeetingMinutesFind";

using FindBoxes = QList<std::pair<QRect, bool>>;

// Where the boxes of one list that the other lacks stand.
QRegion changedBoxes(const FindBoxes &from, const FindBoxes &to)
{
    QRegion region;
    // The flag is compared along with the rectangle. When the current match moves from A to B, (A,
    // true), (B, false) becomes (A, false), (B, true), so both are repainted, while an unchanged C
    // is left out.
    for (const auto &box : from)
        if (!to.contains(box))
            region += box.first;
    for (const auto &box : to)
        if (!from.contains(box))
            region += box.first;
    return region;
}

// Where the matches are painted: over the whole dialog, taking no input.
// The boxes are read when the matches or their places change, not on every
// paint: anything under the layer that repaints repaints it too, and a box is
// laid out from its line's shaped text. A change repaints only the boxes that
// went or came, not the whole dialog under them.
class FindHighlightLayer final : public QWidget {
public:
    FindHighlightLayer(MeetingMinutesFindController *controller, QWidget *parent)
        : QWidget(parent)
        , m_controller(controller)
    {
        setObjectName(u"minutes-find-highlights"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Qt then fills no background first, so the dialog shows through wherever there is no
        // match.
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    // The matches or their places changed: read the boxes and repaint where they differ.
    void refresh()
    {
        FindBoxes boxes = read();
        // The comparison needs the old list, so it comes before m_boxes is replaced. Areas owed by
        // an earlier frame are added and the debt is cleared, since this update covers them.
        const QRegion dirty = changedBoxes(m_boxes, boxes) + std::exchange(m_owed, QRegion());
        m_boxes = std::move(boxes);
        m_stale = false;
        if (!dirty.isEmpty())
            update(dirty);
    }
    // Something under the layer moved: the boxes read last may no longer be where they show.
    void invalidate() { m_stale = true; }
    bool isStale() const { return m_stale; }
    // After a frame that read the boxes anew: where it did not paint and boxes went or came.
    void settle()
    {
        // No boxes are read here: the frame has already stored the new ones, and only the areas
        // outside its region remain to be painted.
        const QRegion dirty = std::exchange(m_owed, QRegion());
        if (!dirty.isEmpty())
            update(dirty);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (!m_controller || !m_controller->isOpen())
            return;
        // A frame before the pending refresh paints the boxes where they are
        // now; outside it the screen still shows the old ones.
        if (m_stale) {
            FindBoxes boxes = read();
            // Every difference is owed first, and the region of this frame is taken off below. If
            // a box moves from y 100 to y 80 and the frame covers only y 70 to 99, the old place
            // at y 100 stays owed until refresh() or settle().
            m_owed += changedBoxes(m_boxes, boxes);
            m_boxes = std::move(boxes);
            m_stale = false;
        }
        // Done on frames that read nothing new as well, so an area painted in the meantime is not
        // asked for twice.
        m_owed -= event->region();
        QPainter painter(this);
        const QRect dirty = event->rect();
        for (const auto &[rect, current] : std::as_const(m_boxes))
            if (rect.intersects(dirty))
                painter.fillRect(rect,
                                 QColor::fromRgba(current ? MeetingMinutesFindScope::kCurrentColor
                                                          : MeetingMinutesFindScope::kMatchColor));
    }

private:
    // Turns the controller's rectangles from global into layer coordinates. With the layer's
    // corner at (100, 50), a match at (140, 90) is stored at (40, 40). A closed or deleted
    // controller gives an empty list, which makes refresh() repaint where the last boxes stood.
    FindBoxes read() const
    {
        FindBoxes boxes;
        if (!m_controller || !m_controller->isOpen())
            return boxes;
        const QPoint origin = mapToGlobal(QPoint(0, 0));
        for (const auto &[rect, current] : m_controller->visibleRects())
            boxes.append({rect.translated(-origin), current});
        return boxes;
    }

    // The layer is a child of the host while the controller is a child of the scope, so the
    // controller can go first; the pointer is then null and nothing is painted.
    QPointer<MeetingMinutesFindController> m_controller;
    FindBoxes m_boxes;
    bool m_stale = true;
    // Where the screen may still show other boxes than these.
    QRegion m_owed;
};

// An empty preedit string means nothing is being composed: the composition was committed or
// cancelled, or the event only commits text.
bool isComposition(const QEvent *event)
{
    return !static_cast<const QInputMethodEvent *>(event)->preeditString().isEmpty();
}

// Builds either field of the bar. The hint doubles as the accessible label, and the inner line
// edit is named after the key, so "minutes-find-query" gives "minutes-find-query-input".
NolkTextField *findField(const QString &hint, const QString &icon, const QString &key, QWidget *trailing,
                         std::function<void(const QString &)> onChanged, QWidget *parent)
{
    auto *leading = new NolkIcon(icon);
    leading->setColorRole(&NolkColors::textSecondary);
    NolkTextField::Params params;
    params.hint = hint;
    params.semanticLabel = hint;
    params.leading = leading;
    params.trailing = trailing;
    params.size = NolkTextFieldSize::compact;
    params.shape = NolkTextFieldShape::standard;
    params.onChanged = std::move(onChanged);
    auto *field = new NolkTextField(std::move(params), parent);
    field->setObjectName(key);
    field->lineEdit()->setObjectName(key + u"-input"_s);
    return field;
}

NolkButton *findTextButton(const QString &label, const QString &key, QWidget *parent)
{
    auto *button = new NolkButton(label, parent);
    button->setObjectName(key);
    button->setVariant(NolkButtonVariant::ghost);
    button->setSize(NolkControlSize::sm);
    button->setWeight(NolkTextWeight::regular);
    button->setAccessibleName(label);
    return button;
}

// The icon has no text, so the tooltip also serves as the accessible name.
NolkIconButton *findIconButton(const QString &icon, const QString &tooltip, const QString &key, QWidget *parent)
{
    auto *button = new NolkIconButton(icon, tooltip, parent);
    button->setObjectName(key);
    button->setSize(NolkControlSize::sm);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    return button;
}

} // namespace

MeetingMinutesFindBar::MeetingMinutesFindBar(MeetingMinutesFindController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(u"minutes-find-bar"_s);
    const S s = S::current();
    // Made before the query field because it is handed to that field as its trailing widget.
    m_counter = new NolkText(u"0/0"_s, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
    m_counter->setObjectName(u"minutes-find-counter"_s);
    m_query = findField(
        s.minutesFindFind(), u"assets/icons/nolk/search.svg"_s, u"minutes-find-query"_s, m_counter,
        [this](const QString &) { passQuery(); }, this);
    m_previous = findIconButton(u"assets/icons/nolk/chevron-down.svg"_s, s.minutesFindPrevious(),
                                u"minutes-find-previous"_s, this);
    // Both arrows use the same chevron-down icon; half a turn makes this one point up.
    m_previous->setIconRotation(180);
    m_next = findIconButton(u"assets/icons/nolk/chevron-down.svg"_s, s.minutesFindNext(), u"minutes-find-next"_s, this);
    m_replacement = findField(
        s.minutesFindReplacement(), u"assets/icons/nolk/icon-swap-vert.svg"_s, u"minutes-find-replacement"_s, nullptr,
        [this](const QString &) { passReplacement(); }, this);
    m_replace = findTextButton(s.minutesFindReplace(), u"minutes-find-replace"_s, this);
    m_replaceAll = findTextButton(s.minutesFindAll(), u"minutes-find-replace-all"_s, this);
    m_close = findIconButton(u"assets/icons/nolk/close.svg"_s, s.minutesFindClose(), u"minutes-find-close"_s, this);
    m_close->setOnPressed([this] {
        if (m_controller)
            m_controller->close();
    });
    // Watching the line edits lets eventFilter() track input method composition for each field
    // separately.
    m_query->lineEdit()->installEventFilter(this);
    m_replacement->lineEdit()->installEventFilter(this);
    // The bar is built anew each time find opens, so the texts come from the controller, which
    // outlives it.
    if (m_controller) {
        m_query->setText(m_controller->query());
        m_replacement->setText(m_controller->replacement());
    }

    const int g = int(nolkSpace(this).stackRelated());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(g, g, g, g);
    row->setSpacing(g);
    row->addWidget(m_query, 1);
    row->addWidget(m_previous);
    row->addWidget(m_next);
    row->addWidget(m_replacement, 1);
    row->addWidget(m_replace);
    row->addWidget(m_replaceAll);
    row->addWidget(m_close);
    setFocusProxy(m_query->lineEdit());
    refresh();
}

// Brings the counter, the button handlers and the enabled state in line with the controller. The
// scope calls it after every change, so the handlers must be set again each time; a button with
// nothing to do gets a null one.
void MeetingMinutesFindBar::refresh()
{
    MeetingMinutesFindController *controller = m_controller;
    if (!controller)
        return;
    const qsizetype count = controller->matches().size();
    // The index counts from zero: index 2 of 7 matches shows as 3/7, and an index of -1 shows as
    // 0.
    m_counter->setText(QString::number(controller->index() + 1) + u'/' + QString::number(count));
    const bool any = count > 0;
    const QPointer<MeetingMinutesFindBar> self(this);
    m_previous->setOnPressed(any ? std::function<void()>([controller] { controller->navigate(-1); }) : nullptr);
    m_next->setOnPressed(any ? std::function<void()>([controller] { controller->navigate(1); }) : nullptr);
    m_replace->setOnPressed(controller->canReplace() ? std::function<void()>([self] {
        if (self)
            spawn(kFindTag, u"replace one"_s, self->replaceOne());
    })
                                                     : nullptr);
    m_replaceAll->setOnPressed(controller->canReplaceAll() ? std::function<void()>([self] {
        if (self)
            spawn(kFindTag, u"replace all"_s, self->replaceAll());
    })
                                                           : nullptr);
    // While the dialog saves or asks, the bar takes no input and no focus.
    setEnabled(controller->isEnabled());
}

// Replaces one match and drops the returned count, so no toast appears. Nothing after the await
// touches the bar, which may be gone by then.
QCoro::Task<> MeetingMinutesFindBar::replaceOne()
{
    if (const QPointer<MeetingMinutesFindController> controller = m_controller) {
        QCoro::Task<int> replacing = controller->replace(false);
        co_await std::move(replacing);
    }
}

QCoro::Task<> MeetingMinutesFindBar::replaceAll()
{
    const QPointer<MeetingMinutesFindBar> self(this);
    const QPointer<MeetingMinutesFindController> controller = m_controller;
    if (!controller)
        co_return;
    QCoro::Task<int> replacing = controller->replace(true);
    const int count = co_await std::move(replacing);
    // The bar can be closed and deleted during the await, so self must be tested before
    // isVisible(), which already uses the bar. A count of zero or less shows no toast.
    if (!self || count <= 0 || !isVisible())
        co_return;
    showNolkToast(this, S::of(this).minutesFindToast(count));
}

// Holds the query back while an input method is composing; eventFilter() passes it on once the
// composition ends.
void MeetingMinutesFindBar::passQuery()
{
    if (!m_queryComposing && m_controller)
        m_controller->changeQuery(m_query->text());
}

void MeetingMinutesFindBar::passReplacement()
{
    if (!m_replacementComposing && m_controller)
        m_controller->changeReplacement(m_replacement->text());
}

bool MeetingMinutesFindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::InputMethod) {
        // Only the two line edits are watched, so whatever is not the query field is the
        // replacement field.
        const bool query = watched == m_query->lineEdit();
        bool &composing = query ? m_queryComposing : m_replacementComposing;
        const bool was = composing;
        // The flag changes before the line edit handles the event, because filters run first. Text
        // committed by this same event therefore already gets through passQuery() or
        // passReplacement(); the timer below covers an ending that changes no text.
        composing = isComposition(event);
        // A composition that ends may commit nothing new: the text is passed once it is in the field.
        if (was && !composing) {
            Timer::singleShot(std::chrono::milliseconds(0), this, [this, query] {
                if (query)
                    passQuery();
                else
                    passReplacement();
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

// While the scope's host is visible, its application filter takes Escape before it gets here. With
// the controller disabled, the key goes to the base class like any other.
void MeetingMinutesFindBar::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_controller && m_controller->isEnabled()) {
        event->accept();
        m_controller->close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MeetingMinutesFindBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolkColors colors = nolkColors(this);
    const qreal radius = nolkShape(this).controlDefault();
    QPainterPath path;
    // The half pixel inset centres the one pixel border on whole pixels: for a width of 200 the
    // path runs from 0.5 to 199.5, and the stroke covers 0 to 1 and 199 to 200.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(path, colors.backgroundSurface);
    painter.setPen(colors.borderSubtle);
    painter.drawPath(path);
}

// The scope must be a direct child of the host, since of() looks for it there. The controller
// belongs to the scope, but the layer belongs to the host so that it can cover it.
MeetingMinutesFindScope::MeetingMinutesFindScope(QWidget *host, QWidget *barSlot, QList<MinutesFindEditor> editors,
                                                 MeetingMinutesMergedUndoRedo *mergedUndo)
    : QObject(host)
    , m_host(host)
    , m_slot(barSlot)
    , m_controller(new MeetingMinutesFindController(std::move(editors), mergedUndo, this))
    , m_layer(new FindHighlightLayer(m_controller, host))
{
    setObjectName(u"minutes-find-scope"_s);
    m_layer->setGeometry(host->rect());
    m_layer->hide();
    host->installEventFilter(this);
    // Filtering the application as well lets Escape be seen whichever widget has the focus.
    qApp->installEventFilter(this);
    connect(m_controller, &MeetingMinutesFindController::changed, this, &MeetingMinutesFindScope::follow);
    watchScrolling(host);
}

// The bar lives in the slot, not under the scope, so it has to be deleted here. The controller is
// disposed of explicitly before QObject deletes it as a child.
MeetingMinutesFindScope::~MeetingMinutesFindScope()
{
    qApp->removeEventFilter(this);
    m_controller->dispose();
    delete m_bar.data();
}

// Walks from the widget itself up through its parents and returns the controller of the nearest
// scope, or null if there is none. Searching direct children only keeps a scope deeper in another
// branch from being taken.
MeetingMinutesFindController *MeetingMinutesFindScope::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *scope = w->findChild<MeetingMinutesFindScope *>(QString(), Qt::FindDirectChildrenOnly))
            return scope->controller();
    return nullptr;
}

// Covers the scroll areas that exist under root at the time of the call. Calling it again for the
// same root would connect the signals a second time.
void MeetingMinutesFindScope::watchScrolling(QWidget *root)
{
    for (QAbstractScrollArea *area : root->findChildren<QAbstractScrollArea *>()) {
        for (QScrollBar *bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
            connect(bar, &QScrollBar::valueChanged, this, &MeetingMinutesFindScope::scheduleGeometryChange);
        // An edit can move lines without moving a scroll bar, so the layout's own update signal is
        // followed too.
        if (auto *text = qobject_cast<QTextEdit *>(area))
            connect(text->document()->documentLayout(), &QAbstractTextDocumentLayout::update, this,
                    &MeetingMinutesFindScope::scheduleGeometryChange);
        area->viewport()->installEventFilter(this);
    }
}

void MeetingMinutesFindScope::scheduleGeometryChange()
{
    if (!m_controller->isOpen())
        return;
    // Comes before the pending check: if a frame has read the boxes since the timer was set, a
    // further move must mark them stale again.
    static_cast<FindHighlightLayer *>(m_layer)->invalidate();
    if (m_geometryPending)
        return;
    m_geometryPending = true;
    Timer::singleShot(std::chrono::milliseconds(0), this, [this] {
        // Cleared before the early return, or a hidden host would block every later update.
        m_geometryPending = false;
        if (!m_host || !m_host->isVisible())
            return;
        // A refresh of the matches since (an edit's) or a frame has read the boxes where they now are.
        auto *layer = static_cast<FindHighlightLayer *>(m_layer);
        if (layer->isStale())
            m_controller->geometryChanged();
        else
            layer->settle();
    });
}

// Brings the bar and the layer in line with the controller after each change. It can run many
// times while find is open, so the bar is built and focused only on the change from closed to
// open, and typing does not lose the focus.
void MeetingMinutesFindScope::follow()
{
    if (!m_host)
        return;
    const bool open = m_controller->isOpen();
    if (open && !m_bar && m_slot) {
        m_bar = new MeetingMinutesFindBar(m_controller, m_slot);
        m_slot->layout()->addWidget(m_bar);
        m_slot->show();
        m_bar->show();
        m_bar->queryField()->lineEdit()->setFocus(Qt::OtherFocusReason);
    } else if (!open && m_bar) {
        m_bar->hide();
        // Closing can start from the bar's own button or key handler, so deletion waits until that
        // has returned. The pointer is cleared at once, so opening find again before then builds a
        // new bar.
        m_bar->deleteLater();
        m_bar = nullptr;
        if (m_slot)
            m_slot->hide();
    }
    if (m_bar)
        m_bar->refresh();
    auto *layer = static_cast<FindHighlightLayer *>(m_layer);
    if (open && !layer->isVisible()) {
        // Raised each time it is shown, so it also lies above widgets added to the host since the
        // last time.
        layer->raise();
        layer->show();
    } else if (!open) {
        layer->hide();
    }
    // Runs when closed too: the list becomes empty, and the next opening does not compare against
    // old boxes.
    layer->refresh();
}

// Serves as filter for the application, the host and the viewports. The application's filters run
// first, so a host event arrives here twice unless the first pass returns true, as it does for
// Ctrl+F.
bool MeetingMinutesFindScope::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_host && type == QEvent::Resize) {
        // The layer is not in a layout, so it has to be sized along with the host by hand.
        m_layer->setGeometry(m_host->rect());
        scheduleGeometryChange();
    } else if (type == QEvent::Resize && watched != m_host && qobject_cast<QWidget *>(watched)
               && !static_cast<QWidget *>(watched)->isWindow() && watched->parent()
               && qobject_cast<QAbstractScrollArea *>(watched->parent())) {
        // A widget directly inside a scroll area, such as its viewport, has a new size, so lines
        // may wrap differently and the matches move.
        scheduleGeometryChange();
    }
    if (type != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // Any key of the application: Escape closes find wherever the focus is.
    if (watched != m_host) {
        if (key->key() == Qt::Key_Escape && m_controller->isOpen() && m_controller->isEnabled() && m_host
            && m_host->isVisible()) {
            m_controller->close();
            return true;
        }
        // Other keys go on to their widget. If that ignores them, Qt offers them to its parents,
        // and they come back here with the host as the watched object.
        return false;
    }
    // What reaches the dialog from the view with the focus inside it.
    const bool command = key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (key->key() == Qt::Key_F && command) {
        m_controller->open();
        return true;
    }
    // Comes after the find shortcut, which has to work while find is closed. When find is closed
    // or disabled, Escape is left to the dialog.
    if (!m_controller->isOpen() || !m_controller->isEnabled())
        return false;
    if (key->key() == Qt::Key_Escape) {
        m_controller->close();
        return true;
    }
    return false;
}

} // namespace nolk
