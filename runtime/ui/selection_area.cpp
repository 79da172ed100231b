/*
 * Draws read-only pieces of text and lets one selection run through several of them.
 * SelectableText holds its text in a QTextDocument, can drop that document while asleep, and can
 * split a growing paragraph into blocks; its callers deal in text offsets that leave those added
 * breaks out. SelectionArea collects the pieces below it in reading order, turns presses, drags
 * and keys into an anchor and a focus point, and gives each piece its share through
 * setSelection(). Copying walks the same tree, each SelectionContainer joining what its members
 * have selected. Mouse events arrive at a piece, which hands them to the nearest area above it.
 */
#include "runtime/ui/selection_area.h"

#include "runtime/clock/timer.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// A marked block begins after a break that partSettledLines() put in, not after a paragraph end of
// the text. Code that reads text or counts characters has to leave that break out.
bool continuesParagraph(const QTextBlock &block)
{
    return block.blockFormat().boolProperty(SelectableText::kContinuesParagraphProperty);
}

// The text from start to end (document positions), each object as the text
// its format names.
QString textWithObjects(const QTextDocument &document, int start, int end)
{
    QString out;
    for (QTextBlock block = document.findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        // Only blocks that begin after `start` get a separator, so the result never opens with
        // one. For "ab" and "cd" as two paragraphs, positions 1 to 4 give "b", a separator and
        // "c".
        if (block.position() > start && !continuesParagraph(block))
            out.append(QChar::ParagraphSeparator);
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // The fragment is cut to the asked range; one wholly outside it leaves from >= to and
            // is skipped.
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from >= to)
                continue;
            QString text = fragment.text().mid(from - fragment.position(), to - from);
            const QVariant objectText = fragment.charFormat().property(SelectableText::kObjectTextProperty);
            // Replaced after the cut, so only objects inside the range are named. The result can
            // therefore be longer than end - start.
            if (objectText.isValid())
                text.replace(QChar::ObjectReplacementCharacter, objectText.toString());
            out.append(text);
        }
    }
    return out;
}

// Whether a paragraph may be parted before `after`: after a space or
// between two ideographs, where its line breaks fall and a word never
// spans, and never after a line break, which would end the part in an
// empty line.
bool partsBetween(QChar before, QChar after)
{
    // A no-break space forbids the break, and a surrogate pair must not be torn into two blocks.
    if (before == QChar::Nbsp || before.isHighSurrogate() || after.isLowSurrogate())
        return false;
    if (before.category() == QChar::Separator_Space)
        return true;
    return before.script() == QChar::Script_Han && after.script() == QChar::Script_Han;
}

// Text that lays out left to right alone: the parts of a paragraph are
// marked as its wrapped lines are on the right of each line.
bool leftToRightOnly(const QString &text)
{
    // One right-to-left letter or opening control anywhere is enough to refuse the paragraph; an
    // empty text passes.
    return std::none_of(text.begin(), text.end(), [](QChar c) {
        const QChar::Direction direction = c.direction();
        return direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirRLE
            || direction == QChar::DirRLO || direction == QChar::DirRLI || direction == QChar::DirFSI;
    });
}

// A paragraph is parted once its last part has this many lines, keeping
// the last ones with the end, which a change may still move.
constexpr int kPartAtLines = 6;
constexpr int kLinesKeptWithTheEnd = 2;

// Each replacement is one character for one, so offsets into the result are still offsets into the
// text given.
QString withLineFeeds(QString text)
{
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    text.replace(QChar::Nbsp, u' ');
    return text;
}

// A screen reader reads a piece's text and the part of it that is selected.
class SelectableTextAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit SelectableTextAccessible(SelectableText *text)
        : QAccessibleWidget(text, QAccessible::StaticText)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt asks for the text interface through this call; without the branch a screen reader
        // would find a plain widget with no text to walk.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        // A name set by the application wins; only an empty one falls back to the piece's own
        // text, with its objects named.
        if (t == QAccessible::Name && piece()->accessibleName().isEmpty())
            return piece()->copyText();
        return QAccessibleWidget::text(t);
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        // There is one selection at most, index 0; any other index, or none selected, reports the
        // empty range 0 to 0.
        const bool any = selectionIndex == 0 && piece()->hasSelection();
        *startOffset = any ? piece()->selectionStart() : 0;
        *endOffset = any ? piece()->selectionEnd() : 0;
    }
    int selectionCount() const override { return piece()->hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override
    {
        if (SelectionArea *area = SelectionArea::of(piece()))
            area->clearSelection();
    }
    void setSelection(int, int startOffset, int endOffset) override
    {
        // Goes through the area as two presses, the first setting the anchor and the second
        // extending to the end. That way selections in other pieces are dropped, as with the
        // mouse. A piece outside any area ignores the request.
        if (SelectionArea *area = SelectionArea::of(piece())) {
            area->pressed(piece(), startOffset, false);
            area->pressed(piece(), endOffset, true);
        }
    }
    int cursorPosition() const override { return piece()->selectionEnd(); }
    void setCursorPosition(int position) override { setSelection(0, position, position); }
    QString text(int startOffset, int endOffset) const override
    {
        // plainText() keeps an object as one character, so these offsets agree with
        // characterCount(). copyText() would shift them wherever an object's text is longer.
        return piece()->plainText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return piece()->length(); }
    QRect characterRect(int offset) const override
    {
        // rectAt() answers in the piece's own coordinates, while the accessibility interface works
        // in screen coordinates.
        const QRect local = piece()->rectAt(offset).toAlignedRect();
        return QRect(piece()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint &point) const override { return piece()->offsetAt(piece()->mapFromGlobal(point)); }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = offset;
        *endOffset = offset;
        return {};
    }

private:
    SelectableText *piece() const { return static_cast<SelectableText *>(widget()); }
};

QAccessibleInterface *selectableTextAccessibleFactory(const QString &, QObject *object)
{
    // Null for other objects lets Qt go on to its other factories.
    if (auto *text = qobject_cast<SelectableText *>(object))
        return new SelectableTextAccessible(text);
    return nullptr;
}

// The members of a container in reading order: siblings by their place,
// top to bottom, then left to right.
struct SelectionMember {
    // Either `piece` or `container` is set, never both; `members` is filled for a container only.
    SelectableText *piece = nullptr;
    SelectionContainer *container = nullptr;
    std::vector<SelectionMember> members;
};

void collectMembers(const QWidget *widget, std::vector<SelectionMember> &into)
{
    QList<QWidget *> children;
    for (QObject *object : widget->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        // A hidden child takes its whole subtree out of the selection, and child windows are not
        // part of the page.
        if (child && !child->isWindow() && !child->isHidden())
            children.append(child);
    }
    // Places are compared among siblings only, so one subtree is read through before the next
    // begins. Siblings at (50, 0), (0, 0) and (0, 20) are read second, first, third; the stable
    // sort keeps child order for those at the same place.
    std::stable_sort(children.begin(), children.end(), [](const QWidget *a, const QWidget *b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    for (QWidget *child : children) {
        if (auto *piece = qobject_cast<SelectableText *>(child)) {
            into.push_back(SelectionMember {piece, nullptr, {}});
        } else if (auto *container = qobject_cast<SelectionContainer *>(child)) {
            SelectionMember member {nullptr, container, {}};
            collectMembers(container, member.members);
            into.push_back(std::move(member));
        } else {
            // An ordinary widget makes no level of its own: its pieces join the surrounding list,
            // so only a SelectionContainer decides how texts are joined.
            collectMembers(child, into);
        }
    }
}

void flatten(const std::vector<SelectionMember> &members, QList<SelectableText *> &into)
{
    for (const SelectionMember &member : members) {
        if (member.piece)
            into.append(member.piece);
        else
            flatten(member.members, into);
    }
}

// Nothing selected is told apart from an empty text: nullopt keeps the member out of the join
// altogether.
std::optional<QString> selectedContent(const SelectionMember &member)
{
    if (member.piece) {
        if (!member.piece->hasSelection())
            return std::nullopt;
        return member.piece->selectedText();
    }
    QStringList contents;
    for (const SelectionMember &child : member.members) {
        if (std::optional<QString> content = selectedContent(child))
            contents.append(*content);
    }
    if (contents.isEmpty())
        return std::nullopt;
    QList<SelectableText *> pieces;
    flatten(member.members, pieces);
    // Empty pieces at the end are passed over, since they have no character to select and would
    // make the container look only partly selected.
    const auto last = std::find_if(pieces.rbegin(), pieces.rend(), [](SelectableText *p) { return p->length() > 0; });
    // Only the end counts here: a selection that starts halfway through the container but reaches
    // its last character also gives true.
    const bool throughEnd
        = last != pieces.rend() && (*last)->hasSelection() && (*last)->selectionEnd() == (*last)->length();
    return member.container->joinSelected(contents, throughEnd);
}

} // namespace

SelectableText::SelectableText(QWidget *parent)
    : QWidget(parent)
{
    // A local static runs its initialiser once per process, so the factory is installed a single
    // time however many pieces are made.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(selectableTextAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // Without tracking, moves arrive only with a button down, and mouseMoveEvent() could not
    // change the cursor over a link.
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    makeDocument();
}

// Runs in the constructor and again in wakeUp() after sleep() dropped the document. The
// connections go with the old document, so they are made here for each new one.
void SelectableText::makeDocument()
{
    m_document = std::make_unique<QTextDocument>();
    // No page until the piece is measured: a document with one lays itself
    // out at every fill, at a width the piece is not going to have.
    m_document->setPageSize(QSizeF(0, 0));
    m_document->setDocumentMargin(0);
    m_document->setUndoRedoEnabled(false);
    connect(m_document.get(), &QTextDocument::contentsChanged, this, &SelectableText::documentChanged);
    // What the layout laid out again is repainted, not the whole piece: a
    // paragraph growing at its end repaints its last lines.
    connect(m_document->documentLayout(), &QAbstractTextDocumentLayout::update, this, [this](const QRectF &rect) {
        // Woken as it comes into view, it lays out the text it had
        // again, drawn with it at once.
        if (!m_wakingToPaint)
            update(rect.toAlignedRect().intersected(this->rect()));
    });
}

SelectableText::~SelectableText() = default;

void SelectableText::setPlainText(const QString &text)
{
    // Asleep there may be no document to fill.
    wakeUp();
    m_growing = false;
    m_document->setPlainText(text);
}

QString SelectableText::plainText() const
{
    // asleepText() can give the text without a document; only when it has none to give is the
    // piece woken.
    if (m_asleep) {
        if (const std::optional<QString> text = asleepText())
            return withLineFeeds(*text);
    }
    wakeUp();
    // Without parts each block is a paragraph of its own. With them the blocks are joined by hand,
    // and only true paragraph ends get a separator.
    if (m_parts.empty())
        return withLineFeeds(m_document->toPlainText());
    QString out;
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        if (block != m_document->begin() && !continuesParagraph(block))
            out.append(QChar::ParagraphSeparator);
        out.append(block.text());
    }
    return withLineFeeds(out);
}

int SelectableText::length() const
{
    if (m_asleep)
        return m_asleepLength;
    // characterCount() includes the last block's end, and each part adds one break: 100 characters
    // in three blocks of one paragraph count 103, less 1, less 2 parts.
    return std::max(0, m_document->characterCount() - 1 - int(m_parts.size()));
}

// m_parts holds the document positions of the added breaks, ascending. With breaks at 10 and 21,
// offset 9 stays 9, offset 10 becomes 11 and offset 20 becomes 22: an offset at a break maps to
// the start of the next part.
int SelectableText::documentPosition(int offset) const
{
    int position = offset;
    for (size_t k = 0; k < m_parts.size() && m_parts[k] - int(k) <= offset; ++k)
        ++position;
    return position;
}

// Takes off the breaks that lie before the position. With breaks at 10 and 21, positions 10 and 11
// both give offset 10, the two sides of one break being the same place in the text.
int SelectableText::textOffset(int position) const
{
    const auto before = std::lower_bound(m_parts.begin(), m_parts.end(), position);
    return position - int(before - m_parts.begin());
}

void SelectableText::setGrowing(bool growing)
{
    // Parting follows wrapped lines, so a piece that does not wrap never grows in parts. Passing
    // false leaves the parts already made in place.
    m_growing = growing && m_wraps;
}

void SelectableText::setWraps(bool wraps)
{
    if (m_wraps == wraps)
        return;
    wakeUp();
    m_wraps = wraps;
    // Breaks made for wrapped lines would show as real line ends in text that does not wrap.
    joinParts();
    QTextOption option = m_document->defaultTextOption();
    option.setWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    m_document->setDefaultTextOption(option);
    // Called by hand so that heights measured under the old wrap mode are dropped and the layouts
    // ask again.
    documentChanged();
    update();
}

QString SelectableText::selectedText() const
{
    if (!hasSelection())
        return {};
    // sleep() can set a new length without touching the selection, hence the clamping.
    return textBetween(std::min(m_selectionStart, length()), std::min(m_selectionEnd, length()));
}

QString SelectableText::copyText() const
{
    return textBetween(0, length());
}

QString SelectableText::textBetween(int from, int to) const
{
    if (m_asleep) {
        // The sleeping text has no added breaks and is cut by plain offsets; the document needs
        // them mapped by documentPosition().
        if (const std::optional<QString> text = asleepText())
            return withLineFeeds(text->mid(from, to - from));
    }
    wakeUp();
    return withLineFeeds(textWithObjects(*m_document, documentPosition(from), documentPosition(to)));
}

// Drops the document and answers length() from the number given, which must be that of the text
// the piece wakes to, since selections are clamped to it. Returns false and changes nothing for an
// awake piece that is growing or in parts. Called again while asleep, it takes the new length.
bool SelectableText::sleep(int length)
{
    if (!m_asleep && (!m_parts.empty() || m_growing))
        return false;
    m_asleep = true;
    m_asleepLength = length;
    m_measured = {};
    // No document at all while asleep, even an empty one holds kilobytes (a
    // long paragraph has its pieces by the hundred); the font and text
    // options stay for the new one it wakes to. Without a page the fill that
    // wakes it lays nothing out: it is laid out once, at the width it is
    // measured or drawn at, with its glyphs kept.
    if (m_document) {
        m_asleepFont = m_document->defaultFont();
        m_asleepOption = m_document->defaultTextOption();
        m_document.reset();
    }
    return true;
}

// Readers call this before they touch the document, so a sleeping piece comes back on first need,
// even from a const method.
void SelectableText::wakeUp() const
{
    if (!m_asleep || m_waking)
        return;
    if (!m_document) {
        auto *self = const_cast<SelectableText *>(this);
        self->makeDocument();
        m_document->setDefaultFont(m_asleepFont);
        m_document->setDefaultTextOption(m_asleepOption);
    }
    // Guards against re-entry: setters such as setPlainText() begin with wakeUp(), and one called
    // from wake() would otherwise start it again without end.
    m_waking = true;
    const_cast<SelectableText *>(this)->wake();
    m_waking = false;
    // Cleared only after the fill, so documentChanged() takes the refilled text for the same one
    // and leaves selection and geometry alone.
    m_asleep = false;
}

void SelectableText::relayout() const
{
    // heightForWidth() may have left the document at a width it was only measured at; this brings
    // it back to the width drawn. -1 stands for no wrapping.
    layOut(m_wraps ? qreal(this->width()) : -1);
}

void SelectableText::layOut(qreal width) const
{
    wakeUp();
    // Parts hold the lines of one width: at another the paragraph wraps as one again.
    if (!m_parts.empty() && !qFuzzyCompare(m_partedWidth + 2, width + 2))
        joinParts();
    // A document fresh from makeDocument() has a null page and no layout yet, so it is given its
    // width even where the numbers already agree, as at width 0.
    if (m_document->pageSize().isNull() || !qFuzzyCompare(m_document->textWidth() + 2, width + 2))
        m_document->setTextWidth(width);
    // Comes after the width is set, since the breaks are chosen from the lines laid out at it.
    if (m_growing)
        partSettledLines();
}

void SelectableText::joinParts() const
{
    // Joining ends growing as well, so after a change of width the paragraph stays whole until
    // setGrowing(true) is called again. -2 is a width no layout uses.
    m_growing = false;
    m_partedWidth = -2;
    if (m_parts.empty())
        return;
    m_restructuring = true;
    QTextCursor cursor(m_document.get());
    // The edit block holds contentsChanged back until the loop is done. documentChanged() rebuilds
    // m_parts, the very list being walked here.
    cursor.beginEditBlock();
    // From last to first, so that deleting one break does not move the ones still to be deleted.
    for (auto part = m_parts.rbegin(); part != m_parts.rend(); ++part) {
        cursor.setPosition(*part);
        cursor.deleteChar();
    }
    cursor.endEditBlock();
    m_restructuring = false;
    m_parts.clear();
}

// Moves the settled lines of the last block into a block of their own, at most one break a call.
// Text added later then changes only the short last block.
void SelectableText::partSettledLines() const
{
    const qreal width = m_document->textWidth();
    const QTextBlock last = m_document->lastBlock();
    QTextLayout *layout = last.layout();
    // Justified text stays whole: the last line of a block is not stretched, so each part would
    // end in a ragged line.
    if (!m_wraps || width <= 0 || !layout || layout->lineCount() < kPartAtLines
        || last.blockFormat().alignment().testFlag(Qt::AlignJustify))
        return;
    const QString text = last.text();
    if (!leftToRightOnly(text))
        return;
    for (int i = layout->lineCount() - kLinesKeptWithTheEnd; i > 0; --i) {
        const int at = layout->lineAt(i).textStart();
        // Skips a line that starts inside a word, where the break would become a word boundary the
        // text does not have.
        if (at <= 0 || at >= text.size() || !partsBetween(text[at - 1], text[at]))
            continue;
        // The part after the break reads in the direction the paragraph does.
        QTextBlockFormat format = last.blockFormat();
        format.setProperty(kContinuesParagraphProperty, true);
        format.setLayoutDirection(last.textDirection());
        // The insertion reports a change. With the flag up, documentChanged() takes in the new
        // break but keeps measured heights and selection.
        m_restructuring = true;
        QTextCursor cursor(m_document.get());
        cursor.setPosition(last.position() + at);
        cursor.insertBlock(format, last.charFormat());
        m_restructuring = false;
        m_partedWidth = width;
        // The new block gets the glyph caching of the one it was split from.
        for (QTextBlock block = last; block.isValid(); block = block.next())
            block.layout()->setCacheEnabled(layout->cacheEnabled());
        return;
    }
}

// Takes a point in the piece's coordinates and always gives a valid offset: above the text is 0,
// below it length(), and beside a line the nearest place in it.
int SelectableText::offsetAt(const QPointF &point) const
{
    relayout();
    const QSizeF size = m_document->size();
    // The inner max keeps the upper bound from dropping below 0 for an empty document, which
    // std::clamp() does not allow.
    const QPointF clamped(std::clamp(point.x(), 0.0, std::max(0.0, size.width() - 0.5)),
                          std::clamp(point.y(), 0.0, std::max(0.0, size.height() - 0.5)));
    if (point.y() >= size.height())
        return length();
    if (point.y() < 0)
        return 0;
    const int offset = textOffset(m_document->documentLayout()->hitTest(clamped, Qt::FuzzyHit));
    return std::clamp(offset, 0, length());
}

// A caret rectangle one pixel wide, in the piece's coordinates; an offset that falls in no block
// gives an empty one.
QRectF SelectableText::rectAt(int offset) const
{
    relayout();
    const int position = documentPosition(offset);
    const QTextBlock block = m_document->findBlock(position);
    const QTextLayout *layout = block.layout();
    if (!layout)
        return {};
    const QPointF origin = m_document->documentLayout()->blockBoundingRect(block).topLeft();
    const int inBlock = position - block.position();
    // A block's length counts its separator, so the position is held to the last place that
    // belongs to a line.
    const QTextLine line = layout->lineForTextPosition(std::min(inBlock, std::max(0, block.length() - 1)));
    if (!line.isValid())
        return QRectF(origin, QSizeF(1, 1));
    const qreal x = line.cursorToX(inBlock);
    return QRectF(origin + QPointF(x, line.y()), QSizeF(1, line.height()));
}

std::optional<int> SelectableText::offsetOnAdjacentLine(int offset, bool down) const
{
    relayout();
    QTextCursor cursor(m_document.get());
    cursor.setPosition(documentPosition(std::clamp(offset, 0, length())));
    // Fails on the first or last line, which moveFocus() takes as the sign to go on to the
    // neighbouring piece. The cursor is new each time, so the column comes from the offset given,
    // not from earlier moves.
    if (!cursor.movePosition(down ? QTextCursor::Down : QTextCursor::Up))
        return std::nullopt;
    return textOffset(cursor.position());
}

std::pair<int, int> SelectableText::wordAt(int offset) const
{
    // Words depend on the text alone, so the piece is woken but not laid out at its width.
    wakeUp();
    QTextCursor cursor(m_document.get());
    cursor.setPosition(documentPosition(std::clamp(offset, 0, length())));
    cursor.select(QTextCursor::WordUnderCursor);
    return {textOffset(cursor.selectionStart()), textOffset(cursor.selectionEnd())};
}

int SelectableText::lineEdge(int offset, bool end) const
{
    relayout();
    QTextCursor cursor(m_document.get());
    cursor.setPosition(documentPosition(std::clamp(offset, 0, length())));
    cursor.movePosition(end ? QTextCursor::EndOfLine : QTextCursor::StartOfLine);
    int position = cursor.position();
    // A wrapped line ends before the space it broke at; so does a part's last line.
    const QTextBlock block = cursor.block();
    // A part's end and the next part's start are one text offset. Without the step back over the
    // space, the end of a part's last line would come out as the start of the line after it.
    if (end && position == block.position() + block.length() - 1 && position > block.position()
        && block.next().isValid() && continuesParagraph(block.next())
        && m_document->characterAt(position - 1).isSpace())
        --position;
    return textOffset(position);
}

QString SelectableText::linkAt(const QPointF &point) const
{
    relayout();
    return m_document->documentLayout()->anchorAt(point);
}

void SelectableText::setSelectionColors(const QColor &background, const QColor &foreground)
{
    // An invalid colour is allowed: paintEvent() then takes the palette's highlight colours.
    m_selectionBackground = background;
    m_selectionForeground = foreground;
    update();
}

int SelectableText::heightForWidth(int width) const
{
    // Layouts ask several times a pass, nested ones at two widths in turn (the
    // least and the given one): a paragraph is laid out once per width it is
    // asked for, and the document keeps the last width measured until it is
    // drawn or hit (relayout), instead of being laid out again to go back.
    if (!m_wraps)
        width = -1;
    for (const Measure &measure : m_measured) {
        if (measure.width == width)
            return measure.height;
    }
    layOut(qreal(width));
    const int height = int(std::ceil(m_document->size().height()));
    // Turns the list by one so that the oldest measurement comes to the front and is overwritten.
    // The front is then the width laid out last, which hintWidth() reads; a hit in the loop above
    // leaves the order alone.
    std::rotate(m_measured.rbegin(), m_measured.rbegin() + 1, m_measured.rend());
    m_measured[0] = {width, height};
    return height;
}

int SelectableText::hintWidth() const
{
    // Before its first resize a piece is only as wide as a new widget is:
    // the width a layout last measured it at is the one it will get, and
    // measuring at the other would lay the text out once more for nothing.
    if (testAttribute(Qt::WA_Resized))
        return width();
    if (m_measured[0].width > 0)
        return m_measured[0].width;
    // Never measured: a column gives each of its widgets its whole width, so
    // the piece will be as wide as the first box above it that has its size
    // less the margins between. At any other width the boxes above would lay
    // it out once at its default width and again at what they make of that.
    int inset = 0;
    for (const QWidget *child = this; const QWidget *box = child->parentWidget(); child = box) {
        const auto *column = qobject_cast<const QBoxLayout *>(box->layout());
        // The walk holds only through top-to-bottom columns that contain the child directly; any
        // other layout may give it less than the full width, and the present width is used
        // instead.
        if (!column || column->direction() != QBoxLayout::TopToBottom || column->indexOf(child) < 0)
            break;
        const QMargins margins = column->contentsMargins() + box->contentsMargins();
        inset += margins.left() + margins.right();
        // With margins of 10 on both sides and a sized box 300 wide, the piece is expected to be
        // 280 wide. The lower bound of 1 covers margins wider than the box.
        if (box->testAttribute(Qt::WA_Resized) || box->isWindow())
            return std::max(1, box->width() - inset);
    }
    return width();
}

QSize SelectableText::sizeHint() const
{
    if (!m_wraps) {
        relayout();
        return m_document->size().toSize() + QSize(1, 0);
    }
    const int width = hintWidth() > 0 ? hintWidth() : 240;
    return QSize(width, heightForWidth(width));
}

QSize SelectableText::minimumSizeHint() const
{
    if (!m_wraps)
        return sizeHint();
    // The width may shrink to nothing, but the height asked for is what the text needs at the
    // width it is expected to have.
    return QSize(0, heightForWidth(std::max(1, hintWidth())));
}

void SelectableText::setSelection(int start, int end)
{
    // Keeps 0 <= start <= end <= length(). A reversed pair collapses at its start: 5 and 3 become
    // 5 and 5.
    start = std::clamp(start, 0, length());
    end = std::clamp(end, start, length());
    // The area's apply() calls this for each piece at every change, so pieces whose share stays
    // the same must not repaint.
    if (start == m_selectionStart && end == m_selectionEnd)
        return;
    m_selectionStart = start;
    m_selectionEnd = end;
    update();
    if (QAccessible::isActive()) {
        QAccessibleTextSelectionEvent event(this, start, end);
        QAccessible::updateAccessibility(&event);
    }
}

// Runs at each reported change of the document. The breaks are taken in first, because length()
// subtracts them and the selection is checked against it below.
void SelectableText::documentChanged()
{
    // Falling asleep or waking, the text stays the same.
    if (m_asleep)
        return;
    // Without parts, and outside restructuring, no block carries the mark, and the walk over the
    // blocks is spared.
    if (!m_parts.empty() || m_restructuring) {
        m_parts.clear();
        for (QTextBlock block = m_document->begin().next(); block.isValid(); block = block.next()) {
            // The break is the separator just before the marked block.
            if (continuesParagraph(block))
                m_parts.push_back(block.position() - 1);
        }
    }
    // Parted or joined, the text and its lines are the same.
    if (m_restructuring)
        return;
    m_measured = {};
    if (m_selectionEnd > length()) {
        m_selectionStart = std::min(m_selectionStart, length());
        m_selectionEnd = length();
        update();
    }
    updateGeometry();
}

void SelectableText::paintEvent(QPaintEvent *event)
{
    // Held while the text is laid out, so that waking inside a paint does not ask for another
    // paint.
    m_wakingToPaint = m_asleep;
    relayout();
    m_wakingToPaint = false;
    QPainter painter(this);
    QAbstractTextDocumentLayout::PaintContext context;
    // Only the blocks and lines in the damaged rect are drawn: a long piece
    // scrolled mostly out of view draws its visible lines alone.
    context.clip = QRectF(event->rect());
    context.palette = palette();
    context.palette.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    if (hasSelection()) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.format.setBackground(m_selectionBackground.isValid() ? m_selectionBackground
                                                                       : palette().color(QPalette::Highlight));
        selection.format.setForeground(m_selectionForeground.isValid() ? m_selectionForeground
                                                                       : palette().color(QPalette::HighlightedText));
        // Mapped to document positions, so an end that lies exactly at a break comes out just
        // after it, and the loop below counts that part as selected through its end.
        const int from = documentPosition(m_selectionStart);
        const int to = documentPosition(m_selectionEnd);
        selection.cursor = QTextCursor(m_document.get());
        selection.cursor.setPosition(from);
        selection.cursor.setPosition(to, QTextCursor::KeepAnchor);
        context.selections.append(selection);
        // A paragraph's last line is marked through the spaces it ends in, a
        // wrapped line up to its text: the last line of a part selected through
        // its end is marked as the wrapped line it is.
        QPainterPath marked;
        for (auto part = std::lower_bound(m_parts.begin(), m_parts.end(), from); part != m_parts.end() && *part < to;
             ++part) {
            const QTextBlock block = m_document->findBlock(*part);
            const QTextLine line = block.layout()->lineAt(block.layout()->lineCount() - 1);
            int end = *part - block.position();
            const QString text = block.text();
            // Steps back over the spaces the part ends in, to where the visible text of its last
            // line stops.
            while (end > line.textStart() && text[end - 1].category() == QChar::Separator_Space)
                --end;
            const QPointF origin = m_document->documentLayout()->blockBoundingRect(block).topLeft();
            const qreal x = line.cursorToX(end);
            // From there to the piece's right edge the line is left unmarked.
            marked.addRect(QRectF(origin.x() + x, origin.y() + line.y(), width() - x, line.height()));
        }
        if (!marked.isEmpty()) {
            QPainterPath clip;
            clip.addRect(QRectF(rect()));
            // Those strips are cut out of the drawing area; only trailing spaces and selection
            // colour would fall in them.
            painter.setClipPath(clip - marked);
        }
    }
    m_document->documentLayout()->draw(&painter, context);
}

void SelectableText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Lays the text out at the new width at once; a sleeping piece is woken by this.
    relayout();
}

void SelectableText::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Only remembered here: the link is activated on release, and only if the pointer is still on
    // it and has not moved in between.
    m_pressedLink = linkAt(event->position());
    m_dragged = false;
    // With Shift the area keeps its anchor and moves the other end here. Outside an area nothing
    // is selected, but links still work.
    if (SelectionArea *area = SelectionArea::of(this))
        area->pressed(this, offsetAt(event->position()), event->modifiers().testFlag(Qt::ShiftModifier));
    event->accept();
}

void SelectableText::mouseMoveEvent(QMouseEvent *event)
{
    if (!event->buttons().testFlag(Qt::LeftButton)) {
        setCursor(linkAt(event->position()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
        return;
    }
    m_dragged = true;
    // The pressed piece goes on receiving the moves even when the pointer is over another one, so
    // the area gets the screen position and finds the piece itself.
    if (SelectionArea *area = SelectionArea::of(this))
        area->dragged(event->globalPosition().toPoint());
    event->accept();
}

void SelectableText::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !m_dragged && !m_pressedLink.isEmpty()
        && linkAt(event->position()) == m_pressedLink) {
        Q_EMIT linkActivated(m_pressedLink);
    }
    // Being empty from here on, it also keeps the second release of a double click from activating
    // the link again.
    m_pressedLink.clear();
    if (SelectionArea *area = SelectionArea::of(this); area && event->button() == Qt::LeftButton)
        area->released();
    event->accept();
}

void SelectableText::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (SelectionArea *area = SelectionArea::of(this); area && event->button() == Qt::LeftButton)
        area->selectWordAt(this, offsetAt(event->position()));
    event->accept();
}

SelectionContainer::SelectionContainer(QWidget *parent)
    : QWidget(parent)
{
}

// By default the texts follow each other with nothing between them, whether or not the selection
// reaches the container's end.
QString SelectionContainer::joinSelected(const QStringList &contents, bool) const
{
    return contents.join(QString());
}

// Called by SelectionArea::neighbour() before the keyboard takes the selection past a piece inside
// this container; by default nothing has to be prepared.
void SelectionContainer::aboutToLeave(SelectableText *, bool)
{
}

SelectionArea::SelectionArea(QWidget *parent)
    : SelectionContainer(parent)
{
    // The area, not the single piece, takes the keyboard: copying and extending the selection
    // arrive at its keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_edgeScroll = new Timer(this);
    m_edgeScroll->setInterval(std::chrono::milliseconds(30));
    connect(m_edgeScroll, &Timer::timeout, this, &SelectionArea::edgeScrollStep);
}

SelectionArea::~SelectionArea() = default;

// The area owns its content: the old one is deleted and the new one becomes its child through the
// layout. Null leaves the area empty.
void SelectionArea::setContent(QWidget *content)
{
    if (m_content == content)
        return;
    delete m_content;
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

// Finds the nearest area above the widget, never the widget itself. The search stops at the
// window, so a piece in a separate popup does not join the area of the page that opened it.
SelectionArea *SelectionArea::of(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<SelectionArea *>(w))
            return area;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

// Collected anew on each call, so moved, added or hidden pieces count at once. An index is good
// only for the list it was found in.
QList<SelectableText *> SelectionArea::pieces() const
{
    std::vector<SelectionMember> members;
    collectMembers(this, members);
    QList<SelectableText *> out;
    flatten(members, out);
    return out;
}

bool SelectionArea::hasSelection() const
{
    const QList<SelectableText *> all = pieces();
    return std::any_of(all.begin(), all.end(), [](SelectableText *p) { return p->hasSelection(); });
}

bool SelectionArea::reaches(const QWidget *widget) const
{
    if (!widget)
        return false;
    const auto inside = [widget](const Point &point) {
        return point.piece && (point.piece == widget || widget->isAncestorOf(point.piece));
    };
    // An anchor or focus inside the widget is enough, even while no character there is selected.
    if (inside(m_anchor) || inside(m_focus))
        return true;
    const QList<SelectableText *> texts = widget->findChildren<SelectableText *>();
    return std::any_of(texts.begin(), texts.end(), [](const SelectableText *p) { return p->hasSelection(); });
}

// The end is the later point in reading order, not the one that moves: after a drag upwards it is
// the anchor. A selection made to the area's end is held to end in no widget.
bool SelectionArea::endsIn(const QWidget *widget) const
{
    if (!widget || !m_anchor.piece || !m_focus.piece || m_toAreaEnd)
        return false;
    const QList<SelectableText *> all = pieces();
    const qsizetype a = all.indexOf(m_anchor.piece.data());
    const qsizetype f = all.indexOf(m_focus.piece.data());
    if (a < 0 || f < 0)
        return false;
    const bool forward = a < f || (a == f && m_anchor.offset <= m_focus.offset);
    const SelectableText *end = forward ? m_focus.piece.data() : m_anchor.piece.data();
    return end == widget || widget->isAncestorOf(end);
}

namespace {

// moveFocus() has a branch for each of these keys; one added here needs a branch there.
bool isSelectingMove(const QKeyEvent *event)
{
    return event->matches(QKeySequence::SelectNextChar) || event->matches(QKeySequence::SelectPreviousChar)
        || event->matches(QKeySequence::SelectNextLine) || event->matches(QKeySequence::SelectPreviousLine)
        || event->matches(QKeySequence::SelectStartOfLine) || event->matches(QKeySequence::SelectEndOfLine)
        || event->matches(QKeySequence::SelectStartOfDocument) || event->matches(QKeySequence::SelectEndOfDocument);
}

} // namespace

bool SelectionArea::isSelectionKey(const QKeyEvent *event)
{
    // Escape is not among them, as keyPressEvent() takes it only while something is selected.
    return event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll) || isSelectingMove(event);
}

QString SelectionArea::selectedText() const
{
    // The area is the outermost container, so its own joinSelected() joins the top level. The cast
    // only fits the member's type; nothing is changed through it.
    SelectionMember root {nullptr, const_cast<SelectionArea *>(this), {}};
    collectMembers(this, root.members);
    return selectedContent(root).value_or(QString());
}

void SelectionArea::clearSelection()
{
    // Two points without a piece make apply() empty the selection of every piece.
    setSelection(Point {}, Point {});
}

void SelectionArea::selectAll()
{
    const QList<SelectableText *> all = pieces();
    if (all.isEmpty())
        return;
    setSelection(Point {all.first(), 0}, Point {all.last(), all.last()->length()}, true);
}

void SelectionArea::copy() const
{
    const QString text = selectedText();
    // With nothing selected, what the clipboard holds is left alone.
    if (text.isEmpty())
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(text);
    // Some platforms keep a second clipboard for selected text, pasted with the middle button.
    if (clipboard->supportsSelection())
        clipboard->setText(text, QClipboard::Selection);
}

void SelectionArea::pressed(SelectableText *piece, int offset, bool extend)
{
    // A press ends any edge scrolling still running from an earlier drag.
    m_edgeScroll->stop();
    setFocus(Qt::MouseFocusReason);
    const Point point {piece, offset};
    // Extending needs an anchor whose piece is set; otherwise the press starts a new, empty
    // selection.
    if (extend && m_anchor.piece)
        setSelection(m_anchor, point);
    else
        setSelection(point, point);
}

namespace {

// How far a point lies above (negative) or below (positive) the viewport.
int edgeOvershoot(const QAbstractScrollArea *scroller, const QPoint &globalPosition)
{
    const QWidget *viewport = scroller->viewport();
    const int y = viewport->mapFromGlobal(globalPosition).y();
    if (y < 0)
        return y;
    // For a viewport 400 high, y = 399 is inside and gives 0, 400 gives 1 and 420 gives 21; above
    // it, -10 is returned as it is.
    return y >= viewport->height() ? y - viewport->height() + 1 : 0;
}

QAbstractScrollArea *scrollerAround(QWidget *widget)
{
    for (QWidget *up = widget ? widget->parentWidget() : nullptr; up; up = up->parentWidget()) {
        if (auto *scroller = qobject_cast<QAbstractScrollArea *>(up))
            return scroller;
    }
    return nullptr;
}

} // namespace

void SelectionArea::dragged(const QPoint &globalPosition)
{
    if (!m_anchor.piece)
        return;
    // Kept for the timer: a pointer resting outside the viewport sends no more moves, yet
    // scrolling has to go on.
    m_dragPosition = globalPosition;
    // The scroll area around the anchor's piece, where the drag began, not the one under the
    // pointer.
    m_dragScroller = scrollerAround(m_anchor.piece);
    if (m_dragScroller && edgeOvershoot(m_dragScroller, globalPosition) != 0) {
        // Starting it again on each move would put the next step off for as long as the pointer
        // keeps moving.
        if (!m_edgeScroll->isActive())
            m_edgeScroll->start();
    } else {
        m_edgeScroll->stop();
    }
    if (const std::optional<Point> point = pointAt(globalPosition))
        setSelection(m_anchor, *point);
}

void SelectionArea::released()
{
    m_edgeScroll->stop();
    m_dragScroller.clear();
}

void SelectionArea::edgeScrollStep()
{
    QAbstractScrollArea *scroller = m_dragScroller;
    // Comes to 0 when the scroll area or the anchor's piece is gone, or when the pointer is level
    // with the viewport; the timer then stops itself.
    const int overshoot = scroller && m_anchor.piece ? edgeOvershoot(scroller, m_dragPosition) : 0;
    if (overshoot == 0) {
        m_edgeScroll->stop();
        return;
    }
    QScrollBar *bar = scroller->verticalScrollBar();
    // Half the distance past the edge, within limits: 3 pixels give 4, 40 give 20 and 200 give 60
    // for each tick of the timer.
    const int step = std::clamp(std::abs(overshoot) / 2, 4, 60);
    bar->setValue(bar->value() + (overshoot < 0 ? -step : step));
    // The selection reaches the line now at the edge, not the text hidden past it.
    const QWidget *viewport = scroller->viewport();
    const QPoint inside = viewport->mapFromGlobal(m_dragPosition);
    const QPoint edge(inside.x(), std::clamp(inside.y(), 0, std::max(0, viewport->height() - 1)));
    if (const std::optional<Point> point = pointAt(viewport->mapToGlobal(edge)))
        setSelection(m_anchor, *point);
}

void SelectionArea::selectWordAt(SelectableText *piece, int offset)
{
    const auto [start, end] = piece->wordAt(offset);
    // The anchor is the word's start, so a later press with Shift extends from there.
    setSelection(Point {piece, start}, Point {piece, end});
}

// Finds the place for a point that may lie between pieces. In order: the piece containing it, the
// nearest piece level with it, the end of the last piece above it, the start of the area. Only an
// area without pieces gives none.
std::optional<SelectionArea::Point> SelectionArea::pointAt(const QPoint &globalPosition) const
{
    const QList<SelectableText *> all = pieces();
    if (all.isEmpty())
        return std::nullopt;
    const QPoint inArea = mapFromGlobal(globalPosition);
    SelectableText *row = nullptr;
    int rowDistance = 0;
    SelectableText *above = nullptr;
    for (SelectableText *piece : all) {
        const QRect rect(piece->mapTo(this, QPoint(0, 0)), piece->size());
        if (rect.contains(inArea))
            return Point {piece, piece->offsetAt(piece->mapFromGlobal(QPointF(globalPosition)))};
        if (inArea.y() >= rect.top() && inArea.y() <= rect.bottom()) {
            const int distance = inArea.x() < rect.left() ? rect.left() - inArea.x() : inArea.x() - rect.right();
            // On equal distance the piece that comes first in reading order is kept.
            if (!row || distance < rowDistance) {
                row = piece;
                rowDistance = distance;
            }
        } else if (rect.bottom() < inArea.y()) {
            // Overwritten as the loop goes on, so the last such piece in reading order remains.
            above = piece;
        }
    }
    if (row)
        return Point {row, row->offsetAt(row->mapFromGlobal(QPointF(globalPosition)))};
    if (above)
        return Point {above, above->length()};
    return Point {all.first(), 0};
}

// Stores the points as given, in either order; apply() sorts them. The signal is sent on every
// call, even when no piece changed.
void SelectionArea::setSelection(const Point &anchor, const Point &focus, bool toAreaEnd)
{
    m_anchor = anchor;
    m_focus = focus;
    m_toAreaEnd = toAreaEnd;
    apply();
    Q_EMIT selectionChanged();
}

void SelectionArea::apply()
{
    const QList<SelectableText *> all = pieces();
    const qsizetype a = m_anchor.piece ? all.indexOf(m_anchor.piece.data()) : -1;
    const qsizetype f = m_focus.piece ? all.indexOf(m_focus.piece.data()) : -1;
    // A point that is unset, or whose piece is no longer listed, for instance because it is
    // hidden, leaves nothing selected. The points themselves are kept.
    if (a < 0 || f < 0) {
        for (SelectableText *piece : all)
            piece->setSelection(0, 0);
        return;
    }
    // Within one piece the offsets decide which point comes first.
    const bool forward = a < f || (a == f && m_anchor.offset <= m_focus.offset);
    const Point &start = forward ? m_anchor : m_focus;
    const Point &end = forward ? m_focus : m_anchor;
    const qsizetype first = std::min(a, f);
    const qsizetype last = std::max(a, f);
    // From offset 4 in piece 1 to offset 2 in piece 3: piece 1 is selected from 4 to its end,
    // piece 2 whole, piece 3 from 0 to 2, and the others not at all.
    for (qsizetype i = 0; i < all.size(); ++i) {
        SelectableText *piece = all[i];
        if (i < first || i > last)
            piece->setSelection(0, 0);
        else
            piece->setSelection(i == first ? start.offset : 0, i == last ? end.offset : piece->length());
    }
}

void SelectionArea::moveFocus(QKeyEvent *event)
{
    QList<SelectableText *> all = pieces();
    if (all.isEmpty())
        return;
    // Decides from which end a fresh selection starts, and below which edge of the line is meant.
    const bool backward = event->matches(QKeySequence::SelectPreviousChar)
        || event->matches(QKeySequence::SelectPreviousLine) || event->matches(QKeySequence::SelectStartOfLine)
        || event->matches(QKeySequence::SelectStartOfDocument);
    if (!m_focus.piece || !all.contains(m_focus.piece.data())) {
        // A fresh selection starts in the text of the control that has the
        // keyboard (a message), or of the nearest box around it that has
        // text (a message's button), else at the area's first or last text.
        SelectableText *first = all.first();
        SelectableText *last = all.last();
        const QWidget *focused = QApplication::focusWidget();
        for (const QWidget *box = focused && isAncestorOf(focused) ? focused : nullptr; box && box != this;
             box = box->parentWidget()) {
            const auto in = [box](const SelectableText *p) { return p == box || box->isAncestorOf(p); };
            const auto from = std::find_if(all.begin(), all.end(), in);
            if (from != all.end()) {
                first = *from;
                last = *std::find_if(all.rbegin(), all.rend(), in);
                break;
            }
        }
        // Going backward starts at the end of the last text, so that the first step has something
        // before it to take in.
        const Point start = backward ? Point {last, last->length()} : Point {first, 0};
        m_anchor = start;
        m_focus = start;
    }
    SelectableText *piece = m_focus.piece;
    Point focus = m_focus;
    if (event->matches(QKeySequence::SelectNextChar)) {
        // Crossing into the next piece is a step of its own: the focus goes from one piece's end
        // to the other's start and takes in no character yet.
        if (focus.offset < piece->length())
            ++focus.offset;
        else if (SelectableText *next = neighbour(piece, true, all))
            focus = Point {next, 0};
    } else if (event->matches(QKeySequence::SelectPreviousChar)) {
        if (focus.offset > 0)
            --focus.offset;
        else if (SelectableText *previous = neighbour(piece, false, all))
            focus = Point {previous, previous->length()};
    } else if (event->matches(QKeySequence::SelectNextLine) || event->matches(QKeySequence::SelectPreviousLine)) {
        const bool down = event->matches(QKeySequence::SelectNextLine);
        if (const std::optional<int> offset = piece->offsetOnAdjacentLine(focus.offset, down)) {
            focus.offset = *offset;
        } else if (SelectableText *next = neighbour(piece, down, all)) {
            // Carries the caret's horizontal place over through screen coordinates, and hits the
            // neighbour one pixel inside its near edge: its first line going down, its last going
            // up.
            const QPoint x = piece->mapToGlobal(piece->rectAt(focus.offset).topLeft().toPoint());
            const QPoint local = next->mapFromGlobal(x);
            focus = Point {next, next->offsetAt(QPointF(local.x(), down ? 1 : next->height() - 1))};
        } else {
            // No piece further on: the selection runs to the very end or start of this one.
            focus.offset = down ? piece->length() : 0;
        }
    } else if (event->matches(QKeySequence::SelectStartOfLine) || event->matches(QKeySequence::SelectEndOfLine)) {
        focus.offset = piece->lineEdge(focus.offset, !backward);
    } else if (event->matches(QKeySequence::SelectStartOfDocument)) {
        focus = Point {all.first(), 0};
    } else if (event->matches(QKeySequence::SelectEndOfDocument)) {
        // Returns by itself, since this selection carries the flag that it runs to the area's end,
        // which the common call below does not pass.
        setSelection(m_anchor, Point {all.last(), all.last()->length()}, true);
        return;
    }
    setSelection(m_anchor, focus);
}

// The piece before or after this one, or null at either end of the area. `all` is the caller's
// list and may be collected anew here.
SelectableText *SelectionArea::neighbour(SelectableText *piece, bool forward, QList<SelectableText *> &all)
{
    bool asked = false;
    // Each container between the piece and the area is asked, innermost first, because the step
    // may lead out of several at once.
    for (QWidget *box = piece->parentWidget(); box && box != this; box = box->parentWidget()) {
        if (auto *container = qobject_cast<SelectionContainer *>(box)) {
            container->aboutToLeave(piece, forward);
            asked = true;
        }
    }
    // The containers may have changed what they hold, so the old list and any index into it no
    // longer count.
    if (asked)
        all = pieces();
    const qsizetype index = all.indexOf(piece);
    const qsizetype next = forward ? index + 1 : index - 1;
    // A piece no longer in the list has index -1 and no neighbour; without that check its next one
    // would be piece 0.
    return index >= 0 && next >= 0 && next < all.size() ? all[next] : nullptr;
}

void SelectionArea::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->key() == Qt::Key_Escape && hasSelection()) {
        // Taken only while something is selected; otherwise Escape goes on to the widgets around,
        // such as a dialog it closes.
        clearSelection();
    } else if (isSelectingMove(event)) {
        moveFocus(event);
    } else {
        // Returns before accept(), so a key not used here can still travel up to the parents.
        SelectionContainer::keyPressEvent(event);
        return;
    }
    event->accept();
}

void SelectionArea::mousePressEvent(QMouseEvent *event)
{
    // A press on the area's own space, between pieces, ends the selection.
    if (event->button() == Qt::LeftButton)
        clearSelection();
    SelectionContainer::mousePressEvent(event);
}

} // namespace nolk
