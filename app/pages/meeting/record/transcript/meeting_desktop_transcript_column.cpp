/*
 * Shows a transcript as a scrolling list of painted rows, with text selection, a toolbar beside
 * the selection and keyboard control. Model signals keep the height offsets and the measured flags
 * in step with the rows; heights begin as estimates, become exact when a row is laid out, and the
 * scroll offset is then corrected so that the screen stays still. Mouse, keyboard and
 * accessibility selections go through setLiveSelection, which reports to a row object per segment
 * and on to m_selection, whose rebuild signal comes back to syncRows. The toolbar follows the
 * controller's state. A scroll carries its source, which decides what the follow state hears of
 * it. Deferred work goes through requestFrame, which drops callbacks once the column is gone.
 */
#include "app/pages/meeting/record/transcript/meeting_desktop_transcript_column.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/record/transcript/meeting_desktop_selection_toolbar.h"
#include "app/pages/meeting/record/transcript/meeting_desktop_transcript_accessible.h"
#include "app/pages/meeting/record/transcript/meeting_desktop_transcript_line.h"
#include "app/services/media/media_image_loader.h"
#include "app/services/meeting/recording/meeting_transcript_model.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/format_segment_start_time.h"
#include "app/utils/row_height_offsets.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QLineF>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace nolk {

namespace {

constexpr auto kTranscriptColumnTag = u"MeetingDesktopTranscriptColumn";

// Rows this far beyond the viewport are laid out ahead, so a scroll reveals
// measured rows and nothing on screen jumps.
constexpr int kTranscriptCacheExtent = 250;
// New layouts a frame for the rows ahead of the viewport.
constexpr int kTranscriptAheadPerFrame = 3;
// Layouts kept beyond the rows near the viewport.
constexpr size_t kTranscriptLayoutBudget = 160;
// A toolbar that cannot be placed stays where it was while its anchor moved at most this far.
constexpr qreal kTranscriptToolbarKeepDistance = 8;
// Added to the page gutter, this is the room the toolbar's start keeps from the column's far edge.
constexpr qreal kTranscriptToolbarReserve = 140;
// About 60 ticks a second, for the scroll animation and for the repaints that move the dots.
constexpr std::chrono::milliseconds kTranscriptAnimationFrame {16};
constexpr int kTranscriptMousePointer = 0;
} // namespace

// Prefix sums of the row heights (a Fenwick tree): a row's top and the row
// at a height in O(log n), one row's height changed in O(log n).
// One row's selection rules with the view they ask.
struct MeetingDesktopTranscriptColumn::RowEntry final : MeetingSelectableTranscriptSegmentRowHost {
    RowEntry(MeetingDesktopTranscriptColumn *column, const QString &segmentId)
        : column(column)
        , segmentId(segmentId)
    {
    }
    std::optional<QPointF> selectionAnchor(MeetingTranscriptTextSelection selection) const override
    {
        return column->selectionAnchorFor(segmentId, selection);
    }
    std::optional<MeetingTranscriptTextSelection> currentSelection() const override
    {
        return column->liveSelectionFor(segmentId);
    }
    bool selectionVisibleInViewport(MeetingTranscriptTextSelection selection) const override
    {
        return column->selectionVisibleFor(segmentId, selection);
    }
    // Mounted means that the model still has the segment, whether or not its row is on screen or
    // laid out.
    bool isMounted() const override { return column->m_model->rowOfSegmentId(segmentId).has_value(); }
    void requestFrame(std::function<void()> callback) override { column->requestFrame(std::move(callback)); }

    MeetingDesktopTranscriptColumn *column;
    QString segmentId;
    // The row keeps this entry as its host, so the entry must not change address; m_rows therefore
    // holds entries by unique_ptr.
    std::unique_ptr<MeetingSelectableTranscriptSegmentRow> row;
};

MeetingDesktopTranscriptColumn::MeetingDesktopTranscriptColumn(MeetingTranscriptModel *model,
                                                               MeetingDesktopSelectionToolbarController *controller,
                                                               QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_model(model)
    , m_controller(controller)
    , m_offsets(std::make_unique<RowHeightOffsets>())
    , m_alive(std::make_shared<bool>(true))
{
    setObjectName(QStringLiteral("meeting-desktop-transcript-column"));
    // Done before a client can ask for this column's interface; calls from later columns have no
    // effect.
    meetingInstallTranscriptAccessibility();
    setFrameShape(QFrame::NoFrame);
    // The built-in bars stay off and m_bar takes their place on top of the viewport. The viewport
    // so keeps its width when the bar appears, and no row wraps anew.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_InputMethodEnabled, false);

    m_selection = std::make_unique<MeetingDesktopTranscriptSelection>(
        controller, [this](std::function<void()> callback) { requestFrame(std::move(callback)); }, [] { return true; });
    m_follow = std::make_unique<MeetingTranscriptFollowState>(static_cast<MeetingTranscriptFollowHost *>(this));

    // The scroll bar lies in the list's end gutter, over the viewport.
    m_bar = new QScrollBar(Qt::Vertical, this);
    m_bar->setObjectName(QStringLiteral("meeting-transcript-scroll-bar"));
    m_bar->setFocusPolicy(Qt::NoFocus);
    m_bar->hide();
    connect(m_bar, &QScrollBar::valueChanged, this, &MeetingDesktopTranscriptColumn::onBarValueChanged);
    // The bar emits actionTriggered before its value changes, so the source set here is the one
    // onBarValueChanged reads right after. An animation is stopped first, or its next tick would
    // undo the move.
    connect(m_bar, &QScrollBar::actionTriggered, this, [this](int action) {
        stopAnimation(true);
        m_scrollSource = action == QAbstractSlider::SliderMove ? ScrollSource::drag : ScrollSource::user;
    });
    // A drag reports updates alone while it moves; its end is known when the slider is let go.
    connect(m_bar, &QScrollBar::sliderReleased, this,
            [this] { notifyFollow(MeetingTranscriptScrollNotificationKind::end, false, std::nullopt); });

    m_toolbar = new MeetingDesktopSelectionToolbar([this] { onToolbarAction(); }, this);
    m_toolbar->hide();
    setTabOrder(this, m_toolbar);

    m_animationTimer = new Timer(this);
    m_animationTimer->setInterval(kTranscriptAnimationFrame);
    connect(m_animationTimer, &Timer::timeout, this, &MeetingDesktopTranscriptColumn::tickAnimation);
    m_dotsTimer = new Timer(this);
    m_dotsTimer->setInterval(kTranscriptAnimationFrame);
    // The timer just asks for repaints. The phase of the dots comes from the clock in paintEvent,
    // which also starts and stops this timer.
    connect(m_dotsTimer, &Timer::timeout, this, [this] { viewport()->update(); });

    connect(m_selection.get(), &MeetingDesktopTranscriptSelection::rebuildRequested, this, [this] {
        syncRows();
        updateOutsideTapFilter();
        viewport()->update();
    });
    connect(controller, &MeetingDesktopSelectionToolbarController::changed, this, [this] {
        syncLocalAnchorFromController();
        updateOutsideTapFilter();
    });

    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { onRowsInserted(first, last); });
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { onRowsRemoved(first, last); });
    // The last source row is left out, because onRowsMoved handles one row: the model has to move
    // rows singly.
    connect(model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int source, int, const QModelIndex &, int destination) {
                onRowsMoved(source, destination);
            });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &first, const QModelIndex &last) { onDataChanged(first.row(), last.row()); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { resetRows(); });
    // Comes after the members above exist, since it reaches m_selection through syncRows and m_bar
    // through updateScrollRange. Rows the model already holds send no insert signal, so they are
    // taken in here.
    resetRows();
    syncLocalAnchorFromController();
}

// Marks the column dead first, so that queued frame callbacks do nothing, then leaves the
// application's event filter and frees the row objects while the members they use still exist.
MeetingDesktopTranscriptColumn::~MeetingDesktopTranscriptColumn()
{
    *m_alive = false;
    if (m_outsideFilterInstalled)
        qApp->removeEventFilter(this);
    m_rows.clear();
}

void MeetingDesktopTranscriptColumn::setCurrentTurnActive(bool active)
{
    if (m_currentTurnActive == active)
        return;
    m_currentTurnActive = active;
    viewport()->update();
}

void MeetingDesktopTranscriptColumn::setPlaceholder(QWidget *placeholder)
{
    // The column owns its placeholder: the old one is deleted here, and the new one becomes a
    // child.
    delete m_placeholder;
    m_placeholder = placeholder;
    if (m_placeholder)
        m_placeholder->setParent(this);
    syncPlaceholder();
}

void MeetingDesktopTranscriptColumn::syncPlaceholder()
{
    // The placeholder covers the whole column while the model is empty. It and the bar are raised
    // because both overlap the viewport.
    const bool empty = m_model->rowCount() == 0;
    if (m_placeholder) {
        m_placeholder->setGeometry(rect());
        m_placeholder->setVisible(empty);
        if (empty)
            m_placeholder->raise();
    }
    // A list of notices alone has no scroll bar.
    const bool showBar = hasSegments() && m_bar->maximum() > 0;
    m_bar->setVisible(showBar);
    if (showBar)
        m_bar->raise();
}

void MeetingDesktopTranscriptColumn::scrollToEndIfPinned()
{
    m_follow->scrollToBottomNow();
}

void MeetingDesktopTranscriptColumn::scrollToEndForNotice()
{
    m_follow->scrollToBottomForNotice();
}

void MeetingDesktopTranscriptColumn::clearTranscriptSelection()
{
    m_selection->clearTranscriptSelection();
}

// --- rows and geometry ---------------------------------------------------------

const MeetingDesktopTranscriptMetrics &MeetingDesktopTranscriptColumn::metrics() const
{
    // Built on first use and dropped by invalidateAllLayouts, so a reference taken from here must
    // not be kept across that call.
    if (!m_metrics)
        m_metrics = std::make_unique<MeetingDesktopTranscriptMetrics>(MeetingDesktopTranscriptMetrics::of(this));
    return *m_metrics;
}

bool MeetingDesktopTranscriptColumn::hasSegments() const
{
    return !m_model->segments().isEmpty();
}

QString MeetingDesktopTranscriptColumn::currentTurnId() const
{
    // The current turn is the last segment. An empty id stands for none, and paintEvent takes care
    // that a notice, which has no segment id, does not match it.
    if (!m_currentTurnActive || m_model->segments().isEmpty())
        return {};
    return m_model->segments().list().constLast()->segmentId;
}

// Gives a height without building a text layout, so that a long transcript can be given offsets at
// once. ensureLayout later puts the real height in its place.
int MeetingDesktopTranscriptColumn::estimateRowHeight(int row) const
{
    const MeetingTranscriptListItem item = m_model->itemAt(row);
    const int width = viewport()->width();
    if (const MeetingSegmentPtr *segment = std::get_if<MeetingSegmentPtr>(&item))
        return metrics().estimateSegmentHeight(**segment, width);
    return metrics().estimateNoticeHeight(std::get<TranscriptFooterNotice>(item), width);
}

void MeetingDesktopTranscriptColumn::resetRows()
{
    m_layouts.clear();
    const int count = m_model->rowCount();
    std::vector<int> heights;
    heights.reserve(size_t(count));
    for (int row = 0; row < count; ++row)
        heights.push_back(estimateRowHeight(row));
    m_offsets->assign(std::move(heights));
    // One flag for each row, 1 once it has been laid out. The vector must stay as long as
    // m_offsets, so the handlers that insert, remove or move rows edit both.
    m_measured.assign(size_t(count), 0);
    // A focus on row 7 with 5 rows left becomes 4, and with no rows it becomes -1, the value for
    // no focus row.
    m_focusRow = std::min(m_focusRow, count - 1);
    syncRows();
    updateScrollRange();
    meetingTranscriptAccessibleRowsChanged(this);
    viewport()->update();
}

void MeetingDesktopTranscriptColumn::onRowsInserted(int first, int last)
{
    // At the very top the offset is left alone, so rows inserted there come into view instead of
    // being pushed above it.
    const bool atTop = m_bar->value() == 0;
    const int topRow = rowAtContentY(m_bar->value());
    // Taken before the offsets change. If row 10 starts at 800 and the offset is 830, this is 30;
    // two rows of 50 inserted at row 3 make it row 12 at 900, and the offset becomes 930.
    const int within = m_bar->value() - (topRow >= 0 ? rowTop(topRow) : 0);
    std::vector<int> heights;
    for (int row = first; row <= last; ++row)
        heights.push_back(estimateRowHeight(row));
    if (first == m_offsets->size()) {
        for (const int height : heights)
            m_offsets->append(height);
    } else {
        m_offsets->insert(first, heights);
    }
    m_measured.insert(m_measured.begin() + first, size_t(last - first + 1), 0);
    // Keeps the focus on the same content: focus on row 5 with two rows inserted at 3 becomes 7.
    if (m_focusRow >= first)
        m_focusRow += last - first + 1;
    // The range has to grow before scrollTo, because the bar cuts an offset down to its present
    // maximum.
    updateScrollRange();
    // Rows inserted above the viewport do not move what is on screen.
    if (!atTop && topRow >= first)
        scrollTo(rowTop(topRow + (last - first + 1)) + within, ScrollSource::layout);
    meetingTranscriptAccessibleRowsChanged(this);
    viewport()->update();
}

void MeetingDesktopTranscriptColumn::onRowsRemoved(int first, int last)
{
    m_offsets->erase(first, last);
    // The signal's last row is included, while a vector's range stops before its end, hence the +
    // 1.
    m_measured.erase(m_measured.begin() + first, m_measured.begin() + last + 1);
    // With rows 2 to 4 removed, focus 6 becomes 3 and focus 3 becomes 2, or the new last row if
    // that is lower. An emptied list gives -1.
    if (m_focusRow > last)
        m_focusRow -= last - first + 1;
    else if (m_focusRow >= first)
        m_focusRow = std::min(first, m_offsets->size() - 1);
    // A selection whose segment went has nothing left to point at.
    if (const std::optional<QString> &selected = m_selection->selectedSegmentId();
        selected && !m_model->rowOfSegmentId(*selected))
        m_selection->clearTranscriptSelection();
    syncRows();
    updateScrollRange();
    meetingTranscriptAccessibleRowsChanged(this);
    viewport()->update();
}

void MeetingDesktopTranscriptColumn::onRowsMoved(int source, int destination)
{
    m_offsets->move(source, destination);
    const unsigned char measured = m_measured[size_t(source)];
    m_measured.erase(m_measured.begin() + source);
    // The destination counts rows as they were before the move. Moving 2 to 5 inserts at 4 once
    // the source is taken out; moving 5 to 2 inserts at 2.
    m_measured.insert(m_measured.begin() + (destination > source ? destination - 1 : destination), measured);
    // The focus is not traced through a move. The next key press or focus change picks the first
    // visible row again.
    m_focusRow = -1;
    updateScrollRange();
    meetingTranscriptAccessibleRowsChanged(this);
    viewport()->update();
}

void MeetingDesktopTranscriptColumn::onDataChanged(int first, int last)
{
    for (int row = first; row <= last && row < m_offsets->size(); ++row) {
        // The old height stays as the estimate until the row is laid out again.
        m_measured[size_t(row)] = 0;
        const MeetingTranscriptListItem item = m_model->itemAt(row);
        // Segment layouts are kept under the segment id and must be erased when the text changes.
        // A notice's key is its content, so a changed notice finds a new key by itself.
        if (const MeetingSegmentPtr *segment = std::get_if<MeetingSegmentPtr>(&item)) {
            m_layouts.erase((*segment)->segmentId);
            // Just a row object that exists already hears of the new text; none is made for this.
            if (const auto entry = m_rows.find((*segment)->segmentId); entry != m_rows.end())
                entry->second->row->update(inputsFor((*segment)->segmentId));
        }
    }
    if (m_live)
        if (const MeetingSegmentPtr segment = m_model->segments().find(m_live->segmentId)) {
            // New text can be shorter: a selection from 10 to 25 with 18 characters left becomes
            // 10 to 18, so no later use reaches past the end.
            const int length = int(segment->displayText().size());
            m_live->anchor = std::min(m_live->anchor, length);
            m_live->extent = std::min(m_live->extent, length);
        }
    viewport()->update();
}

void MeetingDesktopTranscriptColumn::invalidateAllLayouts()
{
    // The metrics go before the estimates below are made, or those would still use the old sizes.
    m_metrics.reset();
    m_layouts.clear();
    std::fill(m_measured.begin(), m_measured.end(), 0);
    // Noting the width here stops layoutViewport and resizeEvent from throwing the layouts away
    // again for the same width.
    m_layoutWidth = viewport()->width();
    const int count = m_offsets->size();
    std::vector<int> heights;
    heights.reserve(size_t(count));
    for (int row = 0; row < count; ++row)
        heights.push_back(estimateRowHeight(row));
    // Asked of the old offsets, before assign replaces them: this row is the one to be kept at the
    // top.
    const int topRow = rowAtContentY(m_bar->value());
    const int within = topRow >= 0 ? m_bar->value() - rowTop(topRow) : 0;
    m_offsets->assign(std::move(heights));
    updateScrollRange();
    // The distance into the top row is capped by its new height: 60 pixels into a row that is now
    // estimated at 40 becomes 40.
    if (topRow >= 0)
        scrollTo(rowTop(topRow) + std::min(within, m_offsets->height(topRow)), ScrollSource::layout);
    viewport()->update();
}

std::unique_ptr<MeetingDesktopTranscriptRowLayout> MeetingDesktopTranscriptColumn::buildLayout(int row) const
{
    const MeetingTranscriptListItem item = m_model->itemAt(row);
    const int width = viewport()->width();
    if (const MeetingSegmentPtr *segment = std::get_if<MeetingSegmentPtr>(&item))
        return MeetingDesktopTranscriptLine::layoutSegment(**segment, metrics(), width, S::of(this), layoutDirection());
    return MeetingDesktopTranscriptLine::layoutNotice(std::get<TranscriptFooterNotice>(item), metrics(), width,
                                                      layoutDirection());
}

QString MeetingDesktopTranscriptColumn::layoutKey(int row) const
{
    // Notices with the same content share a layout.
    return std::visit(
        [](const auto &value) -> QString {
            // A notice key starts with a control character to set it apart from segment ids. The
            // second one keeps the icon name from running into the text, so that "a" with "bc" and
            // "ab" with "c" differ.
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, MeetingSegmentPtr>)
                return value->segmentId;
            else
                return QChar(1) + value.iconAsset + QChar(1) + value.text;
        },
        m_model->itemAt(row));
}

bool MeetingDesktopTranscriptColumn::hasLayout(int row) const
{
    return m_layouts.find(layoutKey(row)) != m_layouts.end();
}

// Finds or builds the row's layout and puts its real height into the offsets. The tops of later
// rows may move with each call, so read them again afterwards. The pointer is good until the
// layout is erased; a row out of range gives null.
const MeetingDesktopTranscriptRowLayout *MeetingDesktopTranscriptColumn::ensureLayout(int row)
{
    if (row < 0 || row >= m_offsets->size())
        return nullptr;
    const QString key = layoutKey(row);
    auto found = m_layouts.find(key);
    if (found == m_layouts.end())
        found = m_layouts.emplace(key, buildLayout(row)).first;
    // Also needed when the layout was cached: the row may still carry an estimate, for instance a
    // new notice that shares the layout of an equal one.
    setRowHeight(row, found->second->height);
    m_measured[size_t(row)] = 1;
    return found->second.get();
}

void MeetingDesktopTranscriptColumn::setRowHeight(int row, int height)
{
    m_offsets->set(row, height);
}

int MeetingDesktopTranscriptColumn::rowAtContentY(int y) const
{
    return m_offsets->rowAt(y);
}

int MeetingDesktopTranscriptColumn::rowTop(int row) const
{
    return m_offsets->prefix(row);
}

int MeetingDesktopTranscriptColumn::rowHeight(int row) const
{
    return m_offsets->height(row);
}

int MeetingDesktopTranscriptColumn::contentHeight() const
{
    // The list's bottom padding.
    return m_offsets->total() + (m_offsets->size() > 0 ? int(std::lround(metrics().pageGutter)) : 0);
}

void MeetingDesktopTranscriptColumn::updateScrollRange()
{
    // Content of 1000 in a viewport of 600 gives 400; content that fits gives 0, which also hides
    // the bar.
    const int maximum = std::max(0, contentHeight() - viewport()->height());
    if (m_bar->maximum() != maximum || m_bar->pageStep() != viewport()->height()) {
        // A lower maximum makes the bar cut its value and signal the change. Marked as layout,
        // that change is not taken for scrolling by the reader.
        const ScrollSource previous = std::exchange(m_scrollSource, ScrollSource::layout);
        m_bar->setRange(0, maximum);
        m_bar->setPageStep(std::max(1, viewport()->height()));
        m_bar->setSingleStep(int(std::lround(metrics().bodyLineHeight)));
        m_scrollSource = previous;
    }
    syncPlaceholder();
}

void MeetingDesktopTranscriptColumn::layoutViewport()
{
    // The width decides where text wraps, so a new one voids the layouts before anything below
    // reads a height.
    if (m_layoutWidth != viewport()->width())
        invalidateAllLayouts();
    const int count = m_offsets->size();
    if (count == 0)
        return;
    const int top = m_bar->value();
    const int topRow = rowAtContentY(top);
    // How far the viewport starts into its top row; used further down to put that row back where
    // it was.
    const int within = top - rowTop(topRow);
    // What is on screen is laid out now; the rows ahead of it, beyond and
    // above, a few a frame, so that a long jump does not lay out two
    // screens in one frame.
    int ahead = 0;
    bool deferred = false;
    // Returns false once this frame's allowance is used up and the row would need building. A row
    // with a layout is not counted, so it does not use up the allowance.
    const auto layOutAhead = [&](int row) {
        if (!hasLayout(row)) {
            if (ahead >= kTranscriptAheadPerFrame) {
                deferred = true;
                return false;
            }
            ++ahead;
        }
        ensureLayout(row);
        return true;
    };
    const int visibleBottom = top + viewport()->height();
    const int bottom = visibleBottom + kTranscriptCacheExtent;
    int last = topRow;
    // rowTop is read anew for each row, because ensureLayout may just have changed the height of
    // the one before.
    for (int row = topRow; row < count && rowTop(row) < bottom; ++row) {
        // Rows on screen are laid out whatever the allowance; it limits just the rows below and
        // above them.
        if (rowTop(row) < visibleBottom)
            ensureLayout(row);
        else if (!layOutAhead(row))
            break;
        last = row;
    }
    // A height that changes above the viewport is made up by the offset.
    int above = 0;
    // Goes upwards until 250 pixels are covered or the allowance shared with the rows below is
    // spent: with rows of 100 it stops after three. layOutAhead stands last in the condition, so
    // that it does not run when the other tests fail.
    for (int row = topRow - 1; row >= 0 && above < kTranscriptCacheExtent && layOutAhead(row); --row)
        above += m_offsets->height(row);
    // The flag holds this to one pending callback, however many paints come before it runs. Each
    // callback lays out a few more rows until none is deferred.
    if (deferred && !m_aheadScheduled) {
        m_aheadScheduled = true;
        requestFrame([this] {
            m_aheadScheduled = false;
            layoutViewport();
        });
    }
    updateScrollRange();
    // If the rows above grew by 20, a top row at 800 with the offset at 830 is now at 820, and the
    // offset becomes 850. The cap at height minus 1 keeps the same row on top when it shrank: 90
    // into a row of 60 becomes 59.
    const int kept = rowTop(topRow) + std::min(within, std::max(0, m_offsets->height(topRow) - 1));
    // A running animation sets its own offset on each tick, so a correction would be overwritten
    // and make the list jerk.
    if (kept != top && !m_animationTimer->isActive())
        scrollTo(kept, ScrollSource::layout);
    // Eight rows on either side of the laid out range are spared, so small scrolls to and fro do
    // not rebuild them.
    dropFarLayouts(std::max(0, topRow - 8), last + 8);
}

void MeetingDesktopTranscriptColumn::measureTail()
{
    int covered = 0;
    // Goes from the last row upwards until a viewport and the extent ahead are covered, 850 pixels
    // for a viewport of 600. With these rows exact, scrolling to the maximum shows the true end;
    // rows further up may keep their estimates.
    for (int row = m_offsets->size() - 1; row >= 0 && covered < viewport()->height() + kTranscriptCacheExtent; --row) {
        ensureLayout(row);
        covered += m_offsets->height(row);
    }
    updateScrollRange();
}

void MeetingDesktopTranscriptColumn::dropFarLayouts(int first, int last)
{
    if (m_layouts.size() <= kTranscriptLayoutBudget)
        return;
    for (auto it = m_layouts.begin(); it != m_layouts.end();) {
        // The key of a notice is no segment id and finds no row, so notice layouts go as well once
        // the budget is exceeded and are built again when next needed. Row heights stay in
        // m_offsets, so dropping a layout moves nothing.
        const std::optional<int> row = m_model->rowOfSegmentId(it->first);
        const bool keep = row && *row >= first && *row <= last;
        // The layout that holds the live selection is kept however far away its row is.
        const bool selected = m_live && m_live->segmentId == it->first;
        it = keep || selected ? std::next(it) : m_layouts.erase(it);
    }
}

QRect MeetingDesktopTranscriptColumn::rowRect(int row)
{
    // Settles the scroll offset and the heights around the viewport first. The row itself may lie
    // far outside and is then laid out on its own.
    layoutViewport();
    if (row < 0 || row >= m_offsets->size())
        return {};
    ensureLayout(row);
    return QRect(0, rowTop(row) - m_bar->value(), viewport()->width(), m_offsets->height(row));
}

std::optional<QPoint> MeetingDesktopTranscriptColumn::textPoint(int row, int position)
{
    // rowRect comes first because it may rebuild or drop layouts; a layout pointer taken before it
    // could be stale.
    const QRect rect = rowRect(row);
    const MeetingDesktopTranscriptRowLayout *layout = ensureLayout(row);
    if (!layout || !layout->body)
        return std::nullopt;
    const std::optional<QPointF> local = layout->caretPoint(position);
    if (!local)
        return std::nullopt;
    return (*local + QPointF(0, rect.top())).toPoint();
}

int MeetingDesktopTranscriptColumn::scrollOffset() const
{
    return m_bar->value();
}

int MeetingDesktopTranscriptColumn::maxScrollOffset() const
{
    return m_bar->maximum();
}

// --- painting ------------------------------------------------------------------

void MeetingDesktopTranscriptColumn::paintEvent(QPaintEvent *event)
{
    // Laying out may correct the scroll offset, so the offset is read after it.
    layoutViewport();
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect clip = event->rect();
    const int top = m_bar->value();
    const int count = m_offsets->size();
    const QString currentTurn = currentTurnId();
    // The share of the current period that has passed, from 0 to just below 1: with a period of
    // 1200, a clock at 3000 gives 600 of 1200, or 0.5. Rows that show dots therefore move in step.
    const qreal dotsPhase
        = double(Clock::current().monotonic().count() % MeetingDesktopTranscriptLine::kDotsPeriod.count())
        / double(MeetingDesktopTranscriptLine::kDotsPeriod.count());
    bool recognizing = false;
    const std::optional<MeetingTranscriptTextSelection> liveRange
        = m_live ? std::optional(m_live->range()) : std::nullopt;
    for (int row = count > 0 ? rowAtContentY(top + clip.top()) : 0; row < count; ++row) {
        const int y = rowTop(row) - top;
        if (y > clip.bottom())
            break;
        const MeetingDesktopTranscriptRowLayout *layout = ensureLayout(row);
        if (!layout)
            continue;
        MeetingDesktopTranscriptPaintState state;
        // Without the check for an empty id, a notice would match when there is no current turn,
        // as both ids are empty then.
        state.isCurrentTurn = !layout->segmentId.isEmpty() && layout->segmentId == currentTurn;
        state.dotsPhase = dotsPhase;
        state.hasFocus = hasFocus() && row == m_focusRow;
        // Comparing the counters hides a cleared highlight at once, even if syncRows has not yet
        // dropped m_live.
        if (m_live && m_live->segmentId == layout->segmentId
            && m_live->clearCounter == m_selection->clearCounter(layout->segmentId))
            state.selection = liveRange;
        state.avatarPicture = avatarPictureFor(layout->avatarUrl);
        recognizing = recognizing || layout->showsDots;
        painter.save();
        painter.translate(0, y);
        MeetingDesktopTranscriptLine::paint(painter, *layout, metrics(), state);
        painter.restore();
    }
    // The dots move only while a row that shows them is painted.
    if (recognizing && !m_dotsTimer->isActive())
        m_dotsTimer->start();
    else if (!recognizing && m_dotsTimer->isActive())
        m_dotsTimer->stop();
}

void MeetingDesktopTranscriptColumn::placeScrollBar()
{
    // In the list's end gutter: the right one, the left one when mirrored.
    const int gutter = int(metrics().pageGutter);
    const int barWidth = std::min(gutter, m_bar->sizeHint().width());
    const int gutterLeft = isRightToLeft() ? 0 : width() - gutter;
    // Centred in the gutter: with a column of 400, a gutter of 24 and a bar of 10 it starts at 376
    // + 7 = 383, or at 7 when mirrored.
    m_bar->setGeometry(gutterLeft + (gutter - barWidth) / 2, 0, barWidth, height());
}

const QImage *MeetingDesktopTranscriptColumn::avatarPictureFor(const QString &url)
{
    // Painting asks for the picture again and again, so a url that is loading or has failed is
    // turned away here. Null makes the row paint without a picture for now.
    if (url.isEmpty() || m_avatarsFailed.contains(url) || m_avatarsLoading.contains(url))
        return nullptr;
    const qreal dpr = viewport()->devicePixelRatioF();
    // Tries the picture already made for this pixel ratio, then one made from the loader's cached
    // image, and starts a load as the last resort. The image belongs to the metrics and goes with
    // them.
    if (const QImage *made = metrics().madeAvatarPicture(url, dpr))
        return made;
    const std::optional<QImage> picture = MediaImageLoader::instance().cached(url);
    if (picture)
        return &metrics().avatarPicture(url, *picture, dpr);
    // Entered before the load starts, because a load that ends at once removes the entry again;
    // added afterwards, it would stay for good.
    m_avatarsLoading.insert(url);
    spawn(kTranscriptColumnTag, QStringLiteral("loadAvatarPicture"),
          loadAvatarPicture(QPointer<MeetingDesktopTranscriptColumn>(this), url));
    return nullptr;
}

// Takes the column as a QPointer and the url by value, since the coroutine can outlive both the
// column and the caller's string.
QCoro::Task<> MeetingDesktopTranscriptColumn::loadAvatarPicture(QPointer<MeetingDesktopTranscriptColumn> self,
                                                                QString url)
{
    QCoro::Task<MediaImageResult> loading = MediaImageLoader::instance().load(url);
    const MediaImageResult result = co_await std::move(loading);
    // The column may have been destroyed while the load was waiting, so nothing of it is touched
    // before this check.
    if (!self)
        co_return;
    self->m_avatarsLoading.remove(url);
    // A picture that does not load leaves the letter; it is not asked for again.
    if (!result.ok())
        self->m_avatarsFailed.insert(url);
    self->viewport()->update();
}

void MeetingDesktopTranscriptColumn::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    placeScrollBar();
    // A change of height alone leaves the wrapping as it is, so the layouts are kept and just the
    // scroll range is worked out again.
    if (m_layoutWidth != viewport()->width())
        invalidateAllLayouts();
    updateScrollRange();
    syncLocalAnchorFromController();
    if (m_selection->selectedSegmentId())
        m_selection->requestSelectionLayoutSync();
}

void MeetingDesktopTranscriptColumn::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    syncPlaceholder();
    // No local anchor can be computed while the column is hidden, so one the controller set in the
    // meantime is applied now.
    syncLocalAnchorFromController();
}

bool MeetingDesktopTranscriptColumn::event(QEvent *event)
{
    if (nolkIsThemeEvent(event) || event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange
        || event->type() == QEvent::LayoutDirectionChange) {
        // Comes before the placing below, because the bar and the toolbar take their gutters and
        // insets from the metrics that this renews.
        invalidateAllLayouts();
        placeScrollBar();
        placeToolbar();
        // Mirroring puts the anchor on the other side of the selection, so the selection has to
        // work it out again.
        if (event->type() == QEvent::LayoutDirectionChange && m_selection->selectedSegmentId())
            m_selection->requestSelectionLayoutSync();
    }
    return QAbstractScrollArea::event(event);
}

// --- scrolling -----------------------------------------------------------------

void MeetingDesktopTranscriptColumn::scrollTo(int offset, ScrollSource source)
{
    // setValue signals before it returns, so onBarValueChanged sees this source. If the value
    // stays the same no signal comes, and the restore below keeps the source from sticking to a
    // later change.
    const ScrollSource previous = std::exchange(m_scrollSource, source);
    m_bar->setValue(offset);
    m_scrollSource = previous;
}

void MeetingDesktopTranscriptColumn::onBarValueChanged(int value)
{
    const int delta = value - m_lastOffset;
    // Kept up for layout moves too, before the early return; otherwise the reader's next scroll
    // would report their distance as its own.
    m_lastOffset = value;
    viewport()->update();
    // Read and reset in one step, so that a later change without a named source counts as a layout
    // move.
    const ScrollSource source = std::exchange(m_scrollSource, ScrollSource::layout);
    // A layout move makes up for changed heights or a changed range. It is no wish of the
    // reader's, so the follow state is not told.
    if (source == ScrollSource::layout)
        return;
    // Every scroll re-anchors the selection (at most once a frame).
    if (m_selection->selectedSegmentId())
        m_selection->requestSelectionLayoutSync();
    if (!hasSegments())
        return; // a list of notices alone is not followed
    // The steps of an animation send no end; tickAnimation sends one after the last step.
    if (source == ScrollSource::animation) {
        notifyFollow(MeetingTranscriptScrollNotificationKind::update, false, double(delta));
        return;
    }
    notifyFollow(MeetingTranscriptScrollNotificationKind::update, source == ScrollSource::drag, double(delta));
    // A wheel step or a key is complete in itself, so its end follows at once. The end of a drag
    // comes with sliderReleased instead.
    if (source == ScrollSource::user)
        notifyFollow(MeetingTranscriptScrollNotificationKind::end, false, std::nullopt);
}

void MeetingDesktopTranscriptColumn::notifyFollow(MeetingTranscriptScrollNotificationKind kind, bool drag,
                                                  std::optional<double> delta)
{
    if (!hasSegments())
        return;
    MeetingTranscriptScrollNotification notification;
    notification.kind = kind;
    notification.hasDragDetails = drag;
    notification.scrollDelta = delta;
    notification.metrics = MeetingTranscriptScrollMetrics {double(m_bar->value()), 0, double(m_bar->maximum())};
    m_follow->handleScrollNotification(notification);
    // Once a scroll has ended, the toolbar's anchor is worked out again for the place where the
    // list came to rest.
    if (kind == MeetingTranscriptScrollNotificationKind::end && m_selection->selectedSegmentId())
        m_selection->requestSelectionLayoutSync();
}

std::optional<MeetingTranscriptScrollMetrics> MeetingDesktopTranscriptColumn::scrollMetrics() const
{
    // The cast is needed because laying out the last rows changes the caches and the bar's range,
    // although the caller just asks for numbers.
    auto *self = const_cast<MeetingDesktopTranscriptColumn *>(this);
    // The end must be exact: the rows there are laid out first.
    self->measureTail();
    return MeetingTranscriptScrollMetrics {double(m_bar->value()), 0, double(m_bar->maximum())};
}

void MeetingDesktopTranscriptColumn::requestFrame(std::function<void()> callback)
{
    // The callback runs from the event loop, not inside this call. The shared flag, cleared first
    // in the destructor, lets callbacks capture this without a guard of their own.
    QMetaObject::invokeMethod(
        this,
        [alive = std::weak_ptr<bool>(m_alive), callback = std::move(callback)] {
            const std::shared_ptr<bool> live = alive.lock();
            if (live && *live)
                callback();
        },
        Qt::QueuedConnection);
}

void MeetingDesktopTranscriptColumn::animateTo(double target, std::chrono::milliseconds duration,
                                               std::function<void(bool)> done)
{
    // An animation under way is ended first, and its done callback runs before the members below
    // are set for the new one.
    stopAnimation(true);
    m_animationFrom = m_bar->value();
    m_animationTo = target;
    m_animationStart = Clock::current().monotonic();
    m_animationDuration = duration;
    m_animationDone = std::move(done);
    m_animationTimer->start();
}

void MeetingDesktopTranscriptColumn::tickAnimation()
{
    const double elapsed = double((Clock::current().monotonic() - m_animationStart).count());
    // A duration of zero gives 1 at once and avoids a division by zero. The clamp makes a late
    // tick land on the target: 310 of 300 counts as 1. Progress comes from the clock, so missed
    // ticks do not lengthen the animation.
    const double t
        = m_animationDuration.count() > 0 ? std::clamp(elapsed / double(m_animationDuration.count()), 0.0, 1.0) : 1.0;
    const double value = m_animationFrom
        + (m_animationTo - m_animationFrom) * MeetingTranscriptFollowState::scrollCurve().valueForProgress(t);
    scrollTo(int(std::lround(value)), ScrollSource::animation);
    // The end is reported before stopAnimation calls done, so the follow state has the resting
    // place by then.
    if (t >= 1) {
        if (hasSegments())
            notifyFollow(MeetingTranscriptScrollNotificationKind::end, false, std::nullopt);
        stopAnimation(true);
    }
}

void MeetingDesktopTranscriptColumn::stopAnimation(bool completed)
{
    // A done callback that is still set counts as running; with neither timer nor callback there
    // is nothing to stop.
    if (!m_animationTimer->isActive() && !m_animationDone)
        return;
    m_animationTimer->stop();
    // Taken out of the member before it is called, so it runs once and may itself start a new
    // animation without having that one's callback wiped.
    if (std::function<void(bool)> done = std::exchange(m_animationDone, {}))
        done(completed);
}

void MeetingDesktopTranscriptColumn::wheelEvent(QWheelEvent *event)
{
    if (!hasSegments() && m_bar->maximum() == 0) {
        // Ignored, the event goes on to the parent, which may be able to scroll.
        event->ignore();
        return;
    }
    int pixels = event->pixelDelta().y();
    // Devices without pixel steps report angles, 120 for a notch: one notch with 3 lines of 20
    // pixels gives 60.
    if (pixels == 0)
        pixels = int(
            std::lround(event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * metrics().bodyLineHeight));
    if (pixels == 0)
        return;
    stopAnimation(true);
    // A positive delta means towards the start, so it is taken off the offset. The bar holds the
    // result within its range.
    scrollTo(m_bar->value() - pixels, ScrollSource::user);
    event->accept();
}

void MeetingDesktopTranscriptColumn::ensureRowVisible(int row)
{
    const QRect rect = rowRect(row);
    if (rect.isEmpty())
        return;
    // Moves as little as needed. In a viewport of 600, a row from 550 to 650 scrolls by 50. One
    // from 500 to 1300 scrolls by 500 and not 700, so that its beginning stays in view.
    int target = m_bar->value();
    if (rect.top() < 0)
        target += rect.top();
    else if (rect.bottom() > viewport()->height())
        target += std::min(rect.top(), rect.bottom() - viewport()->height());
    if (target != m_bar->value()) {
        stopAnimation(true);
        scrollTo(target, ScrollSource::user);
    }
}

// --- selection -----------------------------------------------------------------

MeetingSelectableTranscriptSegmentRowInputs MeetingDesktopTranscriptColumn::inputsFor(const QString &segmentId) const
{
    MeetingSelectableTranscriptSegmentRowInputs inputs;
    inputs.segmentId = segmentId;
    // A segment that is no longer in the model leaves the text empty and the start time unset.
    if (const MeetingSegmentPtr segment = m_model->segments().find(segmentId)) {
        inputs.fullText = segment->displayText();
        inputs.offsetMs = parseSegmentStartMs(segment->segmentStartTime);
    }
    inputs.clearCounter = m_selection->clearCounter(segmentId);
    inputs.selectionEpoch = m_selection->selectionEpoch();
    inputs.isSelectedSegment = m_selection->selectedSegmentId() == segmentId;
    // Just the selected segment is given the layout sync, so the other rows do not answer a
    // request to place the toolbar anew.
    inputs.layoutSync = inputs.isSelectedSegment ? m_selection->layoutSync() : nullptr;
    return inputs;
}

MeetingDesktopTranscriptColumn::RowEntry &MeetingDesktopTranscriptColumn::rowEntry(const QString &segmentId)
{
    // The reference is to the map's own slot, so filling it stores the entry. An entry stays until
    // pruneRows erases it, which syncRows puts off to a later frame.
    std::unique_ptr<RowEntry> &entry = m_rows[segmentId];
    if (!entry) {
        entry = std::make_unique<RowEntry>(this, segmentId);
        entry->row = std::make_unique<MeetingSelectableTranscriptSegmentRow>(
            entry.get(), inputsFor(segmentId),
            [this](const DesktopTranscriptSelectionChange &change) { m_selection->onSegmentSelectionChanged(change); });
    }
    return *entry;
}

void MeetingDesktopTranscriptColumn::syncRows()
{
    // A raised clear counter recreates the row's text without its selection.
    if (m_live && m_live->clearCounter != m_selection->clearCounter(m_live->segmentId)) {
        // m_live is emptied before the event goes out, because a client may ask for the selection
        // while it handles the event.
        const LiveSelection dropped = *std::exchange(m_live, std::nullopt);
        if (const std::optional<int> row = m_model->rowOfSegmentId(dropped.segmentId))
            meetingTranscriptAccessibleSelectionChanged(this, *row, dropped.extent, dropped.extent, dropped.extent);
        viewport()->update();
    }
    // The selected segment gets a row object even if it has none yet, so that the loop below can
    // pass it the new inputs.
    if (const std::optional<QString> &selected = m_selection->selectedSegmentId())
        if (m_model->rowOfSegmentId(*selected))
            rowEntry(*selected);
    for (auto &[segmentId, entry] : m_rows)
        if (m_model->rowOfSegmentId(segmentId))
            entry->row->update(inputsFor(segmentId));
    // Rows with nothing going on are let go, as a list lets its far rows go;
    // later, since a row's own report may have led here.
    requestFrame([this] { pruneRows(); });
}

void MeetingDesktopTranscriptColumn::pruneRows()
{
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        const bool present = m_model->rowOfSegmentId(it->first).has_value();
        // Busy means selected, under a pressed pointer or holding the live selection. Other
        // entries are erased, and rowEntry makes them anew when they are next needed.
        const bool busy = it->second->row->inputs().isSelectedSegment || it->second->row->pointerActive()
            || (m_live && m_live->segmentId == it->first);
        it = present && busy ? std::next(it) : m_rows.erase(it);
    }
}

std::optional<MeetingTranscriptTextSelection>
MeetingDesktopTranscriptColumn::liveSelectionFor(const QString &segmentId) const
{
    const std::optional<int> row = m_model->rowOfSegmentId(segmentId);
    // No value means that there is no selectable text, because the segment is gone or not
    // completed. That differs from the empty range below, which stands for a text with nothing
    // selected.
    if (!row || !isSelectableRow(*row))
        return std::nullopt;
    if (!m_live || m_live->segmentId != segmentId || m_live->clearCounter != m_selection->clearCounter(segmentId))
        return MeetingTranscriptTextSelection {0, 0}; // a text without a selection
    return m_live->range();
}

bool MeetingDesktopTranscriptColumn::isSelectableRow(int row) const
{
    // The row must exist in the model. Notices and segments that are not completed answer false.
    const MeetingTranscriptListItem item = m_model->itemAt(row);
    const MeetingSegmentPtr *segment = std::get_if<MeetingSegmentPtr>(&item);
    return segment && (*segment)->completed;
}

std::vector<QRectF> MeetingDesktopTranscriptColumn::selectionBoxes(int row, MeetingTranscriptTextSelection selection)
{
    // Only rows in and near the viewport are laid out.
    const int top = m_bar->value();
    const int rowY = rowTop(row);
    // The extent around the viewport counts as near. With an extent of 250, a row that ends 100
    // above the top still gets boxes, and one that ends 300 above gets none and is not laid out.
    if (rowY > top + viewport()->height() + kTranscriptCacheExtent
        || rowY + m_offsets->height(row) < top - kTranscriptCacheExtent)
        return {};
    const MeetingDesktopTranscriptRowLayout *layout = ensureLayout(row);
    if (!layout || !layout->body || !layout->completed)
        return {};
    std::vector<QRectF> boxes = layout->selectionBoxes(selection);
    // From row to viewport coordinates, which is what both callers work in.
    for (QRectF &box : boxes)
        box.translate(0, rowTop(row) - m_bar->value());
    return boxes;
}

std::optional<QPointF> MeetingDesktopTranscriptColumn::selectionAnchorFor(const QString &segmentId,
                                                                          MeetingTranscriptTextSelection selection)
{
    const std::optional<int> row = m_model->rowOfSegmentId(segmentId);
    // A hidden column has no place that a toolbar could be anchored to.
    if (!row || !isVisible())
        return std::nullopt;
    const std::vector<QRectF> boxes = selectionBoxes(*row, selection);
    if (boxes.empty())
        return std::nullopt;
    // Just past the selection's end on its last line: to the left of it when mirrored.
    const QRectF &last = boxes.back();
    // With a last box from 120 to 300 and a spacing of 4, the anchor is at 304, or at 116 when
    // mirrored.
    const QPointF local(isRightToLeft() ? last.left() - metrics().inlineTight : last.right() + metrics().inlineTight,
                        last.bottom());
    // Window coordinates: a moved window leaves the anchor valid.
    return viewport()->mapTo(window(), local);
}

bool MeetingDesktopTranscriptColumn::selectionVisibleFor(const QString &segmentId,
                                                         MeetingTranscriptTextSelection selection)
{
    const std::optional<int> row = m_model->rowOfSegmentId(segmentId);
    if (!row)
        return false;
    const std::vector<QRectF> boxes = selectionBoxes(*row, selection);
    if (boxes.empty())
        return false;
    // One rectangle around all the boxes is tested, so a selection whose first lines have scrolled
    // away still counts as visible while its last line shows.
    QRectF united;
    for (const QRectF &box : boxes)
        united = united.isNull() ? box : united.united(box);
    const QRectF viewportRect(QPointF(0, 0), QSizeF(viewport()->size()));
    // The comparisons are strict, so a selection that merely touches an edge, such as one whose
    // bottom is exactly at 0, is not visible.
    return united.right() > viewportRect.left() && viewportRect.right() > united.left()
        && united.bottom() > viewportRect.top() && viewportRect.bottom() > united.top();
}

std::optional<int> MeetingDesktopTranscriptColumn::textPositionAt(int row, QPointF point, bool clampToRow)
{
    if (row < 0 || row >= m_offsets->size() || !isSelectableRow(row))
        return std::nullopt;
    const MeetingDesktopTranscriptRowLayout *layout = ensureLayout(row);
    if (!layout || !layout->body)
        return std::nullopt;
    const QPointF inRow = point - QPointF(0, rowTop(row) - m_bar->value());
    // A press must hit the text itself. A drag passes true, so the pointer may leave the text and
    // still be given a position in it.
    if (!clampToRow && !layout->bodyRect().contains(inRow))
        return std::nullopt;
    return layout->positionAt(inRow);
}

void MeetingDesktopTranscriptColumn::setLiveSelection(std::optional<LiveSelection> selection,
                                                      MeetingTranscriptSelectionCause cause)
{
    const bool same = (!selection && !m_live)
        || (selection && m_live && selection->segmentId == m_live->segmentId && selection->anchor == m_live->anchor
            && selection->extent == m_live->extent && selection->clearCounter == m_live->clearCounter);
    // Mouse moves within one character change nothing, and this return spares the row and the
    // assistive client a report for each of them.
    if (same)
        return;
    // The new value is in place before anyone is told, because the rows and accessible objects ask
    // back for the current selection.
    const std::optional<LiveSelection> previous = std::exchange(m_live, selection);
    viewport()->update();
    if (previous && (!selection || previous->segmentId != selection->segmentId))
        if (const std::optional<int> row = m_model->rowOfSegmentId(previous->segmentId))
            meetingTranscriptAccessibleSelectionChanged(this, *row, previous->extent, previous->extent,
                                                        previous->extent);
    if (selection)
        if (const std::optional<int> row = m_model->rowOfSegmentId(selection->segmentId))
            meetingTranscriptAccessibleSelectionChanged(this, *row, selection->range().start, selection->range().end,
                                                        selection->extent);
    // The row that lost its selection hears of it, then the one that has it.
    if (previous && (!selection || previous->segmentId != selection->segmentId)
        && m_model->rowOfSegmentId(previous->segmentId))
        rowEntry(previous->segmentId).row->handleSelectionChanged(std::nullopt, cause);
    // Works from the argument and not from m_live, because callbacks from the report above may
    // reach syncRows, which can empty m_live.
    if (selection)
        rowEntry(selection->segmentId).row->handleSelectionChanged(selection->range(), cause);
}

void MeetingDesktopTranscriptColumn::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // The list stands still from here on, so the row found below is the one under the pointer.
    stopAnimation(true);
    // Makes the heights on screen exact before the point is matched to a row.
    layoutViewport();
    const QPointF point = event->position();
    const int row = m_offsets->size() > 0 ? rowAtContentY(m_bar->value() + int(point.y())) : -1;
    // Refuses a point below the row that was found, such as one in the padding after the last row.
    const bool inRow = row >= 0 && point.y() < rowTop(row) - m_bar->value() + m_offsets->height(row);
    if (!inRow)
        return;
    setFocusRow(row);
    const MeetingTranscriptListItem item = m_model->itemAt(row);
    const MeetingSegmentPtr *segment = std::get_if<MeetingSegmentPtr>(&item);
    if (!segment)
        return;
    const QString segmentId = (*segment)->segmentId;
    // The row learns of the pressed pointer before the selection changes. An active pointer also
    // keeps its entry from being pruned until the release.
    rowEntry(segmentId).row->handlePointerDown(kTranscriptMousePointer);
    m_pointerRowId = segmentId;
    // A press in the row but beside its words stops here: the focus row and the pointer are set,
    // the selection stays.
    const std::optional<int> position = textPositionAt(row, point, false);
    if (!position)
        return;
    m_dragSelecting = true;
    LiveSelection selection {segmentId, m_selection->clearCounter(segmentId), *position, *position};
    // Shift keeps the old anchor within the same segment: with the anchor at 5, a press at 20
    // selects 5 to 20.
    if ((event->modifiers() & Qt::ShiftModifier) && m_live && m_live->segmentId == segmentId)
        selection.anchor = m_live->anchor;
    setLiveSelection(selection, MeetingTranscriptSelectionCause::pointer);
}

void MeetingDesktopTranscriptColumn::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Qt sends a double click in place of the second press, so it is first handled as a press,
    // which puts the caret under the pointer.
    mousePressEvent(event);
    if (!m_live)
        return;
    // The word under the pointer.
    const MeetingSegmentPtr segment = m_model->segments().find(m_live->segmentId);
    if (!segment)
        return;
    const QString text = segment->displayText();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    // The end is the next word boundary after the caret, and the start is the boundary before that
    // end. In "hello world", a caret at 8 gives 11 and then 6, which selects "world".
    finder.setPosition(m_live->extent);
    const int end = finder.isAtBoundary() && m_live->extent < text.size() ? [&] {
        QTextBoundaryFinder forward(QTextBoundaryFinder::Word, text);
        forward.setPosition(m_live->extent);
        return int(forward.toNextBoundary());
    }()
                                                                            : int(finder.toNextBoundary());
    finder.setPosition(std::max(0, end));
    const int start = int(finder.toPreviousBoundary());
    // With the caret at the end of the text there is no next boundary, so the search yields no
    // start and the plain caret stays.
    if (start < 0 || end <= start)
        return;
    LiveSelection word = *m_live;
    word.anchor = start;
    word.extent = end;
    setLiveSelection(word, MeetingTranscriptSelectionCause::pointer);
}

void MeetingDesktopTranscriptColumn::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragSelecting || !m_live || !(event->buttons() & Qt::LeftButton))
        return;
    const std::optional<int> row = m_model->rowOfSegmentId(m_live->segmentId);
    if (!row)
        return;
    // The row is the one the drag began in, wherever the pointer is now, so a selection does not
    // spread over two rows.
    const std::optional<int> position = textPositionAt(*row, event->position(), true);
    if (!position)
        return;
    LiveSelection moved = *m_live;
    moved.extent = *position;
    setLiveSelection(moved, MeetingTranscriptSelectionCause::pointer);
}

void MeetingDesktopTranscriptColumn::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A later move with the button down does not select until a new press has hit text.
    m_dragSelecting = false;
    // The press's route: the release is seen wherever it happens.
    if (const std::optional<QString> rowId = std::exchange(m_pointerRowId, std::nullopt))
        if (const auto entry = m_rows.find(*rowId); entry != m_rows.end())
            entry->second->row->handleGlobalPointerEnd(kTranscriptMousePointer);
}

void MeetingDesktopTranscriptColumn::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copy = menu.addAction(S::of(this).msgCopy(), this, &MeetingDesktopTranscriptColumn::copySelection);
    copy->setEnabled(m_live && m_live->range().isValid());
    menu.exec(event->globalPos());
}

void MeetingDesktopTranscriptColumn::copySelection() const
{
    if (!m_live || !m_live->range().isValid())
        return;
    const MeetingSegmentPtr segment = m_model->segments().find(m_live->segmentId);
    if (!segment)
        return;
    const MeetingTranscriptTextSelection range = m_live->range();
    // The end is not included, so a range from 4 to 9 copies five characters.
    QGuiApplication::clipboard()->setText(segment->displayText().mid(range.start, range.end - range.start));
}

void MeetingDesktopTranscriptColumn::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    const int count = m_offsets->size();
    if (count == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // The first key without a focus row starts from the top visible row, not from the start of the
    // transcript.
    if (m_focusRow < 0)
        setFocusRow(rowAtContentY(m_bar->value()));
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        // With Shift the vertical arrows extend the text selection inside a selectable row;
        // otherwise they go from row to row.
        if (shift && isSelectableRow(m_focusRow)) {
            moveCaret(event->key(), event->modifiers());
            return;
        }
        setFocusRow(std::clamp(m_focusRow + (event->key() == Qt::Key_Up ? -1 : 1), 0, count - 1));
        ensureRowVisible(m_focusRow);
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Paging scrolls the view and leaves the focus row where it is.
        stopAnimation(true);
        scrollTo(m_bar->value() + (event->key() == Qt::Key_PageUp ? -1 : 1) * m_bar->pageStep(), ScrollSource::user);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        // A row without selectable text leaves these keys to the base class.
        if (isSelectableRow(m_focusRow)) {
            moveCaret(event->key(), event->modifiers());
            return;
        }
        break;
    case Qt::Key_A:
        // Selects the words of the focus row, not of the whole transcript, as a selection lies
        // within one segment.
        if ((event->modifiers() & Qt::ControlModifier) && isSelectableRow(m_focusRow)) {
            const MeetingTranscriptListItem item = m_model->itemAt(m_focusRow);
            const MeetingSegmentPtr &segment = std::get<MeetingSegmentPtr>(item);
            setLiveSelection(LiveSelection {segment->segmentId, m_selection->clearCounter(segment->segmentId), 0,
                                            int(segment->displayText().size())},
                             MeetingTranscriptSelectionCause::keyboard);
            return;
        }
        break;
    default: break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void MeetingDesktopTranscriptColumn::moveCaret(int key, Qt::KeyboardModifiers modifiers)
{
    const MeetingTranscriptListItem item = m_model->itemAt(m_focusRow);
    // std::get holds here because the callers have checked isSelectableRow, which is true for
    // segments alone.
    const MeetingSegmentPtr &segment = std::get<MeetingSegmentPtr>(item);
    const QString text = segment->displayText();
    const int clearCounter = m_selection->clearCounter(segment->segmentId);
    LiveSelection selection {segment->segmentId, clearCounter, 0, 0};
    // A live selection is continued if it lies in this segment and has not been cleared since.
    // Otherwise the caret starts at 0.
    if (m_live && m_live->segmentId == segment->segmentId && m_live->clearCounter == clearCounter)
        selection = *m_live;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool word = modifiers & Qt::ControlModifier;
    const MeetingDesktopTranscriptRowLayout *layout = ensureLayout(m_focusRow);
    int caret = selection.extent;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Forward follows the reading direction, so in a mirrored layout the Left key moves on in
        // the text.
        const bool forward = (key == Qt::Key_Right) != (layoutDirection() == Qt::RightToLeft);
        // Without Shift an arrow first closes the selection at the edge it points to: 4 to 9
        // becomes 9 going forward and 4 going back.
        if (!shift && selection.anchor != selection.extent) {
            caret = forward ? selection.range().end : selection.range().start;
            break;
        }
        // Grapheme boundaries keep the caret from stopping inside a character that takes several
        // code units.
        QTextBoundaryFinder finder(word ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Grapheme, text);
        finder.setPosition(caret);
        const qsizetype next = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
        // The finder answers -1 when there is no further boundary; the caret then goes to the end
        // or the start of the text.
        caret = next < 0 ? (forward ? int(text.size()) : 0) : int(next);
        break;
    }
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // These keys go by the wrapped lines and so need the layout; without one the caret stays
        // where it is.
        if (layout)
            caret = layout->caretMovedTo(caret, key);
        break;
    default: break;
    }
    selection.extent = std::clamp(caret, 0, int(text.size()));
    // A move without Shift leaves a bare caret, with both ends at the same place.
    if (!shift)
        selection.anchor = selection.extent;
    // Moving the caret never scrolls the list.
    setLiveSelection(selection, MeetingTranscriptSelectionCause::keyboard);
}

void MeetingDesktopTranscriptColumn::updateOutsideTapFilter()
{
    // A filter on the application sees the events of all its objects, so it is installed just
    // while there is a selection or a toolbar state to dismiss.
    const bool wanted = m_selection->selectedSegmentId() || m_controller->state();
    if (wanted == m_outsideFilterInstalled)
        return;
    m_outsideFilterInstalled = wanted;
    if (wanted)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool MeetingDesktopTranscriptColumn::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress || !m_outsideFilterInstalled)
        return QAbstractScrollArea::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    // A press is also delivered to the QWindow, which is no widget and is passed over. Presses in
    // other windows, such as an open menu, leave the selection alone.
    if (!widget || widget->window() != window())
        return false;
    // The toolbar and the selected row share one tap region.
    if (widget == m_toolbar || m_toolbar->isAncestorOf(widget))
        return false;
    if (widget == viewport()) {
        const QPointF point = static_cast<QMouseEvent *>(event)->position();
        const int row = m_offsets->size() > 0 ? rowAtContentY(m_bar->value() + int(point.y())) : -1;
        // Goes by the selected segment and falls back on the one the toolbar belongs to, as either
        // may be set without the other.
        const QString selected = m_selection->selectedSegmentId().value_or(
            m_controller->state() ? m_controller->state()->segmentId : QString());
        if (row >= 0 && m_model->rowOfSegmentId(selected) == row
            && point.y() < rowTop(row) - m_bar->value() + m_offsets->height(row))
            return false;
    }
    m_selection->clearTranscriptSelection();
    // False lets the press go on to its target, so a click that clears the selection still does
    // its own work.
    return false;
}

// --- toolbar -------------------------------------------------------------------

std::optional<QPointF> MeetingDesktopTranscriptColumn::computeToolbarLocalAnchor(QPointF globalAnchor) const
{
    if (!isVisible() || width() <= 0 || height() <= 0)
        return std::nullopt;
    // The anchor is kept in window coordinates and turned into the column's own here, so it has to
    // be converted again when the column moves or is resized.
    return mapFrom(window(), globalAnchor);
}

void MeetingDesktopTranscriptColumn::syncLocalAnchorFromController()
{
    const std::optional<MeetingDesktopSelectionToolbarState> &state = m_controller->state();
    if (!state) {
        m_lastGlobalAnchor.reset();
        setLocalAnchor(std::nullopt);
        return;
    }
    if (const std::optional<QPointF> local = computeToolbarLocalAnchor(state->anchor)) {
        m_lastGlobalAnchor = state->anchor;
        setLocalAnchor(local);
        return;
    }
    // A small move leaves the toolbar in place until a retry succeeds: from 100,100 to 106,104 is
    // about 7.2 and stays, to 110,100 is 10 and hides it.
    if (!m_lastGlobalAnchor || QLineF(*m_lastGlobalAnchor, state->anchor).length() > kTranscriptToolbarKeepDistance)
        setLocalAnchor(std::nullopt);
    scheduleToolbarPositionUpdate();
}

void MeetingDesktopTranscriptColumn::scheduleToolbarPositionUpdate()
{
    // Raising the generation makes attempts that are still queued for an older anchor return
    // without effect.
    const int generation = ++m_layoutGeneration;
    requestFrame([this, generation] { toolbarPositionAttempt(generation, 0); });
}

void MeetingDesktopTranscriptColumn::toolbarPositionAttempt(int generation, int attempt)
{
    if (generation != m_layoutGeneration)
        return;
    const std::optional<MeetingDesktopSelectionToolbarState> &state = m_controller->state();
    if (!state) {
        m_lastGlobalAnchor.reset();
        if (m_localAnchor)
            setLocalAnchor(std::nullopt);
        return;
    }
    const std::optional<QPointF> local = computeToolbarLocalAnchor(state->anchor);
    // Attempts 0 and 1 try again a frame later; attempt 2 takes what it finds, so an anchor that
    // still cannot be placed hides the toolbar.
    if (!local && attempt < 2) {
        requestFrame([this, generation, attempt] { toolbarPositionAttempt(generation, attempt + 1); });
        return;
    }
    if (local)
        m_lastGlobalAnchor = state->anchor;
    // An unchanged anchor is not set again, which spares placing the toolbar a second time.
    if (local != m_localAnchor)
        setLocalAnchor(local);
}

void MeetingDesktopTranscriptColumn::setLocalAnchor(std::optional<QPointF> anchor)
{
    m_localAnchor = anchor;
    placeToolbar();
}

void MeetingDesktopTranscriptColumn::placeToolbar()
{
    if (!m_localAnchor || !m_controller->state()) {
        // Focus goes back to the transcript before the toolbar hides, as Qt would otherwise pass
        // it on to some other widget.
        if (m_toolbar->hasFocus())
            setFocus(Qt::OtherFocusReason);
        m_toolbar->hide();
        return;
    }
    const QSize size = m_toolbar->sizeHint();
    const qreal inset = metrics().insetCard;
    // With a width of 400, a gutter of 24 and a reserve of 140, an anchor at 300 is pulled back to
    // 236. In a narrow column the limits could cross, which std::clamp does not allow; the max and
    // min below keep them in order.
    const qreal reserve = metrics().pageGutter + kTranscriptToolbarReserve;
    // Its start edge at the anchor, kept off the column's edges; mirrored, its right edge.
    const qreal left = isRightToLeft()
        ? std::clamp(m_localAnchor->x(), std::min(width() - inset, reserve), width() - inset) - size.width()
        : std::clamp(m_localAnchor->x(), inset, std::max(inset, width() - reserve));
    // Its bottom on the last selected line, right of the selection's end.
    const qreal top = m_localAnchor->y() - size.height();
    m_toolbar->setGeometry(QRect(QPoint(int(std::lround(left)), int(std::lround(top))), size));
    m_toolbar->show();
    m_toolbar->raise();
}

void MeetingDesktopTranscriptColumn::onToolbarAction()
{
    // A copy and not a reference, because a slot may change the controller's state while the
    // signal is being handled.
    if (const std::optional<MeetingDesktopSelectionToolbarState> state = m_controller->state())
        Q_EMIT wordInterpretRequested(*state);
}

// --- focus and accessibility -----------------------------------------------------

void MeetingDesktopTranscriptColumn::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    if (m_focusRow < 0 && m_offsets->size() > 0)
        setFocusRow(rowAtContentY(m_bar->value()));
    // Said again even if the focus row is the same as before, since the reader has just come back
    // to the list.
    announceFocusRow();
    viewport()->update();
}

void MeetingDesktopTranscriptColumn::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void MeetingDesktopTranscriptColumn::setFocusRow(int row)
{
    if (row == m_focusRow)
        return;
    m_focusRow = row;
    announceFocusRow();
    viewport()->update();
}

void MeetingDesktopTranscriptColumn::announceFocusRow()
{
    // Nothing is announced while the column lacks the keyboard focus; focusInEvent makes up for it
    // when the focus arrives.
    if (hasFocus() && m_focusRow >= 0)
        meetingTranscriptAccessibleFocusRow(this, m_focusRow);
}

QString MeetingDesktopTranscriptColumn::accessibleRowText(int row) const
{
    if (row < 0 || row >= m_model->rowCount())
        return {};
    const MeetingTranscriptListItem item = m_model->itemAt(row);
    // A segment reads like "Speaker, 00:12: words", and a notice is its bare text.
    if (const MeetingSegmentPtr *segment = std::get_if<MeetingSegmentPtr>(&item))
        return MeetingDesktopTranscriptLine::speakerLabel(**segment, S::of(this)) + QStringLiteral(", ")
            + (*segment)->segmentStartTime + QStringLiteral(": ") + (*segment)->displayText();
    return std::get<TranscriptFooterNotice>(item).text;
}

} // namespace nolk
