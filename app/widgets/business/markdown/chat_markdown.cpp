#include "app/widgets/business/markdown/chat_markdown.h"

#include "app/markdown/markdown_html_comments.h"
#include "app/services/code/code_highlighter.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/open_external_url.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/business/markdown/chat_markdown_image.h"
#include "app/widgets/business/markdown/chat_markdown_list.h"
#include "app/widgets/business/markdown/chat_markdown_math.h"
#include "app/widgets/business/markdown/chat_markdown_table.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/memory/freed_pages.h"
#include "runtime/ui/selection_area.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QPointer>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kChatMarkdownTag = u"ChatMarkdown";

QTextCharFormat baseFormat(const NolkTextStyle &style, const NolkMarkdownConfig &config)
{
    QTextCharFormat format;
    format.setFont(style.font(), QTextCharFormat::FontPropertiesAll);
    format.setForeground(style.color.value_or(config.paragraph.color.value_or(QColor(Qt::black))));
    return format;
}

QVBoxLayout *column(QWidget *widget, const QMargins &margins = {})
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    return layout;
}

// A column that keeps its heights for the latest widths asked until it is
// invalidated, where a box layout keeps the last one only: the layouts above
// a reply's groups ask each settled group at several widths a pass (its own,
// its least, a scroll area's trial), and each new width would ask every view
// of every group again. The heights are the box layout's own.
class ChatMarkdownColumn final : public QVBoxLayout {
public:
    explicit ChatMarkdownColumn(QWidget *widget)
        : QVBoxLayout(widget)
    {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(0);
    }
    int heightForWidth(int width) const override
    {
        // The box layout's least height asks for its height first.
        return m_measuring ? QVBoxLayout::heightForWidth(width) : measure(width).height;
    }
    int minimumHeightForWidth(int width) const override { return measure(width).minimum; }
    // Each view sits at its own height, one under the other, whatever height
    // the column is given: a box layout spreads a difference over every view,
    // and the column is given a stale height while the views under it grow,
    // which moved and resized every view of a long reply twice a frame. Views
    // that stay where they are are left alone.
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        const QRect inner = rect.marginsRemoved(contentsMargins());
        int y = inner.top();
        for (int i = 0; i < count(); ++i) {
            QLayoutItem *item = itemAt(i);
            if (item->isEmpty())
                continue;
            const int height
                = item->hasHeightForWidth() ? item->heightForWidth(inner.width()) : item->sizeHint().height();
            const QRect place(inner.left(), y, inner.width(), height);
            if (!item->widget() || item->widget()->geometry() != place)
                item->setGeometry(place);
            y += height + spacing();
        }
    }
    void invalidate() override
    {
        m_measured = {};
        QVBoxLayout::invalidate();
    }

private:
    struct Measure {
        int width = -2; // none
        int height = 0;
        int minimum = 0;
    };
    Measure measure(int width) const
    {
        for (const Measure &measure : m_measured) {
            if (measure.width == width)
                return measure;
        }
        m_measuring = true;
        const Measure measure {width, QVBoxLayout::heightForWidth(width), QVBoxLayout::minimumHeightForWidth(width)};
        m_measuring = false;
        std::rotate(m_measured.rbegin(), m_measured.rbegin() + 1, m_measured.rend());
        m_measured[0] = measure;
        return measure;
    }
    // Newest first.
    mutable std::array<Measure, 4> m_measured {};
    mutable bool m_measuring = false;
};

// A document's layout drops its shaped glyphs once it is laid out and shapes
// the text again at every paint, which a reply that follows its end repaints
// every frame: its blocks from `from` on keep them.
void keepShapedGlyphs(QTextDocument &document, QTextBlock from)
{
    for (QTextBlock block = from.isValid() ? from : document.begin(); block.isValid(); block = block.next())
        block.layout()->setCacheEnabled(true);
}

// Counts a widget at its size while it waits to be shown, and no longer
// once it shows: hidden later, it gives its place up.
class ChatMarkdownCountedUntilShown final : public QObject {
public:
    explicit ChatMarkdownCountedUntilShown(QWidget *widget)
        : QObject(widget)
    {
        setRetain(widget, true);
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            setRetain(static_cast<QWidget *>(watched), false);
            deleteLater();
        }
        return false;
    }

private:
    static void setRetain(QWidget *widget, bool retain)
    {
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(retain);
        widget->setSizePolicy(policy);
    }
};

// A widget added to a shown container shows an event-loop pass later and
// until then counts as empty in its layout; shown at once, it would lay out
// every container above at its old size. It counts at its own size now, so
// that the row is measured once, at its new height.
void countBeforeShown(QWidget *view)
{
    if (!view->isHidden() || view->testAttribute(Qt::WA_WState_ExplicitShowHide)
        || view->sizePolicy().retainSizeWhenHidden() || !view->parentWidget() || !view->parentWidget()->isVisible())
        return;
    new ChatMarkdownCountedUntilShown(view);
}

// A widget's new size reaches its parent's layout alone, and climbs one
// level per event-loop pass, each level laid out meanwhile at its old size
// and repainted for it. The changed views and every container above them,
// up to the first without a layout (a list's row), drop their sizes now, so
// that the row is measured and laid out once, at its new height.
void dropSizesUpwards(const std::vector<QWidget *> &changed, QWidget *top)
{
    for (QWidget *view : changed) {
        for (QWidget *inner : view->findChildren<QWidget *>()) {
            countBeforeShown(inner);
            inner->updateGeometry();
        }
        view->updateGeometry();
        for (QWidget *box = view->parentWidget(); box && box != top; box = box->parentWidget())
            box->updateGeometry();
    }
    for (QWidget *box = top; box && !box->isWindow() && box->parentWidget() && box->parentWidget()->layout();
         box = box->parentWidget())
        box->updateGeometry();
}

template<typename Piece = SelectableText, typename... Arguments>
Piece *newPiece(const NolkMarkdownConfig &config, Arguments &&...arguments)
{
    auto *piece = new Piece(std::forward<Arguments>(arguments)...);
    piece->setObjectName(u"chat-markdown-text"_s);
    piece->setSelectionColors(config.selectionBackground, config.selectionForeground);
    opensChatMarkdownLinks(piece);
    return piece;
}

// A block formula's band. It paints its colour itself rather than filling
// its background: a widget that fills its background counts as opaque, and
// the region of every opaque widget of a reply is gathered again whenever a
// view under it changes, which a streamed reply does every frame.
class ChatMarkdownLatexBand final : public QWidget {
public:
    ChatMarkdownLatexBand(const QColor &background, QWidget *parent)
        : QWidget(parent)
        , m_background(background)
    {
        if (!background.isValid())
            return;
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, background);
        setPalette(palette);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_background.isValid())
            QPainter(this).fillRect(rect(), m_background);
    }

private:
    QColor m_background;
};

// A formula laid out by KaTeX in the surrounding style (its source while
// KaTeX works, dimmed when it does not parse); a block formula on its band,
// centred, scrolling sideways when wider than the column.
QWidget *buildNolkMarkdownLatex(const QColor &background, const ChatMarkdownRun &formula, const NolkTextStyle &style,
                                const NolkMarkdownConfig &config, QWidget *parent)
{
    auto *band = new ChatMarkdownLatexBand(background, parent);
    band->setObjectName(u"chat-markdown-latex-block"_s);
    auto *layout = column(band, QMargins(0, 8, 0, 8));
    auto *scroll = new QScrollArea(band);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(false);
    scroll->setAlignment(Qt::AlignCenter);
    scroll->viewport()->setAutoFillBackground(false);
    SelectableText *text = newPiece(config, nullptr);
    text->setObjectName(u"chat-markdown-latex"_s);
    text->setWraps(false);
    fillChatMarkdownText(text, {formula}, style, config, Qt::AlignHCenter);
    // The band grows by the sideways bar while it shows, rather than the bar covering the formula's foot.
    auto fit = [text, scroll] {
        text->adjustSize();
        const QScrollBar *bar = scroll->horizontalScrollBar();
        scroll->setFixedHeight(text->sizeHint().height() + (bar->maximum() > 0 ? bar->sizeHint().height() : 0));
    };
    // Sized inside the scroll view, as it is again when KaTeX's layout
    // arrives: a widget without a parent is sized as a window would be.
    scroll->setWidget(text);
    // The scroll area fills its widget's background, which makes it opaque (see ChatMarkdownLatexBand);
    // the band under it has the same colour.
    text->setAutoFillBackground(false);
    fit();
    QObject::connect(text->document(), &QTextDocument::contentsChanged, scroll, fit, Qt::QueuedConnection);
    QObject::connect(scroll->horizontalScrollBar(), &QScrollBar::rangeChanged, scroll, fit);
    layout->addWidget(scroll);
    auto *outer = new QWidget(parent);
    column(outer, QMargins(0, 8, 0, 8))->addWidget(band);
    band->setParent(outer);
    return outer;
}

// What a run puts in a piece's document: its text, or one object for a formula.
qsizetype runLength(const ChatMarkdownRunView &run)
{
    if (run.kind == ChatMarkdownRun::Kind::formula && !run.content.trimmed().isEmpty())
        return 1;
    return run.text.size();
}

// The characters two runs in the same format begin with alike, which a
// piece keeps when one replaces the other; none for formulas and images.
qsizetype sharedPrefix(const ChatMarkdownRunView &before, const ChatMarkdownRunView &after)
{
    if ((before.kind != ChatMarkdownRun::Kind::text && before.kind != ChatMarkdownRun::Kind::code)
        || after.kind != before.kind || after.marks != before.marks || after.href != before.href)
        return 0;
    const qsizetype limit = std::min(before.text.size(), after.text.size());
    qsizetype shared = 0;
    while (shared < limit && before.text[shared] == after.text[shared])
        ++shared;
    // A surrogate pair is kept or replaced whole.
    if (shared > 0 && shared < limit && before.text[shared - 1].isHighSurrogate())
        --shared;
    return shared;
}

// Where a text may first break a line, or its end.
int firstLineBreak(const QString &text)
{
    // The first word is all that counts; a long one counts as unbroken.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text.left(256));
    const qsizetype boundary = finder.toNextBoundary();
    return boundary < 0 || boundary >= 256 ? int(text.size()) : int(boundary);
}

// Inserts runs[from..] at the cursor, the first of them from its character `skip` on.
void insertRuns(QTextCursor &cursor, const ChatMarkdownRuns &runs, qsizetype from, qsizetype skip,
                const NolkTextStyle &style, const NolkMarkdownConfig &config)
{
    const QTextCharFormat base = baseFormat(style, config);
    // Dense text alternates between a few formats: each is made once, not once a run.
    std::array<std::optional<QTextCharFormat>, 16> made;
    const auto formatOf = [&](const ChatMarkdownRunView &run) -> const QTextCharFormat & {
        const bool code = run.kind == ChatMarkdownRun::Kind::code;
        const size_t key = (code ? 8u : 0u) | (run.marks & 7u);
        if (!made[key]) {
            QTextCharFormat format = base;
            if (code) {
                format = baseFormat(config.inlineCode, config);
                format.setBackground(config.inlineCodeBackground);
            }
            if (run.marks & ChatMarkdownRun::strong)
                format.setFontWeight(QFont::Bold);
            if (run.marks & ChatMarkdownRun::emphasis)
                format.setFontItalic(true);
            if (run.marks & ChatMarkdownRun::strikethrough)
                format.setFontStrikeOut(true);
            made[key] = format;
        }
        return *made[key];
    };
    for (qsizetype i = from; i < runs.size(); ++i) {
        const ChatMarkdownRunView run = runs[i];
        QTextCharFormat format = formatOf(run);
        if (!run.href.isEmpty() && run.kind != ChatMarkdownRun::Kind::image) {
            format.setAnchor(true);
            format.setAnchorHref(run.href.toString());
            format.setForeground(config.link.color.value_or(base.foreground().color()));
            format.setFontUnderline(config.link.underline);
        }
        if (run.kind == ChatMarkdownRun::Kind::formula) {
            insertChatMarkdownFormula(cursor, run.text.toString(), run.content.toString(), format,
                                      style.fontSize.value_or(14));
            continue;
        }
        QString text = (i == from ? run.text.sliced(skip) : run.text).toString();
        text.replace(u'\n', QChar::LineSeparator);
        cursor.insertText(text, format);
    }
}

// A stretch of inline content that makes one widget: a text piece, an
// image, or a block formula, which sit on lines of their own.
struct RichTextPart {
    ChatMarkdownRuns runs; // a text piece's runs, else the image or formula alone
    bool text = true;
    friend bool operator==(const RichTextPart &, const RichTextPart &) = default;
};

bool isBlankText(const ChatMarkdownRuns &runs)
{
    return std::all_of(runs.begin(), runs.end(), [](const ChatMarkdownRunView &run) {
        return run.kind == ChatMarkdownRun::Kind::text && trimMarkdownWhiteSpace(run.text).isEmpty();
    });
}

// Inline content split at images and block formulas; blank text and empty
// image sources make no part.
QList<RichTextPart> richTextParts(const ChatMarkdownRuns &runs)
{
    QList<RichTextPart> parts;
    // Each part shares the paragraph's runs, which a long one holds by the ten thousand.
    if (std::none_of(runs.begin(), runs.end(), [](const ChatMarkdownRunView &run) {
            return run.kind == ChatMarkdownRun::Kind::image
                || (run.kind == ChatMarkdownRun::Kind::formula && !run.isInline);
        })) {
        if (!isBlankText(runs))
            parts.append({runs, true});
        return parts;
    }
    const auto slice = [&runs](qsizetype from, qsizetype to) {
        return runs.sliced(from, to, runs.textOffset(from), runs.textOffset(to));
    };
    qsizetype pending = 0;
    auto flush = [&](qsizetype to) {
        if (const ChatMarkdownRuns text = slice(pending, to); !isBlankText(text))
            parts.append({text, true});
    };
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const ChatMarkdownRunView run = runs[i];
        const bool image = run.kind == ChatMarkdownRun::Kind::image;
        if (image || (run.kind == ChatMarkdownRun::Kind::formula && !run.isInline)) {
            flush(i);
            if (!image || !trimMarkdownWhiteSpace(run.href).isEmpty())
                parts.append({slice(i, i + 1), false});
            pending = i + 1;
        }
    }
    flush(runs.size());
    return parts;
}

// A paragraph of more characters or runs than these lays out in pieces: Qt
// lays a block out whole, in a time that grows with its length and faster
// with the formats in it, and a reply may hold megabytes in one line.
constexpr qsizetype kOnePieceCharacters = 16384;
constexpr qsizetype kOnePieceRuns = 1024;
// Its pieces hold at most this many characters and runs: a piece in view is
// laid out and shaped whole, so that a few screens' worth of text is, not
// more. A run costs its piece's document a fragment and its layout a shaped
// item, some 170 bytes awake however short the run.
constexpr qsizetype kPieceCharacters = 2048;
constexpr qsizetype kPieceRuns = 512;
// How far back from its limit a piece looks for a good place to end.
constexpr qsizetype kPieceCutWindow = 128;

// How good a place text[at] is to start a piece: after a sentence's end,
// after a space, between two ideographs, anywhere else (0); never inside a
// surrogate pair or next to a line break, which would leave an empty line.
int pieceCutRank(QStringView text, qsizetype at)
{
    const QChar before = text[at - 1];
    const QChar after = text[at];
    if (before.isHighSurrogate() || after.isLowSurrogate() || before == u'\n' || after == u'\n')
        return -1;
    // Full stop, exclamation, question mark and semicolon, and their full-width forms.
    static const QString sentenceEnds = u".!?;\u3002\uFF01\uFF1F\uFF1B"_s;
    if ((before.unicode() >= 0x3000 && sentenceEnds.contains(before))
        || (before.category() == QChar::Separator_Space && at >= 2 && sentenceEnds.contains(text[at - 2])))
        return 3;
    if (before.category() == QChar::Separator_Space && before != QChar::Nbsp)
        return 2;
    return before.script() == QChar::Script_Han && after.script() == QChar::Script_Han ? 1 : 0;
}

// Where to end a piece that may take text[from, limit): the best place in
// the last kPieceCutWindow characters, or -1 when there is none but anywhere.
qsizetype pieceCut(QStringView text, qsizetype from, qsizetype limit)
{
    qsizetype best = -1;
    int bestRank = 0;
    for (qsizetype at = limit; at > std::max(from, limit - kPieceCutWindow); --at) {
        const int rank = pieceCutRank(text, at);
        if (rank > bestRank) {
            best = at;
            bestRank = rank;
            if (rank == 3)
                break;
        }
    }
    return best;
}

// The runs of a piece of a long paragraph, a slice of the paragraph's that
// shares their store, as the piece keeps them while its document sleeps;
// with what its document holds of them.
class ChatMarkdownCompactRuns {
public:
    ChatMarkdownCompactRuns() = default;
    explicit ChatMarkdownCompactRuns(ChatMarkdownRuns runs)
        : m_runs(std::move(runs))
    {
        for (const ChatMarkdownRunView run : m_runs) {
            m_length += runLength(run);
            m_plain = m_plain && (run.kind == ChatMarkdownRun::Kind::text || run.kind == ChatMarkdownRun::Kind::code);
        }
        // The document holds the text as it stands but for its line breaks, which
        // read back as line feeds; these characters it would hold otherwise.
        const QStringView text = m_runs.text();
        m_plain = m_plain && std::none_of(text.begin(), text.end(), [](QChar c) {
                      return c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::ObjectReplacementCharacter;
                  });
    }

    const ChatMarkdownRuns &runs() const { return m_runs; }
    QStringView text() const { return m_runs.text(); }
    // Characters in the piece's document.
    int length() const { return int(m_length); }
    // Text and code alone: the document's text is text().
    bool plain() const { return m_plain; }

    friend bool operator==(const ChatMarkdownCompactRuns &a, const ChatMarkdownCompactRuns &b)
    {
        return a.m_runs == b.m_runs;
    }

private:
    ChatMarkdownRuns m_runs;
    qsizetype m_length = 0;
    bool m_plain = true;
};

// Whether a paragraph lays out as one piece rather than in chatMarkdownPieces.
bool fitsOnePiece(const ChatMarkdownRuns &runs)
{
    if (runs.size() > kOnePieceRuns)
        return false;
    qsizetype length = 0;
    for (const ChatMarkdownRunView run : runs)
        length += run.kind == ChatMarkdownRun::Kind::text || run.kind == ChatMarkdownRun::Kind::code ? run.text.size()
                                                                                                     : runLength(run);
    return length <= kOnePieceCharacters;
}

// A paragraph's runs in the pieces it lays out as: one when it is short.
// A piece depends on the runs up to its end alone, so that a paragraph
// growing at its end keeps its earlier pieces.
QList<ChatMarkdownCompactRuns> chatMarkdownPieces(const ChatMarkdownRuns &runs)
{
    QList<ChatMarkdownCompactRuns> pieces;
    // Each piece is a slice of the paragraph's runs: runs [first, end), their
    // text [from, to); a piece may start and end inside a run.
    qsizetype first = 0;
    qsizetype from = 0;
    qsizetype end = 0;
    qsizetype to = 0;
    qsizetype count = 0;
    qsizetype length = 0;
    const auto endPiece = [&] {
        pieces.append(ChatMarkdownCompactRuns(runs.sliced(first, end, from, to)));
        // A run cut at the piece's end goes on in the next.
        first = end > first && to < runs.textOffset(end) ? end - 1 : end;
        from = to;
        end = first;
        count = 0;
        length = 0;
    };
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const ChatMarkdownRunView run = runs[i];
        const qsizetype start = runs.textOffset(i);
        if (count >= kPieceRuns)
            endPiece();
        if (run.kind != ChatMarkdownRun::Kind::text && run.kind != ChatMarkdownRun::Kind::code) {
            end = i + 1;
            to = start + run.text.size();
            ++count;
            length += runLength(run);
            continue;
        }
        qsizetype at = 0;
        while (run.text.size() - at > kPieceCharacters - length) {
            const qsizetype limit = at + (kPieceCharacters - length);
            qsizetype cut = pieceCut(run.text, at, limit);
            if (cut < 0 && length >= kPieceCharacters / 2) {
                // The piece is long enough: it ends before this run.
                endPiece();
                continue;
            }
            if (cut < 0)
                cut = run.text[limit - 1].isHighSurrogate() ? limit - 1 : limit;
            end = i + 1;
            to = start + cut;
            ++count;
            endPiece();
            at = cut;
        }
        if (at < run.text.size()) {
            end = i + 1;
            to = start + run.text.size();
            ++count;
            length += run.text.size() - at;
        }
    }
    if (pieces.isEmpty() || count > 0)
        endPiece();
    return pieces;
}

// What a piece's height is told from until it is laid out: its characters,
// narrow and wide, and its line breaks, in its style's line metrics.
struct ChatMarkdownPieceEstimate {
    qsizetype narrow = 0;
    qsizetype wide = 0;
    qsizetype breaks = 0;

    static ChatMarkdownPieceEstimate of(const ChatMarkdownCompactRuns &runs)
    {
        ChatMarkdownPieceEstimate estimate;
        for (const QChar c : runs.text()) {
            if (c == u'\n')
                ++estimate.breaks;
            else if (c.isLowSurrogate())
                continue;
            else if (c.unicode() >= 0x2E80)
                ++estimate.wide;
            else
                ++estimate.narrow;
        }
        return estimate;
    }
};

struct ChatMarkdownLineMetrics {
    qreal lineHeight = 0;
    qreal narrowWidth = 0;
    qreal wideWidth = 0;

    static ChatMarkdownLineMetrics of(const NolkTextStyle &style)
    {
        const QFontMetricsF metrics(style.font());
        ChatMarkdownLineMetrics line {metrics.lineSpacing(), metrics.averageCharWidth(),
                                      metrics.horizontalAdvance(QChar(0x4E2D))};
        if (style.height && style.fontSize)
            line.lineHeight = std::max(line.lineHeight, *style.height * *style.fontSize);
        return line;
    }

    int height(const ChatMarkdownPieceEstimate &piece, int width) const
    {
        const qreal advance = qreal(piece.narrow) * narrowWidth + qreal(piece.wide) * wideWidth;
        const qreal lines = qreal(piece.breaks + 1) + std::floor(advance / qreal(std::max(width, 1)));
        return int(std::ceil(lines * lineHeight));
    }
};

class ChatMarkdownLongText;

// A piece of a long paragraph. It is made asleep, holding its runs compact:
// its document is filled and laid out the first time it is drawn (or read)
// at its width, and until then its height is estimated from its characters,
// so that a paragraph far longer than the window is built and measured
// without laying out what is out of sight. Once out of sight again it goes
// back to sleep (see ChatMarkdownLongText::sweep), keeping the height it was
// laid out at.
class ChatMarkdownLazyPiece final : public SelectableText {
public:
    ChatMarkdownLazyPiece(const NolkTextStyle &style, QWidget *parent)
        : SelectableText(parent)
        , m_metrics(ChatMarkdownLineMetrics::of(style))
    {
    }

    const ChatMarkdownCompactRuns &runs() const { return m_runs; }
    // Takes `runs` asleep, an empty piece or an asleep one.
    void setRuns(ChatMarkdownCompactRuns runs)
    {
        m_runs = std::move(runs);
        m_estimate = ChatMarkdownPieceEstimate::of(m_runs);
        m_laidOut = false;
        sleep(m_runs.length());
        updateGeometry();
    }
    // Its document was brought up to `runs` (refillChatMarkdownText): they are what it holds now.
    void filledWith(ChatMarkdownCompactRuns runs, const NolkTextStyle &style)
    {
        m_runs = std::move(runs);
        m_metrics = ChatMarkdownLineMetrics::of(style);
        m_estimate = ChatMarkdownPieceEstimate::of(m_runs);
        updateGeometry();
    }

    int heightForWidth(int width) const override
    {
        // Asleep, it keeps the height it was laid out at, and is estimated at another width.
        if (isAsleep())
            return m_laidOut && width == m_asleepWidth ? m_asleepHeight : m_metrics.height(m_estimate, width);
        return m_laidOut ? SelectableText::heightForWidth(width) : m_metrics.height(m_estimate, width);
    }

    // Made again after it was given up: until it is drawn at `width` it is
    // the `height` it was laid out at there.
    void measuredAt(int width, int height)
    {
        if (width < 0)
            return;
        m_laidOut = true;
        m_asleepWidth = width;
        m_asleepHeight = height;
    }
    Qt::Alignment alignment() const { return isAsleep() ? m_alignment : document()->begin().blockFormat().alignment(); }

    // The last piece, which a streamed paragraph grows, stays awake. Awake,
    // a piece keeps the glyphs it was shaped to at its layout, so that it is
    // shaped once when it comes into view rather than at every paint; out of
    // sight it falls asleep and gives them up with its document.
    void stayAwake(bool stay) { m_staysAwake = stay; }

    // Gives its document up when it can.
    void fallAsleep()
    {
        if (isAsleep() || m_staysAwake)
            return;
        m_alignment = document()->begin().blockFormat().alignment();
        // Laid out at its width, it keeps that height; else it is estimated until drawn.
        m_asleepWidth = m_laidOut ? width() : -1;
        m_asleepHeight = m_laidOut ? SelectableText::heightForWidth(width()) : 0;
        sleep(length());
    }

protected:
    void wake() override;
    std::optional<QString> asleepText() const override
    {
        return m_runs.plain() ? std::optional<QString>(m_runs.text().toString()) : std::nullopt;
    }

    void resizeEvent(QResizeEvent *event) override
    {
        // At another width it is estimated again until it is drawn at it.
        if (event->size().width() != event->oldSize().width())
            m_laidOut = false;
        if (m_laidOut)
            SelectableText::resizeEvent(event);
        else
            QWidget::resizeEvent(event);
    }

    void paintEvent(QPaintEvent *event) override;

private:
    ChatMarkdownCompactRuns m_runs;
    ChatMarkdownPieceEstimate m_estimate;
    ChatMarkdownLineMetrics m_metrics;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    int m_asleepWidth = -1;
    int m_asleepHeight = 0;
    bool m_laidOut = false;
    bool m_staysAwake = false;
};

// A paragraph too long to lay out as one block: its pieces one under the
// other, selected and copied as the one text they make. Only the pieces near
// the view are widgets, each some kilobytes even asleep and more once styled;
// the others are their runs and the height they were laid out at (else an
// estimate), made as they come near the view and given back far from it, so
// that a paragraph of megabytes holds a screenful of widgets. The first and
// the last piece stay made: a selection that runs over the paragraph reaches
// them, and the pieces between that have no widget copy from their runs.
class ChatMarkdownLongText final : public SelectionContainer {
public:
    ChatMarkdownLongText(QList<ChatMarkdownCompactRuns> pieces, const NolkTextStyle &style,
                         const NolkMarkdownConfig &config)
        : m_style(style)
        , m_config(config)
        , m_metrics(ChatMarkdownLineMetrics::of(style))
    {
        setObjectName(u"chat-markdown-long-text"_s);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        append(std::move(pieces), 0);
        keepEndsMade(false);
    }

    ~ChatMarkdownLongText() override { unwatch(); }

    const NolkTextStyle &style() const { return m_style; }
    const NolkMarkdownConfig &config() const { return m_config; }
    Qt::Alignment alignment() const { return m_alignment; }

    // Brings the pieces made for `built` up to `pieces`: the leading ones
    // that stay are kept, the first that changed is filled again and the
    // rest made anew.
    void update(const QList<ChatMarkdownCompactRuns> &built, QList<ChatMarkdownCompactRuns> pieces,
                const NolkTextStyle &style, const NolkMarkdownConfig &config)
    {
        // Pieces made for other runs than `built` are all made anew.
        const qsizetype known = qsizetype(m_pieces.size()) == built.size() ? built.size() : 0;
        qsizetype same = 0;
        while (same < known && same < pieces.size() && m_pieces[size_t(same)].runs == pieces[same])
            ++same;
        qsizetype from = same;
        if (same < known && same < pieces.size()) {
            Piece &changed = m_pieces[size_t(same)];
            if (changed.made && !changed.made->isAsleep()) {
                refillChatMarkdownText(changed.made, changed.runs.runs(), pieces[same].runs(), style, config);
                changed.made->filledWith(pieces[same], style);
            } else if (changed.made) {
                changed.made->setRuns(pieces[same]);
            }
            changed.runs = pieces[same];
            changed.estimate = ChatMarkdownPieceEstimate::of(changed.runs);
            changed.width = -1;
            ++from;
        }
        m_style = style;
        m_config = config;
        m_metrics = ChatMarkdownLineMetrics::of(style);
        while (qsizetype(m_pieces.size()) > from) {
            delete m_pieces.back().made;
            m_pieces.pop_back();
        }
        pieces.remove(0, std::min(from, pieces.size()));
        append(std::move(pieces), from);
        keepEndsMade(true);
        heightsChanged();
        sync(kReach);
    }

    // A piece was drawn: the pieces out of sight go to sleep once the frame is done.
    void pieceDrawn()
    {
        if (m_sweepQueued)
            return;
        m_sweepQueued = true;
        QMetaObject::invokeMethod(
            this, [this] { sweep(); }, Qt::QueuedConnection);
    }

    // The paragraph's whole text as copying it gives it.
    QString copyText() const
    {
        QString text;
        std::unique_ptr<ChatMarkdownLazyPiece> reader;
        for (size_t i = 0; i < m_pieces.size(); ++i)
            text += pieceText(i, reader);
        return text;
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // The made pieces are asked each time, as they lay out; the others
        // change only as pieces are made and given back.
        const auto known = std::find_if(m_measured.begin(), m_measured.end(),
                                        [width](const Measure &measure) { return measure.width == width; });
        int height = 0;
        if (known != m_measured.end()) {
            height = known->height;
        } else {
            for (size_t i = 0; i < m_pieces.size(); ++i)
                height += m_pieces[i].made ? 0 : pieceHeight(i, width);
            std::rotate(m_measured.rbegin(), m_measured.rbegin() + 1, m_measured.rend());
            m_measured[0] = {width, height};
        }
        for (size_t i = 0; i < m_pieces.size(); ++i)
            height += m_pieces[i].made ? pieceHeight(i, width) : 0;
        return height;
    }
    QSize sizeHint() const override { return QSize(0, heightForWidth(width())); }

    // The selected texts of the pieces made, with the pieces between them whole.
    QString joinSelected(const QStringList &contents, bool) const override
    {
        QString joined;
        std::unique_ptr<ChatMarkdownLazyPiece> reader;
        qsizetype next = 0;
        std::optional<size_t> previous;
        for (size_t i = 0; i < m_pieces.size(); ++i) {
            const ChatMarkdownLazyPiece *made = m_pieces[i].made;
            if (!made || made->isHidden() || !made->hasSelection())
                continue;
            for (size_t between = previous ? *previous + 1 : i; between < i; ++between)
                joined += pieceText(between, reader);
            joined += contents.value(next++);
            previous = i;
        }
        return joined;
    }

    // A keyboard selection leaving a piece for one that is no widget makes it first.
    void aboutToLeave(SelectableText *from, bool forward) override
    {
        const auto at
            = std::find_if(m_pieces.begin(), m_pieces.end(), [from](const Piece &piece) { return piece.made == from; });
        if (at == m_pieces.end())
            return;
        const qsizetype next = (at - m_pieces.begin()) + (forward ? 1 : -1);
        if (next >= 0 && next < qsizetype(m_pieces.size()))
            make(size_t(next));
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest) {
            // A piece laid out at another height than it was measured at.
            const int before = m_tops.empty() ? -1 : m_tops.back();
            heightsChanged();
            place();
            if (m_tops.back() != before)
                updateGeometry();
        }
        const bool handled = SelectionContainer::event(event);
        if (event->type() == QEvent::ParentChange)
            watch();
        if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
            sync();
        return handled;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A scroller moves an ancestor: its moves bring pieces into view.
        if (event->type() == QEvent::ParentChange)
            watch();
        if (event->type() == QEvent::ParentChange || event->type() == QEvent::Move || event->type() == QEvent::Resize
            || event->type() == QEvent::Show)
            sync();
        return SelectionContainer::eventFilter(watched, event);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        SelectionContainer::resizeEvent(event);
        place();
        sync();
    }

private:
    struct Piece {
        ChatMarkdownCompactRuns runs;
        ChatMarkdownPieceEstimate estimate;
        // The height it was laid out at, at `width`, while it has no widget.
        int width = -1;
        int height = 0;
        ChatMarkdownLazyPiece *made = nullptr;
    };
    struct Measure {
        int width = -2; // none
        int height = 0;
    };
    // Pieces are made this far around the view, and fall asleep beyond it;
    // scrolled, they are given back beyond twice that.
    static constexpr int kReach = 300;

    void append(QList<ChatMarkdownCompactRuns> pieces, qsizetype from)
    {
        m_pieces.reserve(size_t(from + pieces.size()));
        for (ChatMarkdownCompactRuns &runs : pieces) {
            Piece piece;
            piece.estimate = ChatMarkdownPieceEstimate::of(runs);
            piece.runs = std::move(runs);
            m_pieces.push_back(std::move(piece));
        }
    }

    // A made piece is asked at the width it has alone: at another, an awake
    // one would lay its text out there, and the layouts above ask at several
    // widths a pass. At those it is estimated, as a piece with no widget is.
    int pieceHeight(size_t i, int width) const
    {
        const Piece &piece = m_pieces[i];
        if (piece.made && piece.made->width() == width)
            return piece.made->heightForWidth(width);
        return piece.width == width ? piece.height : m_metrics.height(piece.estimate, width);
    }

    // A piece with no widget reads as one would: `reader`, made for the
    // read and never shown.
    QString pieceText(size_t i, std::unique_ptr<ChatMarkdownLazyPiece> &reader) const
    {
        const Piece &piece = m_pieces[i];
        if (piece.made)
            return piece.made->copyText();
        if (!reader)
            reader = std::make_unique<ChatMarkdownLazyPiece>(m_style, const_cast<ChatMarkdownLongText *>(this));
        reader->setRuns(piece.runs);
        return reader->copyText();
    }

    void heightsChanged() { m_measured = {}; }

    // Each made piece at its place, one under the other.
    void place()
    {
        const int width = this->width();
        m_tops.assign(1, 0);
        m_tops.reserve(m_pieces.size() + 1);
        for (size_t i = 0; i < m_pieces.size(); ++i) {
            const int height = pieceHeight(i, width);
            if (ChatMarkdownLazyPiece *made = m_pieces[i].made) {
                const QRect place(0, m_tops.back(), width, height);
                if (made->geometry() != place)
                    made->setGeometry(place);
            }
            m_tops.push_back(m_tops.back() + height);
        }
    }

    void make(size_t i)
    {
        Piece &piece = m_pieces[i];
        if (piece.made)
            return;
        auto *made = newPiece<ChatMarkdownLazyPiece>(m_config, m_style, this);
        made->setRuns(piece.runs);
        made->measuredAt(piece.width, piece.height);
        piece.made = made;
        heightsChanged();
        // Its children stay in the paragraph's order.
        for (size_t next = i + 1; next < m_pieces.size(); ++next) {
            if (m_pieces[next].made) {
                made->stackUnder(m_pieces[next].made);
                break;
            }
        }
        if (m_tops.size() == m_pieces.size() + 1)
            made->setGeometry(0, m_tops[i], width(), m_tops[i + 1] - m_tops[i]);
        made->show();
    }

    // Gives the piece's widget up, keeping the height it was laid out at.
    void release(size_t i)
    {
        Piece &piece = m_pieces[i];
        piece.width = width();
        piece.height = piece.made->heightForWidth(piece.width);
        m_alignment = piece.made->alignment();
        delete piece.made;
        piece.made = nullptr;
        heightsChanged();
    }

    // `growing`: the paragraph streams in, and its last piece, which grows,
    // stays awake; a paragraph built whole keeps none awake out of sight.
    void keepEndsMade(bool growing)
    {
        if (m_pieces.empty())
            return;
        make(0);
        make(m_pieces.size() - 1);
        for (size_t i = 0; i < m_pieces.size(); ++i) {
            if (m_pieces[i].made)
                m_pieces[i].made->stayAwake(growing && i + 1 == m_pieces.size());
        }
    }

    // The part of the paragraph its ancestors leave on screen.
    QRect visibleRect() const
    {
        if (!isVisible())
            return {};
        QRect seen = rect();
        QPoint offset;
        for (const QWidget *widget = this; !widget->isWindow() && widget->parentWidget();
             widget = widget->parentWidget()) {
            offset += widget->pos();
            seen &= widget->parentWidget()->rect().translated(-offset);
            if (seen.isEmpty())
                return {};
        }
        return seen;
    }

    size_t pieceAt(int y) const
    {
        const auto after = std::upper_bound(m_tops.begin(), m_tops.end(), y);
        return size_t(std::clamp<qsizetype>((after - m_tops.begin()) - 1, 0, qsizetype(m_pieces.size()) - 1));
    }

    // The pieces near the view made, those far from it given back unless
    // they hold the selection or the keyboard: those beyond `keep`, which is
    // kReach itself after a change to the text, so that a paragraph streamed
    // in holds the widgets one built whole does.
    void sync(int keep = 2 * kReach)
    {
        if (m_syncing || m_pieces.empty())
            return;
        m_syncing = true;
        if (m_tops.size() != m_pieces.size() + 1)
            place();
        const QRect seen = visibleRect();
        SelectionArea *area = SelectionArea::of(this);
        const auto near = [&](size_t i, int distance) {
            return !seen.isEmpty() && m_tops[i + 1] >= seen.top() - distance && m_tops[i] <= seen.bottom() + distance;
        };
        bool gaveUp = false;
        for (size_t i = 0; i < m_pieces.size(); ++i) {
            ChatMarkdownLazyPiece *made = m_pieces[i].made;
            if (!made || near(i, kReach))
                continue;
            // Out of view, it gives its document up before those coming into view take theirs.
            const bool awake = !made->isAsleep();
            made->fallAsleep();
            gaveUp = gaveUp || (awake && made->isAsleep());
            if (i > 0 && i + 1 < m_pieces.size() && !near(i, keep) && !made->hasFocus()
                && !(area && area->reaches(made))) {
                release(i);
                gaveUp = true;
            }
        }
        // A piece's document is thousands of small blocks freed all over the
        // heap: kept, the next pieces woken would take fresh pages, and
        // scrolling would grow the process by every piece it passed.
        if (gaveUp)
            giveFreedPagesBack();
        bool madeAny = false;
        if (!seen.isEmpty()) {
            const size_t last = pieceAt(seen.bottom() + kReach);
            for (size_t i = pieceAt(seen.top() - kReach); i <= last; ++i) {
                madeAny = madeAny || !m_pieces[i].made;
                make(i);
            }
        }
        // Pieces made inside a selection show it.
        if (madeAny && area && area->hasSelection())
            area->refresh();
        m_syncing = false;
    }

    // The pieces awake and out of sight fall asleep: a paragraph holds the
    // documents of the pieces in view alone, whatever its length.
    void sweep()
    {
        m_sweepQueued = false;
        bool slept = false;
        for (const Piece &piece : m_pieces) {
            if (piece.made && !piece.made->isAsleep() && piece.made->visibleRegion().isEmpty()) {
                piece.made->fallAsleep();
                slept = slept || piece.made->isAsleep();
            }
        }
        if (slept)
            giveFreedPagesBack();
    }

    void unwatch()
    {
        for (const QPointer<QWidget> &ancestor : std::as_const(m_watched)) {
            if (ancestor)
                ancestor->removeEventFilter(this);
        }
        m_watched.clear();
    }

    void watch()
    {
        unwatch();
        for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
            ancestor->installEventFilter(this);
            m_watched.append(ancestor);
            if (ancestor->isWindow())
                break;
        }
    }

    NolkTextStyle m_style;
    NolkMarkdownConfig m_config;
    ChatMarkdownLineMetrics m_metrics;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    std::vector<Piece> m_pieces;
    // Where each piece starts at the paragraph's width, and one past the last.
    std::vector<int> m_tops;
    // The heights of the pieces with no widget at the latest widths measured, newest first.
    mutable std::array<Measure, 4> m_measured {};
    QList<QPointer<QWidget>> m_watched;
    bool m_syncing = false;
    bool m_sweepQueued = false;
};

void ChatMarkdownLazyPiece::wake()
{
    const auto *text = static_cast<const ChatMarkdownLongText *>(parentWidget());
    fillChatMarkdownText(this, m_runs.runs(), text->style(), text->config(), m_alignment);
    // A formula laid out by KaTeX while the piece slept makes it another height.
    if (m_laidOut && m_asleepWidth == width() && SelectableText::heightForWidth(width()) != m_asleepHeight)
        updateGeometry();
}

void ChatMarkdownLazyPiece::paintEvent(QPaintEvent *event)
{
    if (!m_laidOut) {
        m_laidOut = true;
        if (SelectableText::heightForWidth(width()) != height())
            updateGeometry();
    }
    SelectableText::paintEvent(event);
    static_cast<ChatMarkdownLongText *>(parentWidget())->pieceDrawn();
}

} // namespace

std::optional<QString> chatMarkdownLongTextCopy(const QWidget *view)
{
    if (const auto *text = dynamic_cast<const ChatMarkdownLongText *>(view))
        return text->copyText();
    return std::nullopt;
}

namespace {

QWidget *buildRichTextPart(const RichTextPart &part, const NolkTextStyle &style, const NolkMarkdownConfig &config)
{
    if (part.text) {
        if (!fitsOnePiece(part.runs))
            return new ChatMarkdownLongText(chatMarkdownPieces(part.runs), style, config);
        SelectableText *piece = newPiece(config, nullptr);
        fillChatMarkdownText(piece, part.runs, style, config);
        return piece;
    }
    const ChatMarkdownRunView run = part.runs.first();
    if (run.kind == ChatMarkdownRun::Kind::image)
        return buildChatMarkdownImageWidget(run.href.toString());
    return buildNolkMarkdownLatex(config.codeBlock.background, run.toRun(), style, config, nullptr);
}

// One part is its own widget; several sit in a column.
QWidget *buildRichText(const ChatMarkdownRuns &runs, const NolkTextStyle &style, const NolkMarkdownConfig &config,
                       QWidget *parent)
{
    const QList<RichTextPart> parts = richTextParts(runs);
    if (parts.isEmpty())
        return new QWidget(parent);
    if (parts.size() == 1) {
        QWidget *part = buildRichTextPart(parts.first(), style, config);
        part->setParent(parent);
        return part;
    }
    auto *box = new QWidget(parent);
    QVBoxLayout *layout = column(box);
    for (const RichTextPart &part : parts)
        layout->addWidget(buildRichTextPart(part, style, config));
    return box;
}

// Brings a view of buildRichText up to `runs` in place: its parts before the
// last stay as they are, the last text piece is filled again and new parts
// follow. False when its parts changed otherwise.
bool updateRichText(QWidget *view, const ChatMarkdownRuns &built, const ChatMarkdownRuns &runs,
                    const NolkTextStyle &style, const NolkMarkdownConfig &config)
{
    const QList<RichTextPart> before = richTextParts(built);
    const QList<RichTextPart> after = richTextParts(runs);
    if (before.isEmpty() || after.size() < before.size() || (before.size() == 1) != (after.size() == 1))
        return false;
    const qsizetype last = before.size() - 1;
    if (!std::equal(before.begin(), before.begin() + last, after.begin()))
        return false;
    if (before[last] != after[last] && !(before[last].text && after[last].text))
        return false;
    QLayout *layout = before.size() == 1 ? nullptr : view->layout();
    if (layout && layout->count() != before.size())
        return false;
    if (before[last] != after[last]) {
        QWidget *shown = layout ? layout->itemAt(int(last))->widget() : view;
        const bool onePiece = fitsOnePiece(after[last].runs);
        if (auto *longText = dynamic_cast<ChatMarkdownLongText *>(shown)) {
            if (onePiece)
                return false;
            longText->update(chatMarkdownPieces(before[last].runs), chatMarkdownPieces(after[last].runs), style,
                             config);
        } else {
            // A paragraph that grew too long for one piece is built again, in pieces.
            auto *piece = qobject_cast<SelectableText *>(shown);
            if (!piece || !onePiece)
                return false;
            refillChatMarkdownText(piece, before[last].runs, after[last].runs, style, config);
        }
    }
    for (qsizetype i = before.size(); i < after.size(); ++i)
        layout->addWidget(buildRichTextPart(after[i], style, config));
    return true;
}

// The code block's frame: subtle background, a thin border, compact corners.
class ChatMarkdownCodeBlockView final : public QWidget {
public:
    ChatMarkdownCodeBlockView(const ChatMarkdownBlock &block, const NolkMarkdownConfig &config, QWidget *parent)
        : QWidget(parent)
        , m_style(config.codeBlock)
        , m_format(baseFormat(m_style.text, config))
        , m_language(codeHighlightLanguage(block.info))
    {
        setObjectName(u"chat-markdown-code-block"_s);
        const int padding = int(m_style.padding);
        QVBoxLayout *layout = column(this, QMargins(padding, padding, padding, padding));
        m_piece = newPiece(config, this);
        m_piece->setObjectName(u"chat-markdown-code"_s);
        m_piece->setAccessibleDescription(block.info);
        m_piece->document()->setDefaultFont(m_style.text.font());
        layout->addWidget(m_piece);
        setCode(block.code);
    }

    // A growing block appends what arrived instead of being built again;
    // its colours follow once the highlighter has read the whole text.
    void setCode(const QString &code)
    {
        QTextDocument &document = *m_piece->document();
        QTextCursor cursor(&document);
        if (!m_code.isEmpty() && code.startsWith(m_code)) {
            cursor.movePosition(QTextCursor::End);
            const QTextBlock grown = cursor.block();
            cursor.insertText(code.sliced(m_code.size()), m_format);
            keepShapedGlyphs(document, grown);
        } else {
            cursor.select(QTextCursor::Document);
            cursor.insertText(code, m_format);
            keepShapedGlyphs(document, {});
        }
        m_code = code;
        // Plain at once; coloured when the highlighter answers, if it knows the language.
        if (!m_language)
            return;
        const QPointer<ChatMarkdownCodeBlockView> self(this);
        const quint64 asked = ++m_asked;
        highlightCodeBlock(m_piece, *m_language, code, [self, asked](std::optional<QList<CodeHighlightSpan>> spans) {
            // An answer for text that has grown since is left for the next one.
            if (self && asked == self->m_asked)
                self->colour(spans.value_or(QList<CodeHighlightSpan>()));
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        nolkPaintRoundedBox(painter, rect(), m_style.background, m_style.border, m_style.radius);
    }

private:
    // Colours the runs of the text by their kind, over the plain text.
    void colour(const QList<CodeHighlightSpan> &spans)
    {
        if (spans.isEmpty() && !m_coloured)
            return;
        QTextDocument &document = *m_piece->document();
        QTextCursor cursor(&document);
        const int end = document.characterCount() - 1;
        cursor.beginEditBlock();
        if (m_coloured) {
            // Earlier colours were for a shorter text, which may have read otherwise.
            cursor.select(QTextCursor::Document);
            cursor.setCharFormat(m_format);
        }
        for (const CodeHighlightSpan &span : spans) {
            if (span.start + span.length > end)
                break;
            cursor.setPosition(span.start);
            cursor.setPosition(span.start + span.length, QTextCursor::KeepAnchor);
            QTextCharFormat colour;
            colour.setForeground(m_style.highlight.at(size_t(span.kind)));
            cursor.mergeCharFormat(colour);
        }
        cursor.endEditBlock();
        m_coloured = !spans.isEmpty();
    }

    NolkMarkdownConfig::CodeBlock m_style;
    QTextCharFormat m_format;
    std::optional<QString> m_language;
    SelectableText *m_piece = nullptr;
    QString m_code;
    quint64 m_asked = 0;
    bool m_coloured = false;
};

// A quote: a side line, then its blocks in the quote's text colour.
class ChatMarkdownQuoteView final : public QWidget {
public:
    ChatMarkdownQuoteView(const ChatMarkdownBlock &block, const NolkMarkdownConfig &config, QWidget *parent)
        : QWidget(parent)
        , m_style(config.quote)
    {
        setObjectName(u"chat-markdown-quote"_s);
        const NolkMarkdownConfig inner = innerConfig(config);
        QVBoxLayout *layout = column(this, QMargins(int(m_style.sideWidth + m_style.paddingLeft), 0, 0, 0));
        layout->setSpacing(int(2 * config.list.marginBottom));
        for (const ChatMarkdownBlock &child : block.children)
            layout->addWidget(buildChatMarkdownBlockView(child, inner, this));
    }

    // A growing quote keeps the views of its blocks.
    bool grow(const ChatMarkdownBlock &built, const ChatMarkdownBlock &block, const NolkMarkdownConfig &config)
    {
        return updateChatMarkdownChildViews(this, built.children, block.children, 0, innerConfig(config));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 0, m_style.sideWidth, height()), m_style.sideColor);
    }

private:
    static NolkMarkdownConfig innerConfig(const NolkMarkdownConfig &config)
    {
        NolkMarkdownConfig inner = config;
        inner.paragraph.color = config.quote.textColor;
        return inner;
    }

    NolkMarkdownConfig::Quote m_style;
};

class ChatMarkdownRuleView final : public QWidget {
public:
    ChatMarkdownRuleView(const NolkMarkdownConfig &config, QWidget *parent)
        : QWidget(parent)
        , m_style(config.rule)
    {
        setObjectName(u"chat-markdown-rule"_s);
        setFixedHeight(std::max(1, int(std::ceil(m_style.thickness))));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 0, width(), m_style.thickness), m_style.color);
    }

private:
    NolkMarkdownConfig::Rule m_style;
};

} // namespace

void opensChatMarkdownLinks(SelectableText *piece)
{
    QObject::connect(piece, &SelectableText::linkActivated, piece, [](const QString &href) {
        spawn(kChatMarkdownTag, u"open link"_s, openExternalUrl(href, ExternalUrlOrigin::content));
    });
}

void fillChatMarkdownText(SelectableText *piece, const ChatMarkdownRuns &runs, const NolkTextStyle &style,
                          const NolkMarkdownConfig &config, Qt::Alignment alignment)
{
    piece->setGrowing(false);
    QTextDocument *document = piece->document();
    document->clear();
    document->setDefaultFont(style.font());
    QTextCursor cursor(document);
    // One edit: the document is laid out once at its end, not again after each run.
    cursor.beginEditBlock();
    QTextBlockFormat block;
    block.setAlignment(alignment);
    if (style.height && style.fontSize) {
        const qreal natural = QFontMetricsF(style.font()).lineSpacing();
        const qreal extra = *style.height * *style.fontSize - natural;
        if (extra > 0)
            block.setLineHeight(extra, QTextBlockFormat::LineDistanceHeight);
    }
    cursor.setBlockFormat(block);
    insertRuns(cursor, runs, 0, 0, style, config);
    cursor.endEditBlock();
    keepShapedGlyphs(*document, {});
}

void refillChatMarkdownText(SelectableText *piece, const ChatMarkdownRuns &built, const ChatMarkdownRuns &runs,
                            const NolkTextStyle &style, const NolkMarkdownConfig &config)
{
    const auto length = [](qsizetype total, const ChatMarkdownRunView &run) { return total + runLength(run); };
    if (std::accumulate(built.begin(), built.end(), qsizetype(0), length) != piece->length()) {
        fillChatMarkdownText(piece, runs, style, config, piece->document()->begin().blockFormat().alignment());
        return;
    }
    qsizetype same = 0;
    qsizetype position = 0;
    for (; same < built.size() && same < runs.size() && built[same] == runs[same]; ++same)
        position += runLength(built[same]);
    // The first changed run keeps the text it shares; everything after that is replaced.
    const qsizetype kept = same < built.size() && same < runs.size() ? sharedPrefix(built[same], runs[same]) : 0;
    position += kept;
    QTextDocument *document = piece->document();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    const int from = piece->documentPosition(int(position));
    // A long paragraph is held in parts of settled lines (see SelectableText::setGrowing). A change
    // within the first word of a part may let that word onto the line before: the two parts join.
    const QTextBlock changed = document->findBlock(from);
    const bool joins = changed.blockFormat().boolProperty(SelectableText::kContinuesParagraphProperty)
        && from - changed.position() <= firstLineBreak(changed.text());
    if (joins) {
        cursor.setPosition(changed.position() - 1);
        cursor.deleteChar();
    }
    cursor.setPosition(joins ? from - 1 : from);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    insertRuns(cursor, runs, same, kept, style, config);
    cursor.endEditBlock();
    keepShapedGlyphs(*document, {});
    piece->setGrowing(true);
}

QWidget *buildChatMarkdownBlockView(const ChatMarkdownBlock &block, const NolkMarkdownConfig &config, QWidget *parent)
{
    using Kind = ChatMarkdownBlock::Kind;
    switch (block.kind) {
    case Kind::paragraph: return buildRichText(block.runs, config.paragraph, config, parent);
    case Kind::heading: {
        const NolkMarkdownConfig::Heading &heading = config.headings[size_t(std::clamp(block.level, 1, 6) - 1)];
        auto *box = new QWidget(parent);
        box->setObjectName(u"chat-markdown-heading"_s);
        column(box, QMargins(0, int(heading.topPadding), 0, 0))
            ->addWidget(buildRichText(block.runs, heading.style, config, box));
        return box;
    }
    case Kind::code: return new ChatMarkdownCodeBlockView(block, config, parent);
    case Kind::quote: return new ChatMarkdownQuoteView(block, config, parent);
    case Kind::list: return buildChatMarkdownListView(block, config, parent);
    case Kind::item: return new ChatMarkdownListItemView(block, config, parent);
    case Kind::table: return new ChatMarkdownTableView(block, config, parent);
    case Kind::rule: return new ChatMarkdownRuleView(config, parent);
    }
    return new QWidget(parent);
}

bool updateChatMarkdownBlockView(QWidget *view, const ChatMarkdownBlock &built, const ChatMarkdownBlock &block,
                                 const NolkMarkdownConfig &config)
{
    using Kind = ChatMarkdownBlock::Kind;
    if (built.kind != block.kind)
        return false;
    switch (block.kind) {
    case Kind::paragraph: return updateRichText(view, built.runs, block.runs, config.paragraph, config);
    case Kind::heading: {
        QLayoutItem *inner = view->layout() ? view->layout()->itemAt(0) : nullptr;
        return built.level == block.level && inner && inner->widget()
            && updateRichText(inner->widget(), built.runs, block.runs,
                              config.headings[size_t(std::clamp(block.level, 1, 6) - 1)].style, config);
    }
    case Kind::code: {
        auto *code = dynamic_cast<ChatMarkdownCodeBlockView *>(view);
        if (!code || built.info != block.info)
            return false;
        code->setCode(block.code);
        return true;
    }
    case Kind::list:
        return built.ordered == block.ordered && built.number == block.number && built.level == block.level
            && updateChatMarkdownChildViews(view, built.children, block.children, 0, config);
    case Kind::item: {
        auto *item = qobject_cast<ChatMarkdownListItemView *>(view);
        return item && item->grow(built, block, config);
    }
    case Kind::quote: {
        auto *quote = dynamic_cast<ChatMarkdownQuoteView *>(view);
        return quote && quote->grow(built, block, config);
    }
    case Kind::table: {
        auto *table = qobject_cast<ChatMarkdownTableView *>(view);
        return table && table->grow(built, block, config);
    }
    default: return false;
    }
}

bool updateChatMarkdownChildViews(QWidget *view, const std::vector<ChatMarkdownBlock> &built,
                                  const std::vector<ChatMarkdownBlock> &blocks, size_t from,
                                  const NolkMarkdownConfig &config)
{
    // A growing container changes at its end: its views are kept as long as their blocks stay.
    QLayout *layout = view->layout();
    if (!layout || blocks.size() < built.size() || from > built.size() || layout->count() != int(built.size() - from))
        return false;
    for (size_t i = from; i < blocks.size(); ++i) {
        if (i < built.size() && built[i] == blocks[i])
            continue;
        const int at = int(i - from);
        if (i < built.size() && updateChatMarkdownBlockView(layout->itemAt(at)->widget(), built[i], blocks[i], config))
            continue;
        QWidget *child = buildChatMarkdownBlockView(blocks[i], config, view);
        if (i < built.size()) {
            QWidget *old = layout->itemAt(at)->widget();
            delete layout->replaceWidget(old, child);
            delete old;
        } else {
            layout->addWidget(child);
        }
        countBeforeShown(child);
    }
    return true;
}

ChatMarkdown::ChatMarkdown(QWidget *parent)
    : QWidget(parent)
    , m_layout(new ChatMarkdownColumn(this))
{
    setObjectName(u"chat-markdown"_s);
}

ChatMarkdown::ChatMarkdown(const QString &text, bool softLineBreaks, QWidget *parent)
    : ChatMarkdown(parent)
{
    m_stream = ChatMarkdownBlockStream(softLineBreaks);
    setText(text);
}

ChatMarkdown::~ChatMarkdown()
{
    // A read still under way finishes on its worker; its blocks are dropped with the watcher.
    if (m_read)
        m_read->disconnect(this);
}

NolkMarkdownConfig ChatMarkdown::config(const QWidget *context)
{
    NolkMarkdownConfig config = MeetingMinutesM08MarkdownStyles::markdownWidgetConfigs(context);
    config.checkbox = {18, nolkColors(context).textSecondary};
    applyChatMarkdownTableConfig(config, context);
    return config;
}

void ChatMarkdown::setText(const QString &text)
{
    completeBuild();
    if (text == m_text && m_configReady)
        return;
    m_text = text;
    sync(m_stream.update(text), false);
}

void ChatMarkdown::setSoftLineBreaks(bool softLineBreaks)
{
    if (softLineBreaks == m_stream.softLineBreaks())
        return;
    completeBuild();
    m_stream = ChatMarkdownBlockStream(softLineBreaks);
    sync(m_stream.update(m_text), true);
}

QList<QWidget *> ChatMarkdown::blockViews() const
{
    return QList<QWidget *>(m_views.begin(), m_views.end());
}

void ChatMarkdown::ensureConfig()
{
    if (m_configReady)
        return;
    m_config = config(this);
    m_builtFor = NolkThemeScope::of(this);
    m_configReady = true;
}

QWidget *ChatMarkdown::groupFor(qsizetype index)
{
    const size_t group = size_t(index / kViewsPerGroup);
    if (group >= m_groups.size()) {
        auto *box = new QWidget(this);
        box->setObjectName(u"chat-markdown-group"_s);
        // It paints nothing itself: growing, it repaints only what it adds.
        box->setAttribute(Qt::WA_StaticContents);
        new ChatMarkdownColumn(box);
        m_layout->addWidget(box);
        countBeforeShown(box);
        m_groups.push_back(box);
    }
    return m_groups[group];
}

void ChatMarkdown::applySpacing()
{
    const int margin = m_views.empty() ? 0 : int(nolkSpace(this).inlineTight());
    // Setting a layout's spacing invalidates it even when it stays: only a change is set.
    if (m_layout->spacing() != 2 * margin || m_layout->contentsMargins().top() != margin) {
        m_layout->setContentsMargins(0, margin, 0, margin);
        m_layout->setSpacing(2 * margin);
    }
    for (QWidget *box : m_groups) {
        if (box->layout()->spacing() != 2 * margin)
            box->layout()->setSpacing(2 * margin);
    }
}

void ChatMarkdown::setTextInParts(const QString &text)
{
    if (!m_views.empty() || m_inParts) {
        setText(text);
        return;
    }
    ensureConfig();
    m_text = text;
    m_tailModels.clear();
    m_settledViews = 0;
    if (text.size() < kReadInBackgroundFrom) {
        m_stream.update(text);
        m_inParts = !m_stream.blocks().empty();
        return;
    }
    // The pre-passes and md4c take the UI thread over a frame on a text this
    // long: a worker reads it into a stream of its own (the chain shares no
    // mutable state) and the views are built from its blocks when they come.
    m_read = new QFutureWatcher<ChatMarkdownBlockStream>(this);
    connect(m_read, &QFutureWatcherBase::finished, this, [this] {
        takeRead();
        Q_EMIT blocksRead();
    });
    m_read->setFuture(QtConcurrent::run([text, softLineBreaks = m_stream.softLineBreaks()] {
        ChatMarkdownBlockStream stream(softLineBreaks);
        stream.update(text);
        return stream;
    }));
}

void ChatMarkdown::takeRead()
{
    if (!m_read)
        return;
    QFutureWatcher<ChatMarkdownBlockStream> *read = std::exchange(m_read, nullptr);
    read->disconnect(this);
    read->waitForFinished();
    m_stream = read->future().takeResult();
    // Deleted later: this may run inside the watcher's own signal.
    read->deleteLater();
    // The worker's own arena keeps the pages the read freed, and the views
    // built next would come on top of them: they go back first.
    giveFreedPagesBack();
    m_inParts = !m_stream.blocks().empty();
    // A theme that changed during the read is the one its views are built in.
    ensureConfig();
}

bool ChatMarkdown::buildNextViews(std::chrono::milliseconds deadline)
{
    if (m_read)
        return false;
    if (!m_inParts)
        return true;
    const ChatMarkdownBlocks &blocks = m_stream.blocks();
    std::vector<QWidget *> built;
    while (m_views.size() < blocks.size()) {
        const qsizetype i = qsizetype(m_views.size());
        QWidget *group = groupFor(i);
        QWidget *view = buildChatMarkdownBlockView(blocks[size_t(i)], m_config, group);
        group->layout()->addWidget(view);
        view->ensurePolished();
        m_views.push_back(view);
        countBeforeShown(view);
        built.push_back(view);
        if (Clock::current().monotonic() >= deadline)
            break;
    }
    if (m_views.size() == blocks.size()) {
        // As a build in one go leaves it: no view settled, every block to compare.
        m_tailModels.assign(blocks.begin(), blocks.end());
        m_inParts = false;
        applySpacing();
    }
    dropSizesUpwards(built, this);
    return !m_inParts;
}

void ChatMarkdown::completeBuild()
{
    takeRead();
    buildNextViews(std::chrono::milliseconds::max());
}

void ChatMarkdown::sync(qsizetype kept, bool rebuildAll)
{
    ensureConfig();
    const ChatMarkdownBlocks &blocks = m_stream.blocks();
    if (rebuildAll || kept < m_settledViews)
        kept = 0;
    kept = std::min<qsizetype>({kept, qsizetype(blocks.size()), qsizetype(m_views.size())});
    const qsizetype firstModel = m_settledViews;
    std::vector<QWidget *> changed;
    for (qsizetype i = kept; i < qsizetype(blocks.size()); ++i) {
        const qsizetype model = i - firstModel;
        const bool same = !rebuildAll && i < qsizetype(m_views.size()) && i >= firstModel
            && model < qsizetype(m_tailModels.size()) && m_tailModels[size_t(model)] == blocks[size_t(i)];
        if (same)
            continue;
        if (!rebuildAll && i < qsizetype(m_views.size()) && i >= firstModel && model < qsizetype(m_tailModels.size())
            && updateChatMarkdownBlockView(m_views[size_t(i)], m_tailModels[size_t(model)], blocks[size_t(i)],
                                           m_config)) {
            changed.push_back(m_views[size_t(i)]);
            continue;
        }
        QWidget *group = groupFor(i);
        QWidget *view = buildChatMarkdownBlockView(blocks[size_t(i)], m_config, group);
        if (i < qsizetype(m_views.size())) {
            delete group->layout()->replaceWidget(m_views[size_t(i)], view);
            delete m_views[size_t(i)];
            m_views[size_t(i)] = view;
        } else {
            group->layout()->addWidget(view);
            m_views.push_back(view);
        }
        countBeforeShown(view);
        changed.push_back(view);
    }
    while (m_views.size() > blocks.size()) {
        delete m_views.back();
        m_views.pop_back();
    }
    const size_t groups = (m_views.size() + size_t(kViewsPerGroup) - 1) / size_t(kViewsPerGroup);
    while (m_groups.size() > groups) {
        delete m_groups.back();
        m_groups.pop_back();
    }
    m_tailModels.assign(blocks.begin() + kept, blocks.end());
    m_settledViews = kept;
    applySpacing();
    dropSizesUpwards(changed, this);
}

bool ChatMarkdown::event(QEvent *event)
{
    bool rebuild = event->type() == QEvent::LanguageChange || event->type() == nolkThemeChangeEventType();
    if (!rebuild && nolkIsThemeEvent(event)) {
        // Polish and a new parent matter only when they bring another theme: a
        // view built in its window's theme is not built again as it is placed,
        // and one held outside any window keeps its views until it is placed.
        const NolkTheme *theme = NolkThemeScope::of(this);
        rebuild = theme && theme != m_builtFor;
    }
    if (rebuild && m_read) {
        // No view yet: those built from the read's blocks take the new theme.
        m_configReady = false;
    } else if (rebuild) {
        m_configReady = false;
        // A rebuild makes every view: nothing is left to build in parts.
        m_inParts = false;
        sync(0, true);
    }
    return QWidget::event(event);
}

} // namespace nolk
