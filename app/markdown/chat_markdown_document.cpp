#include "app/markdown/chat_markdown_document.h"

#include "app/markdown/chat_markdown_long_paragraphs.h"
#include "app/markdown/chat_markdown_sanitize.h"
#include "app/markdown/markdown_entities.h"
#include "app/markdown/markdown_html_comments.h"
#include "app/markdown/markdown_parser.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {

ChatMarkdownRuns::ChatMarkdownRuns(std::initializer_list<ChatMarkdownRun> runs)
{
    for (const ChatMarkdownRun &run : runs)
        append(run);
}

ChatMarkdownRunView ChatMarkdownRuns::at(qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < size());
    const qsizetype span = m_first + i;
    const auto [runStart, runEnd] = d->place(span);
    const qsizetype start = std::max(runStart, m_from);
    const qsizetype end = std::max(start, std::min(runEnd, m_to));
    const Format &format = d->formats.at(d->formatAt(span));
    ChatMarkdownRunView run;
    run.kind = format.kind;
    run.marks = format.marks;
    run.isInline = format.isInline;
    run.text = QStringView(d->text).sliced(start, end - start);
    if (format.href >= 0)
        run.href = d->strings.at(format.href);
    if (format.content >= 0)
        run.content = d->strings.at(format.content);
    return run;
}

QStringView ChatMarkdownRuns::text() const
{
    return d ? QStringView(d->text).sliced(m_from, m_to - m_from) : QStringView();
}

qsizetype ChatMarkdownRuns::textOffset(qsizetype i) const
{
    if (i >= size())
        return m_to - m_from;
    return std::max(d->place(m_first + i).first, m_from) - m_from;
}

void ChatMarkdownRuns::detach()
{
    if (!d) {
        d = new Data;
        return;
    }
    if (d->ref.loadRelaxed() == 1 && m_first == 0 && m_end == d->count() && m_from == 0 && m_to == d->text.size())
        return;
    ChatMarkdownRuns own;
    own.d = new Data;
    for (const ChatMarkdownRunView run : *this)
        own.push(run);
    *this = std::move(own);
}

qint32 ChatMarkdownRuns::stringOf(QStringView string)
{
    if (string.isEmpty())
        return -1;
    // A link's runs come one after another: its address is held once.
    for (qsizetype i = d->strings.size() - 1; i >= 0 && i >= d->strings.size() - 4; --i) {
        if (d->strings.at(i) == string)
            return qint32(i);
    }
    d->strings.append(string.toString());
    return qint32(d->strings.size() - 1);
}

qint32 ChatMarkdownRuns::formatOf(const ChatMarkdownRunView &run)
{
    const qint32 href = stringOf(run.href);
    const qint32 content = stringOf(run.content);
    // Dense text alternates between a few formats: the last ones are looked at first.
    const auto same = [&](const Format &format) {
        return format.kind == run.kind && format.marks == run.marks && format.isInline == run.isInline
            && format.href == href && format.content == content;
    };
    const qsizetype count = d->formats.size();
    for (qsizetype i = count; i > 0 && i + 16 > count; --i) {
        if (same(d->formats.at(i - 1)))
            return qint32(i - 1);
    }
    d->formats.push_back({run.kind, run.marks, run.isInline, href, content});
    return qint32(count);
}

void ChatMarkdownRuns::Data::pushFormat(qint32 format)
{
    if (wideFormats.isEmpty() && format < 256) {
        narrowFormats.append(char(quint8(format)));
        return;
    }
    // The 256th format widens every run's index.
    if (wideFormats.isEmpty()) {
        wideFormats.reserve(narrowFormats.size() + 1);
        for (const char narrow : std::as_const(narrowFormats))
            wideFormats.append(qint32(quint8(narrow)));
        narrowFormats = QByteArray();
    }
    wideFormats.append(format);
}

std::pair<qsizetype, qsizetype> ChatMarkdownRuns::Data::place(qsizetype run) const
{
    const Span &span = spans.at(run / kSpan);
    qsizetype start = span.start;
    qsizetype longs = span.longs;
    const auto lengthAt = [&](qsizetype at) -> qsizetype {
        const quint8 length = quint8(lengths.at(at));
        return length == 255 ? longLengths.at(longs++) : length;
    };
    for (qsizetype at = run - run % kSpan; at < run; ++at)
        start += lengthAt(at);
    return {start, start + lengthAt(run)};
}

void ChatMarkdownRuns::Data::pushLength(qsizetype start, qsizetype length)
{
    if (lengths.size() % kSpan == 0)
        spans.append({qint32(start), qint32(longLengths.size())});
    if (length < 255) {
        lengths.append(char(quint8(length)));
        return;
    }
    lengths.append(char(quint8(255)));
    longLengths.append(qint32(length));
}

void ChatMarkdownRuns::Data::setLastLength(qsizetype length)
{
    // The last run's long length, if it has one, is the last.
    if (quint8(lengths.back()) == 255)
        longLengths.removeLast();
    lengths.back() = char(quint8(std::min<qsizetype>(length, 255)));
    if (length >= 255)
        longLengths.append(qint32(length));
}

void ChatMarkdownRuns::push(const ChatMarkdownRunView &run)
{
    const qint32 format = formatOf(run);
    d->pushLength(d->text.size(), run.text.size());
    d->text.append(run.text);
    d->pushFormat(format);
    m_end = d->count();
    m_to = d->text.size();
}

void ChatMarkdownRuns::append(const ChatMarkdownRunView &run)
{
    detach();
    push(run);
}

void ChatMarkdownRuns::append(const ChatMarkdownRuns &runs)
{
    if (runs.isEmpty())
        return;
    detach();
    for (const ChatMarkdownRunView run : runs)
        push(run);
}

void ChatMarkdownRuns::appendText(ChatMarkdownRun::Kind kind, quint8 marks, QStringView href, QStringView text)
{
    if (!isEmpty()) {
        const ChatMarkdownRunView last = this->last();
        if (last.kind == kind && last.marks == marks && last.href == href) {
            extendLast(text);
            return;
        }
    }
    ChatMarkdownRunView run;
    run.kind = kind;
    run.marks = marks;
    run.href = href;
    run.text = text;
    append(run);
}

void ChatMarkdownRuns::extendLast(QStringView text)
{
    Q_ASSERT(!isEmpty());
    detach();
    const auto [start, end] = d->place(d->count() - 1);
    d->setLastLength(end - start + text.size());
    d->text.append(text);
    m_to = d->text.size();
}

void ChatMarkdownRuns::squeeze()
{
    if (!d || d->ref.loadRelaxed() != 1 || d->count() < kSqueezeFrom)
        return;
    d->text.squeeze();
    d->lengths.squeeze();
    d->longLengths.squeeze();
    d->spans.squeeze();
    d->narrowFormats.squeeze();
    d->wideFormats.squeeze();
}

void ChatMarkdownRuns::clear()
{
    if (!d || d->ref.loadRelaxed() != 1) {
        *this = ChatMarkdownRuns();
        return;
    }
    d->text.truncate(0);
    d->lengths.truncate(0);
    d->longLengths.clear();
    d->spans.clear();
    d->narrowFormats.truncate(0);
    d->wideFormats.clear();
    d->formats.clear();
    d->strings.clear();
    m_first = m_end = m_from = m_to = 0;
}

ChatMarkdownRuns ChatMarkdownRuns::sliced(qsizetype fromRun, qsizetype toRun, qsizetype from, qsizetype to) const
{
    ChatMarkdownRuns slice;
    if (!d)
        return slice;
    slice.d = d;
    slice.m_first = m_first + fromRun;
    slice.m_end = m_first + toRun;
    slice.m_from = m_from + from;
    slice.m_to = std::max(slice.m_from, m_from + to);
    return slice;
}

bool operator==(const ChatMarkdownRuns &a, const ChatMarkdownRuns &b)
{
    if (a.size() != b.size())
        return false;
    if (a.d == b.d && a.m_first == b.m_first && a.m_end == b.m_end && a.m_from == b.m_from && a.m_to == b.m_to)
        return true;
    if (a.text() != b.text())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i) != b.at(i))
            return false;
    }
    return true;
}

ChatMarkdownRuns ChatMarkdownTableRows::cell(qsizetype row, qsizetype column) const
{
    const qsizetype at = cellStart(row) + column;
    const qsizetype from = at == 0 ? 0 : m_cellEnds.at(at - 1);
    const qsizetype to = m_cellEnds.at(at);
    return m_runs.sliced(from, to, m_runs.textOffset(from), m_runs.textOffset(to));
}

void ChatMarkdownTableRows::squeeze()
{
    m_runs.squeeze();
    if (m_cellEnds.size() >= ChatMarkdownRuns::kSqueezeFrom) {
        m_cellEnds.squeeze();
        m_rowEnds.squeeze();
    }
}

void ChatMarkdownTableRows::appendCell(const ChatMarkdownRuns &cell)
{
    if (m_rowEnds.isEmpty())
        appendRow();
    m_runs.append(cell);
    m_cellEnds.append(qint32(m_runs.size()));
    m_rowEnds.last() = qint32(m_cellEnds.size());
}

bool operator==(const ChatMarkdownTableRows::Row &a, const ChatMarkdownTableRows::Row &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype c = 0; c < a.size(); ++c) {
        if (a[c] != b[c])
            return false;
    }
    return true;
}

bool operator==(const ChatMarkdownTableRows &a, const ChatMarkdownTableRows &b)
{
    return a.m_rowEnds == b.m_rowEnds && a.m_cellEnds == b.m_cellEnds && a.m_runs == b.m_runs;
}

namespace {

using Block = ChatMarkdownBlock;
using Run = ChatMarkdownRun;

QString attributeText(const MD_ATTRIBUTE &attribute)
{
    if (!attribute.text || attribute.size == 0)
        return {};
    QString out;
    for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const MD_OFFSET from = attribute.substr_offsets[i];
        const MD_OFFSET to = attribute.substr_offsets[i + 1];
        const QString piece = QString::fromUtf8(attribute.text + from, qsizetype(to - from));
        switch (attribute.substr_types[i]) {
        case MD_TEXT_ENTITY: out.append(decodeMarkdownEntity(piece)); break;
        case MD_TEXT_NULLCHAR: out.append(QChar(0xFFFD)); break;
        default: out.append(piece); break;
        }
    }
    return out;
}

// Only web and mail links are kept; anything else shows as text.
QString safeLink(QString href)
{
    href = trimMarkdownWhiteSpace(href).toString();
    if (!href.contains(u':') && href.contains(u'@') && !href.contains(u'/'))
        href.prepend(u"mailto:"_s);
    const QUrl url(href, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s && scheme != u"mailto"_s))
        return {};
    return href;
}

// A link reference definition anywhere changes links above it: a text
// that may hold one is always parsed whole.
bool mayDefineLinkReference(const QString &text)
{
    // Any line start, after any container marks; a label may hold escaped
    // brackets and run over lines, but not over a blank one, which ends its
    // paragraph: a stream's settled text never holds a label's start alone.
    static const QRegularExpression definition(
        uR"((?:^|\n)[ \t>*+\-.)0-9]*\[(?:[^\[\]\\\n]|\\[^\n]|\\?\n(?![ \t]*(?:\n|$)))*\]:)"_s);
    return text.contains(u"]:"_s) && definition.match(text).hasMatch();
}

// The mark md4c reads in a long paragraph's place: a character of the
// formula plane that no formula takes and the text holds no more.
constexpr QByteArrayView kLongParagraphMark = "\xF3\xBF\xBF\xBF"; // U+FFFFF

bool isLongParagraphMark(const MD_CHAR *data, MD_SIZE size)
{
    return QByteArrayView(data, qsizetype(size)).startsWith(kLongParagraphMark);
}

// The bytes of text in UTF-8.
qsizetype utf8Size(QStringView text)
{
    qsizetype bytes = 0;
    for (const QChar c : text)
        bytes += c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 ? 2 : c.isLowSurrogate() ? 1 : 3;
    return bytes;
}

class ChatMarkdownBuilder final {
public:
    explicit ChatMarkdownBuilder(const ChatMarkdownProtectedText &source, QList<ChatMarkdownRuns> longParagraphs = {})
        : m_formulas(source.formulas)
        , m_longParagraphs(std::move(longParagraphs))
    {
    }

    ChatMarkdownBlocks take() { return std::move(m_blocks); }

    int enterBlock(MD_BLOCKTYPE type, void *detail)
    {
        m_implicit = nullptr;
        const size_t depth = m_stack.size();
        const bool container
            = type == MD_BLOCK_QUOTE || type == MD_BLOCK_UL || type == MD_BLOCK_OL || type == MD_BLOCK_LI;
        if (container && depth >= kMaxDepth) {
            // Deeper containers add no level: their content joins the deepest one.
            m_entered.push_back(false);
            return 0;
        }
        enter(type, detail);
        m_entered.push_back(m_stack.size() > depth);
        return 0;
    }

    int leaveBlock(MD_BLOCKTYPE type)
    {
        m_implicit = nullptr;
        // Spans end with their block. md4c may leave one open (an emphasis
        // whose closing mark is an image's address), which must not run on
        // into the next block.
        m_marks = {0};
        m_links.clear();
        m_imageDepth = 0;
        m_image = nullptr;
        const bool pushed = !m_entered.empty() && m_entered.back();
        if (!m_entered.empty())
            m_entered.pop_back();
        if ((type == MD_BLOCK_TH || type == MD_BLOCK_TD) && m_inCell) {
            if (Block *table = top(Block::Kind::table))
                table->rows.appendCell(m_cell);
            m_cell.clear();
            m_inCell = false;
        }
        if (!pushed)
            return 0;
        if (type == MD_BLOCK_UL || type == MD_BLOCK_OL)
            --m_listDepth;
        if (type == MD_BLOCK_CODE && m_stack.back()->code.endsWith(u'\n'))
            m_stack.back()->code.chop(1);
        if (type == MD_BLOCK_H)
            trimHeading(m_stack.back()->runs);
        // A long block's lists grew by halves: what they hold is all they keep.
        if (type == MD_BLOCK_P || type == MD_BLOCK_H)
            m_stack.back()->runs.squeeze();
        if (type == MD_BLOCK_TABLE)
            m_stack.back()->rows.squeeze();
        m_stack.pop_back();
        return 0;
    }

    void enter(MD_BLOCKTYPE type, void *detail)
    {
        switch (type) {
        case MD_BLOCK_DOC: break;
        case MD_BLOCK_P:
        case MD_BLOCK_HTML: push(Block::Kind::paragraph); break;
        case MD_BLOCK_H: push(Block::Kind::heading).level = int(static_cast<MD_BLOCK_H_DETAIL *>(detail)->level); break;
        case MD_BLOCK_CODE: {
            Block &code = push(Block::Kind::code);
            code.info = restoreFormulas(attributeText(static_cast<MD_BLOCK_CODE_DETAIL *>(detail)->lang));
            break;
        }
        case MD_BLOCK_QUOTE: push(Block::Kind::quote); break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL: {
            ++m_listDepth;
            Block &list = push(Block::Kind::list);
            list.level = m_listDepth;
            list.ordered = type == MD_BLOCK_OL;
            list.number = list.ordered ? int(static_cast<MD_BLOCK_OL_DETAIL *>(detail)->start) : 0;
            break;
        }
        case MD_BLOCK_LI: {
            const Block *list = m_stack.empty() ? nullptr : m_stack.back();
            const int index = list ? int(list->children.size()) : 0;
            Block &item = push(Block::Kind::item);
            const auto *li = static_cast<MD_BLOCK_LI_DETAIL *>(detail);
            item.level = m_listDepth;
            item.index = index;
            item.ordered = list && list->ordered;
            item.number = list ? list->number + index : 0;
            item.task = li->is_task != 0;
            item.checked = item.task && (li->task_mark == 'x' || li->task_mark == 'X');
            break;
        }
        case MD_BLOCK_HR: push(Block::Kind::rule); break;
        case MD_BLOCK_TABLE: {
            Block &table = push(Block::Kind::table);
            const auto *info = static_cast<MD_BLOCK_TABLE_DETAIL *>(detail);
            table.columns = int(info->col_count);
            table.headRows = int(info->head_row_count);
            break;
        }
        case MD_BLOCK_THEAD:
        case MD_BLOCK_TBODY: break;
        case MD_BLOCK_TR:
            if (Block *table = top(Block::Kind::table))
                table->rows.appendRow();
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            if (Block *table = top(Block::Kind::table); table && !table->rows.isEmpty()) {
                if (table->rows.size() == 1) {
                    const MD_ALIGN align = static_cast<MD_BLOCK_TD_DETAIL *>(detail)->align;
                    table->align.append(align == MD_ALIGN_LEFT         ? Block::Align::left
                                            : align == MD_ALIGN_CENTER ? Block::Align::center
                                            : align == MD_ALIGN_RIGHT  ? Block::Align::right
                                                                       : Block::Align::start);
                }
                m_inCell = true;
                m_cell.clear();
            }
            break;
        }
    }

    int enterSpan(MD_SPANTYPE type, void *detail)
    {
        switch (type) {
        case MD_SPAN_EM: m_marks.append(quint8(m_marks.last() | Run::emphasis)); break;
        case MD_SPAN_STRONG: m_marks.append(quint8(m_marks.last() | Run::strong)); break;
        case MD_SPAN_DEL: m_marks.append(quint8(m_marks.last() | Run::strikethrough)); break;
        case MD_SPAN_A:
            m_links.append(safeLink(restoreFormulas(attributeText(static_cast<MD_SPAN_A_DETAIL *>(detail)->href))));
            break;
        case MD_SPAN_IMG:
            if (m_imageDepth++ == 0) {
                Run image;
                image.kind = Run::Kind::image;
                image.href = restoreFormulas(attributeText(static_cast<MD_SPAN_IMG_DETAIL *>(detail)->src));
                // Its alternative text is the last run's until the image ends.
                m_image = &runs();
                m_image->append(image);
            }
            break;
        default: break;
        }
        return 0;
    }

    int leaveSpan(MD_SPANTYPE type)
    {
        switch (type) {
        case MD_SPAN_EM:
        case MD_SPAN_STRONG:
        case MD_SPAN_DEL:
            if (m_marks.size() > 1)
                m_marks.removeLast();
            break;
        case MD_SPAN_A:
            if (!m_links.isEmpty())
                m_links.removeLast();
            break;
        case MD_SPAN_IMG:
            if (--m_imageDepth == 0)
                m_image = nullptr;
            break;
        default: break;
        }
        return 0;
    }

    int text(MD_TEXTTYPE type, const MD_CHAR *data, MD_SIZE size)
    {
        if (type == MD_TEXT_NORMAL && m_nextLong < m_longParagraphs.size() && isLongParagraphMark(data, size)) {
            // The paragraph is the mark alone: it takes the runs as they are.
            ChatMarkdownRuns &into = runs();
            ChatMarkdownRuns paragraph = std::exchange(m_longParagraphs[m_nextLong++], {});
            if (into.isEmpty())
                into = std::move(paragraph);
            else
                into.append(paragraph);
            return 0;
        }
        const QString chunk = QString::fromUtf8(data, qsizetype(size));
        switch (type) {
        case MD_TEXT_NULLCHAR: addText(QString(QChar(0xFFFD))); break;
        case MD_TEXT_BR: addText(u"\n"_s); break;
        case MD_TEXT_SOFTBR: addText(u" "_s); break;
        case MD_TEXT_ENTITY: addText(decodeMarkdownEntity(chunk)); break;
        case MD_TEXT_CODE:
            if (Block *code = top(Block::Kind::code); code && !m_inCell) {
                code->code.append(restoreFormulas(chunk));
            } else if (m_image) {
                m_image->extendLast(restoreFormulas(chunk));
            } else if (m_inCell) {
                // In a cell, an escaped bar is a bar, in code too.
                addRun(Run::Kind::code,
                       restoreFormulas(chunk == u"\n"_s ? u" "_s : QString(chunk).replace(u"\\|"_s, u"|"_s)));
            } else {
                // A code span's line ends arrive as their own pieces.
                addRun(Run::Kind::code, restoreFormulas(chunk == u"\n"_s ? u" "_s : chunk));
            }
            break;
        default: addNormalText(chunk); break;
        }
        return 0;
    }

private:
    // A heading's text goes without the spaces and tabs around it; md4c
    // keeps a tab after "#" and one before a setext line.
    static void trimHeading(ChatMarkdownRuns &runs)
    {
        auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
        ChatMarkdownRuns trimmed;
        for (qsizetype i = 0; i < runs.size(); ++i) {
            ChatMarkdownRunView run = runs[i];
            if (run.kind == Run::Kind::text && i == 0) {
                while (!run.text.isEmpty() && blank(run.text.front()))
                    run.text = run.text.sliced(1);
            }
            if (run.kind == Run::Kind::text && i == runs.size() - 1) {
                while (!run.text.isEmpty() && blank(run.text.back()))
                    run.text.chop(1);
            }
            if (run.kind != Run::Kind::text || !run.text.isEmpty())
                trimmed.append(run);
        }
        runs = std::move(trimmed);
    }

    Block &push(Block::Kind kind)
    {
        ChatMarkdownBlocks &into = m_stack.empty() ? m_blocks : m_stack.back()->children;
        into.push_back(Block {});
        Block &block = into.back();
        block.kind = kind;
        m_stack.push_back(&block);
        return block;
    }

    Block *top(Block::Kind kind) { return !m_stack.empty() && m_stack.back()->kind == kind ? m_stack.back() : nullptr; }

    // Where inline content goes: a cell, a paragraph or heading, or the
    // paragraph a tight list item's text implies.
    ChatMarkdownRuns &runs()
    {
        if (m_inCell)
            return m_cell;
        if (m_stack.empty()) {
            m_blocks.push_back(Block {});
            m_stack.push_back(&m_blocks.back());
            return m_stack.back()->runs;
        }
        Block *current = m_stack.back();
        if (current->kind == Block::Kind::paragraph || current->kind == Block::Kind::heading)
            return current->runs;
        if (!m_implicit) {
            current->children.push_back(Block {});
            m_implicit = &current->children.back();
        }
        return m_implicit->runs;
    }

    QString restoreFormulas(const QString &text) const
    {
        QString out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const int index = formulaAt(text, i);
            if (index < 0) {
                out.append(text[i]);
                continue;
            }
            out.append(m_formulas[index].raw);
            ++i;
        }
        return out;
    }

    int formulaAt(const QString &text, qsizetype i) const
    {
        if (i + 1 >= text.size() || !text[i].isHighSurrogate() || !text[i + 1].isLowSurrogate())
            return -1;
        const char32_t code = QChar::surrogateToUcs4(text[i], text[i + 1]);
        if (code < kChatMarkdownFormulaBase || code > kChatMarkdownFormulaLast)
            return -1;
        const qsizetype index = qsizetype(code - kChatMarkdownFormulaBase);
        return index < m_formulas.size() ? int(index) : -1;
    }

    void addNormalText(const QString &chunk)
    {
        const QString text = restoreChatMarkdownTableCellBreaks(chunk);
        qsizetype plain = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const int index = formulaAt(text, i);
            if (index < 0)
                continue;
            addText(text.mid(plain, i - plain));
            const ChatMarkdownFormula &formula = m_formulas[index];
            if (m_image) {
                m_image->extendLast(formula.raw);
            } else {
                Run run;
                run.kind = Run::Kind::formula;
                run.marks = m_marks.last();
                run.text = formula.raw;
                run.content = formula.content;
                run.isInline = formula.isInline;
                run.href = m_links.isEmpty() ? QString() : m_links.last();
                runs().append(run);
            }
            plain = ++i + 1;
        }
        addText(text.mid(plain));
    }

    void addText(const QString &text)
    {
        if (text.isEmpty())
            return;
        if (m_image) {
            m_image->extendLast(text);
            return;
        }
        if (Block *code = top(Block::Kind::code); code && !m_inCell) {
            code->code.append(text);
            return;
        }
        addRun(Run::Kind::text, text);
    }

    void addRun(Run::Kind kind, const QString &text)
    {
        runs().appendText(kind, m_marks.last(), m_links.isEmpty() ? QStringView() : QStringView(m_links.last()), text);
    }

    const QList<ChatMarkdownFormula> &m_formulas;
    // The runs of the long paragraphs read apart, in order, each in the
    // place of its mark.
    QList<ChatMarkdownRuns> m_longParagraphs;
    qsizetype m_nextLong = 0;
    ChatMarkdownBlocks m_blocks;
    static constexpr size_t kMaxDepth = 48;
    std::vector<Block *> m_stack;
    std::vector<bool> m_entered;
    Block *m_implicit = nullptr;
    // The runs of the cell being read, which go to its table's store at its end.
    ChatMarkdownRuns m_cell;
    bool m_inCell = false;
    // The runs whose last is the image being read.
    ChatMarkdownRuns *m_image = nullptr;
    int m_imageDepth = 0;
    int m_listDepth = 0;
    QList<quint8> m_marks {0};
    QList<QString> m_links;
};

// The runs of a long paragraph read piece by piece, or nothing when a piece
// does not read as one paragraph alone.
std::optional<ChatMarkdownRuns> parseLongParagraph(const ChatMarkdownProtectedText &source, QStringView paragraph)
{
    ChatMarkdownRuns runs;
    for (const ChatMarkdownParagraphPiece &piece : cutLongChatMarkdownParagraph(paragraph)) {
        ChatMarkdownBuilder builder(source);
        parseMarkdown(paragraph.sliced(piece.source.start, piece.source.end - piece.source.start).toUtf8(),
                      MarkdownDialect::ChatReply, builder);
        const ChatMarkdownBlocks blocks = builder.take();
        if (blocks.size() != 1 || blocks.front().kind != Block::Kind::paragraph)
            return std::nullopt;
        // Text and code join the run before them in their format, as md4c's pieces of one paragraph do.
        for (const ChatMarkdownRunView run : blocks.front().runs) {
            if (run.kind == Run::Kind::text || run.kind == Run::Kind::code)
                runs.appendText(run.kind, run.marks, run.href, run.text);
            else
                runs.append(run);
        }
        if (piece.lineBreak)
            runs.appendText(Run::Kind::text, 0, {}, piece.hardBreak ? u"\n" : u" ");
        else if (piece.spaces.end > piece.spaces.start)
            runs.appendText(Run::Kind::text, 0, {},
                            paragraph.sliced(piece.spaces.start, piece.spaces.end - piece.spaces.start));
    }
    return runs;
}

} // namespace

ChatMarkdownBlocks parseChatMarkdown(QString preprocessed)
{
    ChatMarkdownProtectedText source = protectChatMarkdownFormulas(preprocessed);
    preprocessed = QString();
    QByteArray utf8;
    // A long paragraph is read apart and md4c reads a mark in its place: a
    // line of its own that keeps the offsets after it as they were modulo
    // 256, which md4c's blocks hang on (see parseAfterSettled). A reference
    // definition anywhere may change its links: such a text is read whole.
    QList<ChatMarkdownRuns> longParagraphs;
    const QStringView text(source.text);
    qsizetype copied = 0;
    if (source.text.size() >= kChatMarkdownLongParagraph && !mayDefineLinkReference(source.text)) {
        for (const ChatMarkdownTextRange &range : findLongChatMarkdownParagraphs(text)) {
            const QStringView paragraph = text.sliced(range.start, range.end - range.start);
            std::optional<ChatMarkdownRuns> runs = parseLongParagraph(source, paragraph);
            if (!runs)
                continue;
            utf8.append(text.sliced(copied, range.start - copied).toUtf8());
            qsizetype markSize = utf8Size(paragraph) % 256;
            while (markSize < kLongParagraphMark.size())
                markSize += 256;
            utf8.append(kLongParagraphMark);
            utf8.append(markSize - kLongParagraphMark.size(), 'x');
            copied = range.end;
            longParagraphs.append(std::move(*runs));
        }
    }
    // md4c 0.4.8 reads a byte past the end when the text stops inside a
    // link: QByteArray's copy always ends in a NUL.
    if (longParagraphs.isEmpty())
        utf8 = source.text.toUtf8();
    else
        utf8.append(text.sliced(copied).toUtf8());
    // md4c reads the bytes alone: the texts go before it takes its room.
    source.text = QString();
    ChatMarkdownBuilder builder(source, std::move(longParagraphs));
    parseMarkdown(utf8, MarkdownDialect::ChatReply, builder);
    return builder.take();
}

ChatMarkdownBlocks buildChatMarkdownBlocks(const QString &text, bool softLineBreaks)
{
    if (text.isEmpty())
        return {};
    QString preprocessed = preprocessChatMarkdown(text, softLineBreaks);
    if (trimMarkdownWhiteSpace(preprocessed).isEmpty())
        return {};
    return parseChatMarkdown(std::move(preprocessed));
}

} // namespace nolk

namespace nolk {
namespace {

// Every source-icon tag in the segment ends inside it.
bool sourceIconsEndWithin(QStringView segment)
{
    qsizetype cursor = 0;
    // Tags start where the strip finds them: "<source-iconx" is text, so a
    // quote in it opens nothing.
    for (qsizetype b = findChatMarkdownSourceIconTagStart(segment, 0); b >= 0;
         b = findChatMarkdownSourceIconTagStart(segment, std::max(cursor, b + 1))) {
        // A tag whose end is not in the segment may end later in the text,
        // which would drop more than the segment's own "/>" fallback.
        const qsizetype end = findChatMarkdownSourceIconTagEnd(segment, b);
        if (end < 0)
            return false;
        cursor = end;
    }
    return true;
}

bool tagsAndCommentsClosed(QStringView raw, const QString &stripped)
{
    // Whole comment lines go first, then inline comments, as the display
    // filter has them; a comment closed only on a comment line stays open.
    const QString lines = omitMarkdownHtmlCommentLines(stripped);
    // Comments go before image tags are read, so a tag that only a comment's
    // "-->" closes in the raw text stays open past the segment.
    const QString uncommented = stripInlineMarkdownHtmlComments(lines);
    for (const QStringView text : {raw, QStringView(uncommented)}) {
        const qsizetype lastOpen = text.lastIndexOf(u'<');
        if (lastOpen >= 0 && text.indexOf(u'>', lastOpen) < 0)
            return false;
    }
    const qsizetype comment = lines.lastIndexOf(u"<!--");
    return comment < 0 || lines.indexOf(u"-->", comment + 4) >= 0;
}

bool isLoneParagraph(const ChatMarkdownBlock &block, QStringView text)
{
    return block.kind == ChatMarkdownBlock::Kind::paragraph && block.runs.size() == 1
        && block.runs.front().kind == ChatMarkdownRun::Kind::text && block.runs.front().text == text;
}

// The bytes md4c reads for processed text: formulas become one code point each.
qsizetype md4cInputBytes(const QString &processed)
{
    return protectChatMarkdownFormulas(processed).text.toUtf8().size();
}

// Blocks of text that follows settled text. md4c 0.4.8 reads the last line
// of a closed block as a block header at a blank line inside a list item: a
// line whose start offset ends in the byte 4 reads as an item, and a second
// blank line then closes the list. Its blocks hang on byte offsets, so the
// tail is read behind a paragraph of filler that puts it at the offset the
// whole text has, modulo 256.
ChatMarkdownBlocks parseAfterSettled(QString processed, qsizetype settledBytes)
{
    if (settledBytes == 0)
        return parseChatMarkdown(std::move(processed));
    qsizetype pad = settledBytes % 256;
    while (pad < 3)
        pad += 256;
    const QString filler(pad - 2, u'x');
    ChatMarkdownBlocks blocks = parseChatMarkdown(filler + u"\n\n"_s + processed);
    if (blocks.empty() || !isLoneParagraph(blocks.front(), filler))
        return parseChatMarkdown(processed);
    blocks.erase(blocks.begin());
    return blocks;
}

// md4c ends a fence it holds open in a list item at a line of fence marks
// alone, even marks fewer than the fence's: such a line continues the item.
bool isBareFenceMarks(QStringView line)
{
    return !line.isEmpty()
        && (std::all_of(line.begin(), line.end(), [](QChar c) { return c == u'`'; })
            || std::all_of(line.begin(), line.end(), [](QChar c) { return c == u'~'; }));
}

bool backtickFencesEven(QStringView text)
{
    bool open = false;
    for (const QStringView line : text.split(u'\n')) {
        if (trimMarkdownLeadingWhiteSpace(line).startsWith(u"```"))
            open = !open;
    }
    return !open;
}

} // namespace

ChatMarkdownBlockStream::ChatMarkdownBlockStream(bool softLineBreaks)
    : m_softLineBreaks(softLineBreaks)
{
}

void ChatMarkdownBlockStream::reset()
{
    m_settledRaw.clear();
    m_settledBytes = 0;
    m_settledBlocks = 0;
    m_settledBlank = true;
    m_incremental = true;
    m_blocks.clear();
}

qsizetype ChatMarkdownBlockStream::update(const QString &received)
{
    const QString text = replaceLoneChatMarkdownSurrogates(received);
    if (!text.startsWith(m_settledRaw))
        reset();
    if (m_incremental) {
        QString tail = preprocessChatMarkdown(text.mid(m_settledRaw.size()), m_softLineBreaks);
        if (mayDefineLinkReference(tail))
            m_incremental = false;
        else {
            const qsizetype kept = m_settledBlocks;
            m_blocks.resize(size_t(m_settledBlocks));
            if (!m_settledBlank || !trimMarkdownWhiteSpace(tail).isEmpty()) {
                for (ChatMarkdownBlock &block : parseAfterSettled(std::move(tail), m_settledBytes))
                    m_blocks.push_back(std::move(block));
            }
            settle(text);
            return kept;
        }
    }
    m_blocks = buildChatMarkdownBlocks(text, m_softLineBreaks);
    return 0;
}

void ChatMarkdownBlockStream::settle(const QString &text)
{
    static const qsizetype kCandidates = 4;
    qsizetype from = text.size() - 1;
    for (qsizetype tries = 0; tries < kCandidates; ++tries) {
        const qsizetype blank = text.lastIndexOf(u"\n\n"_s, from);
        if (blank < 0 || blank + 2 <= m_settledRaw.size())
            return;
        from = blank - 1;
        const qsizetype cut = blank + 2;
        const qsizetype nextEnd = text.indexOf(u'\n', cut);
        if (nextEnd < 0)
            continue; // the next line may still become anything
        const QStringView next = QStringView(text).sliced(cut, nextEnd - cut);
        if (next.isEmpty() || isMarkdownWhiteSpace(next[0]) || next.contains(u'<') || isChatMarkdownListMarkerLine(next)
            || isBareFenceMarks(next))
            continue;
        const QStringView segment = QStringView(text).sliced(m_settledRaw.size(), cut - m_settledRaw.size());
        if (!sourceIconsEndWithin(segment))
            continue;
        const QString stripped = stripChatMarkdownSourceIcons(segment.toString());
        // The HTML pass finds code before it drops tags: a fence it sees open
        // (behind a tag md4c never sees) hides the text after the segment.
        if (!chatMarkdownFencesClosed(stripped))
            continue;
        // The HTML passes do not see into code: what they see must close too.
        if (!tagsAndCommentsClosed(segment, stripped)
            || (segment.contains(u'<')
                && !tagsAndCommentsClosed(hideChatMarkdownCode(segment.toString()), hideChatMarkdownCode(stripped)))
            || (m_softLineBreaks && (!backtickFencesEven(segment) || !chatMarkdownFencesClosed(segment))))
            continue;
        const QString processed = preprocessChatMarkdown(segment.toString(), m_softLineBreaks);
        if (!chatMarkdownFencesClosed(processed))
            continue;
        if (m_settledBlank && trimMarkdownWhiteSpace(processed).isEmpty())
            return;
        // md4c has the last word on whether the segment's blocks end at its
        // blank line: a paragraph after it stands alone unless a block is
        // still open (md4c opens a fence even at four spaces' indent after a
        // paragraph, for one).
        const ChatMarkdownBlocks blocks = parseAfterSettled(processed + u"\n\nx"_s, m_settledBytes);
        if (blocks.empty() || !isLoneParagraph(blocks.back(), u"x"))
            continue;
        // The tail's first blocks are the segment's: count them.
        m_settledBlocks += qsizetype(blocks.size()) - 1;
        m_settledBlocks = std::min(m_settledBlocks, qsizetype(m_blocks.size()));
        // Grows by the segment: a copy of the whole prefix at every settle would cost the text's size each time.
        m_settledRaw.append(segment);
        m_settledBytes += md4cInputBytes(processed);
        m_settledBlank = false;
        return;
    }
}

} // namespace nolk
