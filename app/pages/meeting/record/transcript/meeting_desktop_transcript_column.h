#pragma once

#include "app/services/meeting/recording/meeting_desktop_selection_toolbar_controller.h"
#include "app/services/meeting/recording/meeting_desktop_transcript_selection.h"
#include "app/services/meeting/recording/meeting_transcript_follow_state.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QAbstractScrollArea>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QScrollBar;

namespace nolk {

class MeetingDesktopSelectionToolbar;
class MeetingTranscriptModel;
class RowHeightOffsets;
class Timer;
struct MeetingDesktopTranscriptRowLayout;
struct MeetingDesktopTranscriptMetrics;

// The transcript tab's column: the live transcript as one virtualised list
// painted by this view (only rows in and near the viewport are laid out,
// heights cached per row and dropped only for rows that changed), text
// selection in completed segments with the mouse or the keyboard, and the
// selection toolbar at the selection's end. It follows new content to the
// end while the user stays within 48 px of it.
//
// Keyboard: Up and Down move between rows, Left and Right move the caret in
// a row's text, Shift with them (and Home, End, Ctrl) selects, Ctrl+A
// selects a row's text, Ctrl+C copies, Tab reaches the toolbar.
class MeetingDesktopTranscriptColumn final : public QAbstractScrollArea, private MeetingTranscriptFollowHost {
    Q_OBJECT
public:
    // Both outlive the column.
    MeetingDesktopTranscriptColumn(MeetingTranscriptModel *model, MeetingDesktopSelectionToolbarController *controller,
                                   QWidget *parent = nullptr);
    ~MeetingDesktopTranscriptColumn() override;

    // While recording or paused the last segment is the current turn.
    void setCurrentTurnActive(bool active);
    bool currentTurnActive() const { return m_currentTurnActive; }
    // Shown in place of the list while the transcript has no rows; the column owns it.
    void setPlaceholder(QWidget *placeholder);

    // A coalesced repaint asked to scroll: moves only while pinned, once per frame.
    void scrollToEndIfPinned();
    // A timeline notice was added: re-pins and goes to the end.
    void scrollToEndForNotice();
    // Drops the selection and hides the toolbar (the toolbar action does it
    // before the interpretation starts).
    void clearTranscriptSelection();

    MeetingTranscriptFollowState &followState() { return *m_follow; }
    MeetingDesktopTranscriptSelection &selection() { return *m_selection; }
    MeetingDesktopSelectionToolbar *toolbar() const { return m_toolbar; }
    const std::optional<QPointF> &toolbarLocalAnchor() const { return m_localAnchor; }
    QScrollBar *scrollBar() const { return m_bar; }

    // Geometry, in viewport coordinates; the rows on the way are laid out.
    QRect rowRect(int row);
    // The row under a height of the viewport, without laying any out; -1 without rows.
    int rowAtViewportY(int y) const { return rowAtContentY(scrollOffset() + y); }
    // The middle of the text line at a UTF-16 position of a segment row's text.
    std::optional<QPoint> textPoint(int row, int position);
    int scrollOffset() const;
    int maxScrollOffset() const;
    // How many rows have a cached text layout.
    int laidOutRowCount() const { return int(m_layouts.size()); }

Q_SIGNALS:
    // The toolbar's action was pressed; the state as the toolbar shows it.
    void wordInterpretRequested(const nolk::MeetingDesktopSelectionToolbarState &state);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class MeetingDesktopTranscriptColumnAccessible;
    friend class MeetingDesktopTranscriptRowAccessible;
    struct RowEntry;
    enum class ScrollSource { layout, user, drag, animation };
    struct LiveSelection {
        QString segmentId;
        int clearCounter = 0;
        int anchor = 0;
        int extent = 0;
        MeetingTranscriptTextSelection range() const { return {std::min(anchor, extent), std::max(anchor, extent)}; }
    };

    // MeetingTranscriptFollowHost
    std::optional<MeetingTranscriptScrollMetrics> scrollMetrics() const override;
    bool isMounted() const override { return true; }
    void requestFrame(std::function<void()> callback) override;
    void animateTo(double target, std::chrono::milliseconds duration, std::function<void(bool)> done) override;

    // rows and their geometry
    void resetRows();
    void onRowsInserted(int first, int last);
    void onRowsRemoved(int first, int last);
    void onRowsMoved(int source, int destination);
    void onDataChanged(int first, int last);
    int estimateRowHeight(int row) const;
    const MeetingDesktopTranscriptRowLayout *ensureLayout(int row);
    QString layoutKey(int row) const;
    bool hasLayout(int row) const;
    std::unique_ptr<MeetingDesktopTranscriptRowLayout> buildLayout(int row) const;
    void setRowHeight(int row, int height);
    int rowAtContentY(int y) const;
    int rowTop(int row) const;
    int rowHeight(int row) const;
    int contentHeight() const;
    // Lays out the rows in and near the viewport, keeping the top row still.
    void layoutViewport();
    void measureTail();
    void updateScrollRange();
    void dropFarLayouts(int first, int last);
    void invalidateAllLayouts();
    const MeetingDesktopTranscriptMetrics &metrics() const;
    QString currentTurnId() const;
    bool hasSegments() const;
    void syncPlaceholder();
    void placeScrollBar();
    // The speaker's picture cut to a circle once it is loaded; a first ask starts the load.
    const QImage *avatarPictureFor(const QString &url);
    [[nodiscard]] static QCoro::Task<> loadAvatarPicture(QPointer<MeetingDesktopTranscriptColumn> self, QString url);

    // scrolling
    void scrollTo(int offset, ScrollSource source);
    void onBarValueChanged(int value);
    void notifyFollow(MeetingTranscriptScrollNotificationKind kind, bool drag, std::optional<double> delta);
    void stopAnimation(bool completed);
    void tickAnimation();
    void ensureRowVisible(int row);

    // selection
    RowEntry &rowEntry(const QString &segmentId);
    MeetingSelectableTranscriptSegmentRowInputs inputsFor(const QString &segmentId) const;
    void syncRows();
    void pruneRows();
    std::optional<MeetingTranscriptTextSelection> liveSelectionFor(const QString &segmentId) const;
    std::optional<QPointF> selectionAnchorFor(const QString &segmentId, MeetingTranscriptTextSelection selection);
    bool selectionVisibleFor(const QString &segmentId, MeetingTranscriptTextSelection selection);
    std::vector<QRectF> selectionBoxes(int row, MeetingTranscriptTextSelection selection);
    // The text position under a viewport point in a completed segment's row;
    // clamped into the row's text when `clampToRow`.
    std::optional<int> textPositionAt(int row, QPointF point, bool clampToRow);
    bool isSelectableRow(int row) const;
    void setLiveSelection(std::optional<LiveSelection> selection, MeetingTranscriptSelectionCause cause);
    void moveCaret(int key, Qt::KeyboardModifiers modifiers);
    void copySelection() const;
    void updateOutsideTapFilter();

    // toolbar
    void syncLocalAnchorFromController();
    std::optional<QPointF> computeToolbarLocalAnchor(QPointF globalAnchor) const;
    void scheduleToolbarPositionUpdate();
    void toolbarPositionAttempt(int generation, int attempt);
    void setLocalAnchor(std::optional<QPointF> anchor);
    void placeToolbar();
    void onToolbarAction();

    // focus and accessibility
    void setFocusRow(int row);
    void announceFocusRow();
    QString accessibleRowText(int row) const;

    MeetingTranscriptModel *m_model;
    MeetingDesktopSelectionToolbarController *m_controller;
    std::unique_ptr<MeetingDesktopTranscriptSelection> m_selection;
    std::unique_ptr<MeetingTranscriptFollowState> m_follow;
    MeetingDesktopSelectionToolbar *m_toolbar = nullptr;
    QScrollBar *m_bar = nullptr;
    QWidget *m_placeholder = nullptr;
    bool m_currentTurnActive = false;

    std::unique_ptr<RowHeightOffsets> m_offsets;
    std::vector<unsigned char> m_measured;
    std::unordered_map<QString, std::unique_ptr<MeetingDesktopTranscriptRowLayout>> m_layouts;
    mutable std::unique_ptr<MeetingDesktopTranscriptMetrics> m_metrics;
    int m_layoutWidth = -1;
    bool m_aheadScheduled = false;

    ScrollSource m_scrollSource = ScrollSource::layout;
    int m_lastOffset = 0;
    Timer *m_animationTimer = nullptr;
    double m_animationFrom = 0;
    double m_animationTo = 0;
    std::chrono::milliseconds m_animationStart {0};
    std::chrono::milliseconds m_animationDuration {0};
    std::function<void(bool)> m_animationDone;

    std::unordered_map<QString, std::unique_ptr<RowEntry>> m_rows;
    std::optional<LiveSelection> m_live;
    std::optional<QString> m_pointerRowId;
    bool m_dragSelecting = false;
    bool m_outsideFilterInstalled = false;

    std::optional<QPointF> m_localAnchor;
    std::optional<QPointF> m_lastGlobalAnchor;
    int m_layoutGeneration = 0;

    QSet<QString> m_avatarsLoading;
    QSet<QString> m_avatarsFailed;

    int m_focusRow = -1;
    Timer *m_dotsTimer = nullptr;
    bool m_paintedRecognizing = false;
    std::shared_ptr<bool> m_alive;
};

} // namespace nolk
