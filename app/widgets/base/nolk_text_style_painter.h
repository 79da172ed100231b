#pragma once

#include "app/theme/design_style/nolk_theme_types.h"

#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtGui/QFont>

#include <memory>
#include <vector>

class QPainter;

namespace nolk {

// Lays out and draws plain text in a token text style.
struct NolkTextPainter final {
    // Lines: 0 means unlimited. Elide cuts the last line with an ellipsis.
    static QSizeF measure(const QString &text, const NolkTextStyle &style, qreal maxWidth = -1, int maxLines = 0);
    static void draw(QPainter &painter, const QRectF &rect, const QString &text, const NolkTextStyle &style,
                     const QColor &color, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, int maxLines = 0,
                     bool elide = false);
};

// One text's layouts, kept for the last few widths it was measured or drawn
// at, so that a label is shaped once and not on every measure and paint. The
// layouts are dropped when the text, its style (the colour aside), its font
// or the device pixel ratio changes. Measures and draws as NolkTextPainter.
class NolkTextLayoutCache final {
public:
    NolkTextLayoutCache();
    ~NolkTextLayoutCache();
    NolkTextLayoutCache(const NolkTextLayoutCache &) = delete;
    NolkTextLayoutCache &operator=(const NolkTextLayoutCache &) = delete;

    QSizeF measure(const QString &text, const NolkTextStyle &style, qreal devicePixelRatio, qreal maxWidth,
                   int maxLines);
    void draw(QPainter &painter, const QRectF &rect, const QString &text, const NolkTextStyle &style,
              const QColor &color, Qt::Alignment align, int maxLines, bool elide);
    // How many times a text was laid out since the cache was made.
    int layoutsMade() const { return m_layoutsMade; }

private:
    struct Entry;
    const Entry &entryFor(const QString &text, const NolkTextStyle &style, qreal devicePixelRatio, qreal maxWidth,
                          int maxLines);

    QString m_text;
    NolkTextStyle m_style;
    QFont m_font;
    qreal m_devicePixelRatio = 0;
    // Most recently used first.
    std::vector<std::unique_ptr<Entry>> m_entries;
    int m_layoutsMade = 0;
};

} // namespace nolk
