/*
 * Supplies two small building blocks for a reply: a spinner that keeps the theme's accent colour,
 * and a text whose font size is set in pixels by its creator. The spinner is tinted by a helper
 * object that watches its events; the text overrides the style its base class would use.
 */
#include "app/widgets/business/chat_reply/chat_reply_text.h"

#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"

namespace nolk {
namespace {

// Sets the spinner's colour from its theme, and again on each theme change.
class ChatAccentSpinnerTint final : public QObject {
public:
    ChatAccentSpinnerTint(NolkSpinner *spinner, qreal alpha)
        : QObject(spinner)
        , m_alpha(alpha)
    {
        // Being the spinner's child, the filter lives exactly as long as it is needed. The first
        // tint is applied directly, without waiting for a theme event.
        spinner->installEventFilter(this);
        apply(spinner);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (nolkIsThemeEvent(event))
            apply(static_cast<NolkSpinner *>(watched));
        return false;
    }

private:
    void apply(NolkSpinner *spinner) const
    {
        QColor color = nolk(spinner).actionAccent;
        color.setAlphaF(float(color.alphaF() * m_alpha));
        spinner->setColor(color);
    }
    qreal m_alpha;
};

} // namespace

NolkSpinner *chatAccentSpinner(qreal size, qreal alpha, QWidget *parent)
{
    auto *spinner = new NolkSpinner(parent);
    spinner->setSpinnerSize(size);
    new ChatAccentSpinnerTint(spinner, alpha);
    return spinner;
}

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
    // The style takes the height as a multiple of the font size: 18 pixels at size 12 becomes 1.5.
    // The size check avoids dividing by zero.
    if (m_lineHeight && m_fontSize > 0)
        style.height = *m_lineHeight / m_fontSize;
    return style;
}

} // namespace nolk
