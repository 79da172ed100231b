/*
 * Shows selectable text by rebuilding the whole document from a stored string and style. Setters
 * and theme events change one input and then run fill(), which resolves the theme, lets
 * fillNolkSelectableDocument() write the document, and refreshes the accessible name and the
 * geometry. When hugging is on, the size hints measure the stored string in the font that the last
 * fill() set, so a new input has to be filled in before its size is asked for.
 */
#include "app/widgets/base/nolk_selectable_text.h"

#include "app/theme/nolk_theme_context.h"

#include <QtCore/QEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

NolkSelectableText::NolkSelectableText(QString text, NolkTextVariant variant, NolkTextTone tone, NolkTextWeight weight,
                                       QWidget *parent)
    : SelectableText(parent)
    , m_text(std::move(text))
    , m_variant(variant)
    , m_tone(tone)
    , m_weight(weight)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    fill();
}

void NolkSelectableText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    fill();
}

void NolkSelectableText::setTone(NolkTextTone tone)
{
    if (tone == m_tone)
        return;
    m_tone = tone;
    fill();
}

void NolkSelectableText::setLineHeight(std::optional<qreal> factor)
{
    // No check for an unchanged value here: each call refills the document. An empty optional goes
    // back to the height of the text role.
    m_lineHeight = factor;
    fill();
}

void NolkSelectableText::setHugsText(bool hugs)
{
    if (hugs == m_hugsText)
        return;
    m_hugsText = hugs;
    updateGeometry();
}

int NolkSelectableText::naturalWidth() const
{
    // The default font is the one fill() gave the document, so the measured width belongs to the
    // text on show.
    const QFontMetricsF metrics(document()->defaultFont());
    qreal widest = 0;
    for (const QStringView line : QStringView(m_text).split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line.toString()));
    // Rounded up with one pixel to spare, so that the longest line does not wrap at its own width:
    // 120.3 gives 122.
    return int(std::ceil(widest)) + 1;
}

QSize NolkSelectableText::sizeHint() const
{
    if (!m_hugsText)
        return SelectableText::sizeHint();
    const int width = naturalWidth();
    return QSize(width, heightForWidth(width));
}

QSize NolkSelectableText::minimumSizeHint() const
{
    if (!m_hugsText)
        return SelectableText::minimumSizeHint();
    // Short wrapping texts keep their width, as a label's do.
    const int width = std::min(naturalWidth(), 160);
    // A text 90 pixels wide asks for at least 90; one of 400 asks for 160 and the height it needs
    // when wrapped there.
    return QSize(width, heightForWidth(width));
}

bool NolkSelectableText::event(QEvent *event)
{
    // Polished before its tree was put in a window, the text took the built-in colours: shown, it takes the window's.
    if (nolkIsThemeEvent(event) || (event->type() == QEvent::Show && NolkThemeScope::of(this) != m_filledTheme))
        fill();
    return SelectableText::event(event);
}

void fillNolkSelectableDocument(SelectableText &piece, const QString &text, const NolkTextStyle &style,
                                const std::optional<QColor> &foreground)
{
    const QFont font = style.font();
    QTextDocument *document = piece.document();
    // The old content goes first, so a refill replaces the text instead of adding to it.
    document->clear();
    document->setDefaultFont(font);
    QTextCursor cursor(document);
    QTextBlockFormat block;
    // The style gives the full line height, the block format takes only the distance added between
    // lines. Factor 1.5 at size 14 is 21; with a font spacing of 17 that adds 4. A height at or
    // below the font's own spacing adds nothing.
    if (style.height && style.fontSize) {
        const qreal extra = *style.height * *style.fontSize - QFontMetricsF(font).lineSpacing();
        if (extra > 0)
            block.setLineHeight(extra, QTextBlockFormat::LineDistanceHeight);
    }
    cursor.setBlockFormat(block);
    QTextCharFormat format;
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    if (foreground)
        format.setForeground(*foreground);
    QString shown = text;
    // insertText() would start a new paragraph at each newline; a line separator breaks the line
    // inside the one paragraph.
    shown.replace(u'\n', QChar::LineSeparator);
    cursor.insertText(shown, format);
}

void NolkSelectableText::fill()
{
    // Remembered for the Show check in event(), which refills only if the widget has come under
    // another theme since.
    m_filledTheme = NolkThemeScope::of(this);
    const NolkColors colors = nolk(this);
    NolkTextStyle style = nolkVariantStyle(nolkType(this), m_variant).withWeight(nolkFontWeightOf(m_weight));
    if (m_lineHeight)
        style.height = m_lineHeight;
    setSelectionColors(colors.backgroundSelection, colors.textPrimary);
    fillNolkSelectableDocument(*this, m_text, style, nolkToneColor(colors, m_tone));
    setAccessibleName(m_text);
    updateGeometry();
    update();
}

} // namespace nolk
