#pragma once

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QTextFormat>
#include <QtGui/QTextOption>
#include <QtWidgets/QWidget>

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAbstractScrollArea;
class QKeyEvent;
class QTextDocument;

namespace nolk {

class SelectionArea;
class Timer;

// A piece of text that a selection area selects: a document laid out at the
// widget's width, the area's selection highlighted on it. Buttons, scroll
// bars and every other widget are never selected.
class SelectableText : public QWidget {
    Q_OBJECT
public:
    explicit SelectableText(QWidget *parent = nullptr);
    ~SelectableText() override;

    // An object in the document (a formula) copies as this property of its
    // character format, a string; else as U+FFFC.
    static constexpr int kObjectTextProperty = QTextFormat::UserProperty + 0x4E4F;
    // A block whose format has this property continues the paragraph before
    // it: the break between them is no character of the text, and they lay
    // out as one paragraph at the width they were parted at.
    static constexpr int kContinuesParagraphProperty = QTextFormat::UserProperty + 0x4E50;

    // The document to fill; its layout follows the widget's width. An asleep
    // piece is woken first.
    QTextDocument *document() const
    {
        wakeUp();
        return m_document.get();
    }
    void setPlainText(const QString &text);
    QString plainText() const;
    // Characters a selection can cover.
    int length() const;
    // Whether the document wraps at the width or keeps its lines (table cells).
    void setWraps(bool wraps);
    // A paragraph that grows at its end: its settled lines are parted into
    // blocks of their own as it is laid out, so that a change to the end lays
    // out and shapes the last lines again, not the whole paragraph. Laid out
    // at another width, the paragraph is joined again first. Set again after
    // each change that grows it; a new width or a new fill clears it.
    void setGrowing(bool growing);
    // The document position of a text offset (the breaks between the parts
    // of a paragraph count in the document, not in the text).
    int documentPosition(int offset) const;

    int selectionStart() const { return m_selectionStart; }
    int selectionEnd() const { return m_selectionEnd; }
    bool hasSelection() const { return m_selectionEnd > m_selectionStart; }
    // The selected text with line and paragraph separators as "\n" and
    // objects as their text.
    QString selectedText() const;
    // The whole text as selectedText() gives it.
    QString copyText() const;
    // The offset nearest to a point of the widget.
    int offsetAt(const QPointF &point) const;
    QRectF rectAt(int offset) const;
    // The offset one line up or down from offset, or none past the document.
    std::optional<int> offsetOnAdjacentLine(int offset, bool down) const;
    QString linkAt(const QPointF &point) const;
    // The word at offset, as a double click selects it: start and end.
    std::pair<int, int> wordAt(int offset) const;
    // The start or the end of offset's line, as Home and End go.
    int lineEdge(int offset, bool end) const;

    void setSelectionColors(const QColor &background, const QColor &foreground);
    // Whether the piece gave its document up while out of sight (see sleep).
    bool isAsleep() const { return m_asleep; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // A click without a drag on a link.
    void linkActivated(const QString &href);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

    // A piece out of sight may give its document up, which holds the text's
    // formats and lines: asleep, the document is empty while the piece keeps
    // its length (`length`, the characters it had or is to have) and its
    // selection, and it is filled again (wake) before it is laid out, drawn
    // or its document read. False when it cannot sleep now (a paragraph
    // held in parts).
    bool sleep(int length);
    // Fills the document again as it was before it slept.
    virtual void wake() { }
    // An asleep piece's text as its document would hold it, when the piece
    // can tell without waking (no objects in it): what copying reads.
    virtual std::optional<QString> asleepText() const { return std::nullopt; }

private:
    friend class SelectionArea;
    void wakeUp() const;
    // The text from offset `from` to `to` with line feeds and objects as
    // their text.
    QString textBetween(int from, int to) const;
    void setSelection(int start, int end);
    void relayout() const;
    // Lays the document out at width (-1: unwrapped), joining a parted
    // paragraph first when the width is another, parting it after.
    void layOut(qreal width) const;
    void joinParts() const;
    void partSettledLines() const;
    int textOffset(int position) const;
    int hintWidth() const;
    void documentChanged();
    // A new empty document with the piece's settings, in place of the one it had.
    void makeDocument();

    std::unique_ptr<QTextDocument> m_document;
    int m_selectionStart = 0;
    int m_selectionEnd = 0;
    bool m_wraps = true;
    QColor m_selectionBackground;
    QColor m_selectionForeground;
    QString m_pressedLink;
    bool m_dragged = false;
    struct Measure {
        int width = -2; // none
        int height = 0;
    };
    // The latest widths measured, newest first. A new piece is asked at its
    // default width, its least width and its real one before it is drawn:
    // with room for all three it is laid out once per width.
    mutable std::array<Measure, 4> m_measured {};
    // The document positions of the breaks before continuing blocks, in order.
    mutable std::vector<int> m_parts;
    mutable qreal m_partedWidth = -2;
    mutable bool m_growing = false;
    // Parting or joining: the text stays as it is.
    mutable bool m_restructuring = false;
    mutable bool m_asleep = false;
    mutable bool m_waking = false;
    bool m_wakingToPaint = false;
    int m_asleepLength = 0;
    // What the document it gave up had, for the one it wakes to.
    QFont m_asleepFont;
    QTextOption m_asleepOption;
};

// A subtree whose pieces count as one member of the area: it joins their
// selected texts, by default with nothing between them.
class SelectionContainer : public QWidget {
    Q_OBJECT
public:
    explicit SelectionContainer(QWidget *parent = nullptr);
    // contents: the selected texts of the members that have any, in order;
    // throughEnd: the selection runs through the container's end.
    virtual QString joinSelected(const QStringList &contents, bool throughEnd) const;
    // A keyboard selection is about to leave `from`, one of the container's
    // pieces, for the piece before or after it: a container that shows some
    // of its text without pieces (rows it only draws) makes the pieces next
    // to `from` now, so that the selection steps onto them.
    virtual void aboutToLeave(SelectableText *from, bool forward);
};

// Lets the user select text across every piece under it: drag across
// blocks, cells and messages, Shift with the arrows, Home and End to
// extend, Ctrl+A for everything inside, Ctrl+C (and the X11 primary
// selection) for the text as the containers join it.
class SelectionArea final : public SelectionContainer {
    Q_OBJECT
public:
    explicit SelectionArea(QWidget *parent = nullptr);
    ~SelectionArea() override;

    // The area's one child, filling it.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    static SelectionArea *of(const QWidget *widget);

    bool hasSelection() const;
    // Whether an end of the selection, or text it selects, lies in widget: a
    // view that drops what is out of sight keeps that.
    bool reaches(const QWidget *widget) const;
    // Whether the selection's later end lies in widget, short of the area's
    // end that select all goes to: a view with text that has no pieces
    // tells by it whether the selection runs on past its last piece.
    bool endsIn(const QWidget *widget) const;
    // The keys the area acts on: copy, select all and the selecting moves. A
    // view under the area that takes keys of its own lets these through.
    static bool isSelectionKey(const QKeyEvent *event);
    QString selectedText() const;
    void clearSelection();
    void selectAll();
    void copy() const;
    // Sets the selection again on the pieces under the area now: a view that
    // made pieces between the selection's ends shows it on them.
    void refresh() { apply(); }

    // What pieces report of the mouse. A drag held beyond the edge of the
    // view the text scrolls in scrolls it on, faster the farther out, and
    // extends the selection with it until the button is released.
    void pressed(SelectableText *piece, int offset, bool extend);
    void dragged(const QPoint &globalPosition);
    void released();
    void selectWordAt(SelectableText *piece, int offset);

Q_SIGNALS:
    void selectionChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    struct Point {
        QPointer<SelectableText> piece;
        int offset = 0;
    };
    QList<SelectableText *> pieces() const;
    std::optional<Point> pointAt(const QPoint &globalPosition) const;
    // toAreaEnd: the focus goes to the area's end, wherever its last piece is.
    void setSelection(const Point &anchor, const Point &focus, bool toAreaEnd = false);
    void apply();
    void moveFocus(QKeyEvent *event);
    // The piece before or after `piece` once its containers have made what lies between.
    SelectableText *neighbour(SelectableText *piece, bool forward, QList<SelectableText *> &all);
    void edgeScrollStep();

    QWidget *m_content = nullptr;
    Timer *m_edgeScroll = nullptr;
    QPointer<QAbstractScrollArea> m_dragScroller;
    QPoint m_dragPosition;
    Point m_anchor;
    Point m_focus;
    bool m_toAreaEnd = false;
};

} // namespace nolk
