#pragma once

#include "app/theme/design_style/nolk_colors.h"
#include "runtime/async/result.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// One node of a mind map's outline; its text may hold line breaks.
struct MeetingMindMapNode {
    QString text;
    QList<MeetingMindMapNode> children;
    friend bool operator==(const MeetingMindMapNode &, const MeetingMindMapNode &) = default;
};

struct MeetingMindMapRenderResult {
    QByteArray pngBytes;
    // Logical units; the picture has twice as many pixels each way, fewer
    // only for a map beyond the pixel cap.
    QSizeF size;
    // Pixels per logical unit in the picture.
    qreal scale = 2;
};

// The colours a map is drawn in, taken from the theme on the UI thread.
struct MeetingMindMapColors {
    QColor canvas, connection, rootFill, rootText, branchText, leafText, nodeFill;
    static MeetingMindMapColors from(const NolkColors &colors);
};

// A meeting's mind-map outline (headings and bullets of markdown) drawn left
// to right into a PNG: the root in the first column, each depth a column,
// every node a pill with its text wrapped at 180, curves between parent and
// child. Parsing, layout, painting and encoding run off the UI thread.
class MeetingMindMapRenderer final {
public:
    // The longest side and the pixel count the picture stays within.
    static constexpr int kMaxPixelSide = 16384;
    static constexpr qint64 kMaxPixels = 32LL * 1024 * 1024;

    using Outcome = Result<std::optional<MeetingMindMapRenderResult>, QString>;

    // Nothing for a text without a usable line; the error text when the PNG
    // could not be written. Without colours, the classic light ones.
    [[nodiscard]] static QCoro::Task<Outcome> render(QString markdown, std::optional<NolkColors> colors = std::nullopt);
    // The same on the calling thread.
    static Outcome renderNow(const QString &markdown, const MeetingMindMapColors &colors, const QString &fontFamily);
    static std::optional<MeetingMindMapNode> parse(const QString &markdown);
};

} // namespace nolk
