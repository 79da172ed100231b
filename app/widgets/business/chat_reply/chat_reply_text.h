#pragma once

#include "app/widgets/base/nolk_text.h"

namespace nolk {

class NolkSpinner;

// A reply's spinner: the accent colour at `alpha`, taken again whenever the
// theme changes.
NolkSpinner *chatAccentSpinner(qreal size, qreal alpha = 1, QWidget *parent = nullptr);

// A reply's small texts at a pixel size of their own: plain text in a tone of
// the theme, with a line height in pixels when given.
class ChatReplyText final : public NolkText {
    Q_OBJECT
public:
    ChatReplyText(QString text, qreal fontSize, NolkTextTone tone, NolkTextWeight weight = NolkTextWeight::regular,
                  std::optional<qreal> lineHeight = std::nullopt, QWidget *parent = nullptr);

protected:
    NolkTextStyle baseStyle() const override;

private:
    qreal m_fontSize;
    std::optional<qreal> m_lineHeight;
};

} // namespace nolk
