/*
 * Gives body text its own font size and line height on top of the style from NolkText.
 */
#include "app/widgets/business/chat_reply_text.h"

#include "app/theme/nolk_theme_context.h"

namespace nolk {

ChatReplyText::ChatReplyText(QString text, qreal fontSize, NolkTextTone tone, NolkTextWeight weight,
                             std::optional<qreal> lineHeight, QWidget *parent)
    : NolkText(std::move(text), NolkTextVariant::body, tone, weight, parent)
    , m_fontSize(fontSize)
    , m_lineHeight(lineHeight)
{
}

NolkTextStyle ChatReplyText::baseStyle() const
{
    NolkTextStyle style = NolkText::baseStyle();
    style.fontSize = m_fontSize;
    // style.height is a multiple of the font size: 24 over 16 gives 1.5.
    if (m_lineHeight && m_fontSize > 0)
        style.height = *m_lineHeight / m_fontSize;
    return style;
}

} // namespace nolk
