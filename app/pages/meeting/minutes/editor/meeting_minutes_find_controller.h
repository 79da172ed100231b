#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtGui/QTextBlock>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QTextLayout;
class QTextEdit;
class QWidget;

namespace nolk {

class MeetingMinutesMergedUndoRedo;
class RichTextEditorState;
class Timer;

// A–Z and Ａ–Ｚ lower-cased, every other character kept: the length and the
// offsets of the text never change.
QString foldMinutesQuery(QString text);
// Where `query` stands in `text`, both read folded, each hit searched after
// the previous one's end, so that hits never overlap.
QList<int> minutesFindHits(QStringView text, QStringView query);

// A plain text field that takes part in the search (a task's text); after a
// replacement its text is set and `onReplaced` called with it.
struct MinutesFindTextField {
    QPointer<QLineEdit> edit;
    std::function<void(const QString &)> onReplaced;
};

// A section editor to search: its state, and the view that shows it now.
struct MinutesFindEditor {
    RichTextEditorState *state = nullptr;
    std::function<QTextEdit *()> view;
};

// One occurrence: in a field, or in a node (a text block) of an editor.
struct MinutesTextMatch {
    std::shared_ptr<MinutesFindTextField> field;
    int editor = -1;
    QTextBlock block;
    int start = 0;
    int end = 0;

    bool sameSource(const MinutesTextMatch &other) const
    {
        return field ? field == other.field : (!other.field && editor == other.editor && block == other.block);
    }
};

// Find and replace over the minutes dialog: the section editors (in order)
// node by node, then the registered fields. Matches fold only the Latin
// letters' case, never overlap and never cross a line; the current match
// survives edits before it; a replace-all over several editors is one step
// of the merged undo (fields are not part of it).
class MeetingMinutesFindController final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kLocateDuration {160};

    MeetingMinutesFindController(QList<MinutesFindEditor> editors, MeetingMinutesMergedUndoRedo *mergedUndo,
                                 QObject *parent = nullptr);
    ~MeetingMinutesFindController() override;

    void open();
    void close();
    void changeQuery(const QString &text);
    void changeReplacement(const QString &text);
    void navigate(int step);
    // Scrolls the current match into view after the next frame.
    void locate();
    int index() const { return m_current; }
    bool canReplace() const;
    bool canReplaceAll() const;
    // The number of occurrences replaced; 0 when not allowed.
    [[nodiscard]] QCoro::Task<int> replace(bool all);
    void geometryChanged();
    // The visible screen rectangles of a match, clipped to every scroll view around it.
    QList<QRect> rects(const MinutesTextMatch &match) const;
    // Every visible rectangle of every match, in match order, and whether it is the current match's.
    QList<std::pair<QRect, bool>> visibleRects() const;
    void registerField(const std::shared_ptr<MinutesFindTextField> &field);
    void unregisterField(const std::shared_ptr<MinutesFindTextField> &field);
    void dispose();

    bool isOpen() const { return m_open; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool isReplacing() const { return m_replacing; }
    const QString &query() const { return m_query; }
    const QString &replacement() const { return m_replacement; }
    const QList<MinutesTextMatch> &matches() const { return m_matches; }
    const MinutesTextMatch *currentMatch() const;
    QString sourceText(const MinutesTextMatch &match) const;
    QString text(const MinutesTextMatch &match) const;
    const QList<std::shared_ptr<MinutesFindTextField>> &fields() const { return m_fields; }
    RichTextEditorState *editorState(int editor) const;

Q_SIGNALS:
    void changed();

private:
    // Where an editor's view shows its document on the screen, and what of it is visible.
    struct EditorFrame {
        QTextEdit *view = nullptr;
        std::optional<QRect> clip;
        QPoint origin;
    };
    // Every match of the query, the editors' texts searched whole.
    void scan();
    // After an edit: an editor's blocks from the first to the last its changes
    // reached are searched again, the others keep their matches; the fields
    // are searched whole. False when the edit removed the current match's block.
    bool rescan();
    QList<MinutesTextMatch> fieldMatches() const;
    void setCurrent(int index);
    void refreshAfterEdit();
    void fieldEdited();
    void notify();
    [[nodiscard]] QCoro::Task<> applyReplacements(QList<MinutesTextMatch> targets, QString replacement);
    bool isAfter(const MinutesTextMatch &candidate, const MinutesTextMatch &replaced,
                 qsizetype replacementLength) const;
    std::optional<EditorFrame> editorFrame(int editor, bool clipped) const;
    // The block's box on the screen, none when it is not visible.
    std::optional<QRectF> blockOnScreen(const MinutesTextMatch &match, const EditorFrame &frame) const;
    QList<QRect> editorRects(const MinutesTextMatch &match, const EditorFrame &frame,
                             const std::optional<QRectF> &block) const;
    QList<QRect> fieldRects(const MinutesTextMatch &match, bool clipped) const;
    void locateNow();
    void scrollTo(QWidget *scrollArea, int target);
    void stepScroll();

    QList<MinutesFindEditor> m_editors;
    // What each editor's document changed since it was last searched: from
    // where to where the changes reach now, and how much longer it grew.
    struct EditorChange {
        bool dirty = false;
        int from = 0;
        int to = 0;
        int growth = 0;
    };
    QList<EditorChange> m_changes;
    // The boxes of a block's matches in its own lines, kept while its text and
    // its lines stay: placing a box shapes the line's text again.
    struct BlockBoxes {
        int revision = 0;
        QRectF bounds;
        QList<qreal> lines;
        QHash<std::pair<int, int>, QList<QRectF>> ranges;
    };
    mutable QList<QHash<const QTextLayout *, BlockBoxes>> m_boxCache;
    QPointer<MeetingMinutesMergedUndoRedo> m_mergedUndo;
    QList<std::shared_ptr<MinutesFindTextField>> m_fields;
    QList<QMetaObject::Connection> m_subscriptions;
    QHash<const MinutesFindTextField *, QMetaObject::Connection> m_fieldSubscriptions;
    QPointer<QWidget> m_focusToRestore;
    bool m_open = false;
    bool m_enabled = true;
    bool m_replacing = false;
    bool m_disposed = false;
    QString m_query;
    QString m_replacement;
    QList<MinutesTextMatch> m_matches;
    // Where each editor match starts in its document as of the last search
    // (-1 for a field's): a block an edit removed can no longer say it.
    QList<int> m_starts;
    int m_current = -1;
    QString m_remembered;
    // The running scroll to a match: its view, from and to, and since when.
    QPointer<QWidget> m_scrollArea;
    int m_scrollFrom = 0;
    int m_scrollTo = 0;
    std::chrono::milliseconds m_scrollStart {0};
    Timer *m_scrollTimer;
};

} // namespace nolk
