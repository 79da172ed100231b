#pragma once

#include "app/widgets/base/nolk_text.h"
#include "runtime/ui/selection_area.h"

#include <optional>

namespace nolk {

class NolkTheme;
struct NolkTextStyle;

// Fills a piece's document with one paragraph of text in the style's font and
// line height; without a foreground the text takes the palette's colour.
void fillNolkSelectableDocument(SelectableText &piece, const QString &text, const NolkTextStyle &style,
                                const std::optional<QColor> &foreground);

// Text the user can select and copy, in a role, tone and weight of the
// current theme; a selection area above it selects across such pieces.
class NolkSelectableText final : public SelectableText {
    Q_OBJECT
public:
    NolkSelectableText(QString text, NolkTextVariant variant, NolkTextTone tone, NolkTextWeight weight,
                       QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return m_text; }
    // Line height as a factor of the font size, in place of the role's.
    void setLineHeight(std::optional<qreal> factor);
    void setTone(NolkTextTone tone);
    NolkTextTone tone() const { return m_tone; }
    // A short text is only as wide as its longest line (a message bubble
    // hugs its text); a longer one wraps at the width it is given.
    void setHugsText(bool hugs);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;

private:
    void fill();
    int naturalWidth() const;

    QString m_text;
    NolkTextVariant m_variant;
    NolkTextTone m_tone;
    NolkTextWeight m_weight;
    std::optional<qreal> m_lineHeight;
    bool m_hugsText = false;
    // The theme the text was coloured from, none for the built-in colours.
    const NolkTheme *m_filledTheme = nullptr;
};

} // namespace nolk
