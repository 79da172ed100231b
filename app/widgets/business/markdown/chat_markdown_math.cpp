/*
 * Places formulas in a QTextDocument as single object characters and paints them.
 * insertChatMarkdownFormula stores the TeX, the pixel size and the raw source in the character's
 * format, then asks the shared MathFormulaRenderer for a layout. The document's text layout calls
 * ChatMarkdownFormulaObject to measure and draw from those properties, using the source text until
 * a layout is ready. When the renderer reports back, refreshFormulas changes the matching formats,
 * which makes the document measure them again.
 */
#include "app/widgets/business/markdown/chat_markdown_math.h"

#include "app/markdown/chat_markdown_latex.h"
#include "app/services/math/katex_painter.h"
#include "app/services/math/math_formula_renderer.h"
#include "runtime/ui/selection_area.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Qt leaves the ids from UserObject and UserProperty upwards to applications. These must stay
// distinct from other custom ids used in the same documents.
constexpr int kFormulaObjectType = QTextFormat::UserObject + 0x4D;
constexpr int kFormulaTexProperty = QTextFormat::UserProperty + 0x4D01;
constexpr int kFormulaPixelSizeProperty = QTextFormat::UserProperty + 0x4D02;
constexpr int kFormulaRevisionProperty = QTextFormat::UserProperty + 0x4D03;
constexpr qreal kFormulaFallbackAlpha = 0.72;

QString formulaRaw(const QTextFormat &format)
{
    return format.property(SelectableText::kObjectTextProperty).toString();
}

// The source in the text's font: while KaTeX works, and dimmed when it refused.
QSizeF sourceSize(const QTextFormat &format)
{
    const QFontMetricsF metrics(format.toCharFormat().font());
    QString raw = formulaRaw(format);
    // The source is drawn as one line, so line breaks become spaces. drawObject makes the same
    // replacement; if the two differed, the text would not match the measured width.
    raw.replace(u'\n', u' ');
    return QSizeF(metrics.horizontalAdvance(raw), metrics.height());
}

} // namespace

ChatMarkdownFormulaObject::ChatMarkdownFormulaObject(QObject *parent)
    : QObject(parent)
{
}

qreal ChatMarkdownFormulaObject::emOf(const QTextFormat &format)
{
    return format.property(kFormulaPixelSizeProperty).toReal() * kKatexFontScale;
}

// Called by the text layout whenever it measures the object. It only looks the formula up, and
// both a pending and a rejected one take the size of their source.
QSizeF ChatMarkdownFormulaObject::intrinsicSize(QTextDocument *, int, const QTextFormat &format)
{
    const MathFormulaRenderer::Formula formula
        = MathFormulaRenderer::instance().formula(format.property(kFormulaTexProperty).toString());
    if (formula.status != MathFormulaRenderer::Status::ready)
        return sourceSize(format);
    const qreal em = emOf(format);
    // The layout's measures are in em: a width of 2.5 at an em of 20 takes 50 pixels. A formula
    // can have a negative width through negative spacing, so that is held at 0.
    return QSizeF(std::max(0.0, formula.layout->width) * em, formula.layout->height() * em);
}

void ChatMarkdownFormulaObject::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int,
                                           const QTextFormat &format)
{
    const QTextCharFormat chars = format.toCharFormat();
    QColor color = chars.foreground().color();
    const MathFormulaRenderer::Formula formula
        = MathFormulaRenderer::instance().formula(format.property(kFormulaTexProperty).toString());
    if (formula.status == MathFormulaRenderer::Status::ready) {
        const qreal em = emOf(format);
        // The formula is placed by its baseline, which lies the ascent below the top: 0.8 at an em
        // of 20 is 16 pixels down.
        paintKatexFormula(*painter, *formula.layout, QPointF(rect.left(), rect.top() + formula.layout->ascent * em), em,
                          color);
        return;
    }
    // Only a refused formula is dimmed; a pending one keeps the full colour. The factor multiplies
    // the existing alpha, so 0.5 becomes 0.36.
    if (formula.status == MathFormulaRenderer::Status::rejected && color.isValid())
        color.setAlphaF(color.alphaF() * kFormulaFallbackAlpha);
    // The painter is shared with the rest of the document, so its font and pen are put back
    // afterwards.
    painter->save();
    painter->setFont(chars.font());
    painter->setPen(color);
    QString raw = formulaRaw(format);
    raw.replace(u'\n', u' ');
    const QFontMetricsF metrics(chars.font());
    painter->drawText(QPointF(rect.left(), rect.top() + metrics.ascent()), raw);
    painter->restore();
}

namespace {

void ensureFormulaHandler(QTextDocument *document)
{
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    // One handler serves all formulas of a document, so later insertions find it and leave. The
    // document is its parent and deletes it.
    if (layout->handlerForObject(kFormulaObjectType))
        return;
    layout->registerHandler(kFormulaObjectType, new ChatMarkdownFormulaObject(document));
}

// Lays the document's formulas of this source out again now that KaTeX is done.
void refreshFormulas(QTextDocument *document, const QString &tex)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (format.objectType() != kFormulaObjectType || format.property(kFormulaTexProperty).toString() != tex)
                continue;
            // Painting does not read the revision. Raising it makes the new format differ from the
            // old one, so that setCharFormat is a real change and the range is laid out again at
            // the formula's size.
            format.setProperty(kFormulaRevisionProperty, format.intProperty(kFormulaRevisionProperty) + 1);
            QTextCursor cursor(document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
}

} // namespace

void insertChatMarkdownFormula(QTextCursor &cursor, const QString &raw, const QString &content,
                               const QTextCharFormat &format, qreal pixelSize)
{
    const QString trimmed = content.trimmed();
    if (trimmed.isEmpty()) {
        QString text = raw;
        // insertText would start a new paragraph at a "\n"; a line separator breaks the line
        // within the same one.
        text.replace(u'\n', QChar::LineSeparator);
        cursor.insertText(text, format);
        return;
    }
    QTextDocument *document = cursor.document();
    // The handler has to be registered before the object goes in, or the layout has nothing to
    // measure it with.
    ensureFormulaHandler(document);
    const QString tex = normalizeNolkMarkdownLatexContent(trimmed);
    QTextCharFormat object = format;
    object.setObjectType(kFormulaObjectType);
    object.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    object.setProperty(kFormulaTexProperty, tex);
    object.setProperty(kFormulaPixelSizeProperty, pixelSize);
    // The raw source serves two ends: the text the object copies as, and what is drawn while no
    // layout is ready.
    object.setProperty(SelectableText::kObjectTextProperty, raw);
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), object);
    // Asked for after the insertion, so that refreshFormulas can find the object even if the
    // answer comes at once. It matches on the normalized TeX, the same string as stored above.
    MathFormulaRenderer::instance().formula(tex, document, [document, tex] { refreshFormulas(document, tex); });
}

bool chatMarkdownFormulaShowsLayout(const QTextDocument &document, int position)
{
    QTextCursor cursor(const_cast<QTextDocument *>(&document));
    // A cursor's charFormat is that of the character before it, so the object at position 4 is
    // read from 5. The last valid cursor position is characterCount - 1. The const_cast only
    // satisfies QTextCursor; nothing is edited.
    cursor.setPosition(std::clamp(position + 1, 0, document.characterCount() - 1));
    const QTextCharFormat format = cursor.charFormat();
    if (format.objectType() != kFormulaObjectType)
        return false;
    return MathFormulaRenderer::instance().formula(format.property(kFormulaTexProperty).toString()).status
        == MathFormulaRenderer::Status::ready;
}

} // namespace nolk
