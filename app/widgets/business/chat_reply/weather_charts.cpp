/*
 * Paints the rain chart, the air-quality gauge, the wind dial and the forecast temperature bar.
 * For the first three, free functions turn a size and plain values into points, arcs and ticks,
 * and the paint handlers ask for them again at each paint, so a resize leaves nothing stale. The
 * bar works the other way: its constructor reduces the day to fractions once, and painting
 * multiplies them by the current width. Colours are fixed here, while spacings, line heights and
 * radii come from the theme. The wind dial also depends on stacking: the ring is its own painting,
 * and the force is a child widget kept above the indicator.
 */
#include "app/widgets/business/chat_reply/weather_charts.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/design_style/nolk_font_fallbacks.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_text_style_painter.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Margins round the plot: percent labels stand in the 34 on the left, hour labels in the 18 below.
// In a canvas 100 high the plot runs from y 6 to y 82, so it is 76 high.
constexpr qreal kRainPlotLeft = 34;
constexpr qreal kRainPlotTop = 6;
constexpr qreal kRainPlotBottomInset = 18;
constexpr qreal kRainHourBox = 44;
// Lifts a percent label so that it sits beside its line. It equals the top margin, so the 100 %
// label starts exactly at y 0; a larger value would push it out of the canvas.
constexpr qreal kRainLabelRaise = 6;
constexpr qreal kRainDotRadius = 5;
constexpr qreal kChartTextSize = 10;
// The colours are written alpha first, and fromRgba keeps that alpha where the plain QColor
// constructor would drop it: 0x1A is about 10 %, 0x33 is 20 %.
const QColor kRainLine = QColor::fromRgba(0xFF13AEF1);
const QColor kRainArea = QColor::fromRgba(0x1A13AEF1);
const QColor kRingTick = QColor::fromRgba(0x33FFFFFF);
const QColor kBarTrack = QColor::fromRgba(0x0D2B2D28);
const QColor kBarSegment = QColor::fromRgba(0xFFF5AA65);
constexpr qreal kDialSide = 180;
// Tied to the 2.5-degree step in weatherAqiScale: 120 steps of 2.5 make the 300-degree ring, so
// the two must change together.
constexpr int kScaleArcs = 120;

QColor white(qreal opacity)
{
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

NolkTextStyle chartTextStyle()
{
    return weatherTextStyle(kChartTextSize, 1.6, 1, 400);
}

} // namespace

// An opacity of 1 or more gives plain white and never reaches setAlphaF, whose range ends at 1.
NolkTextStyle weatherTextStyle(qreal fontSize, qreal height, qreal opacity, int weight)
{
    NolkTextStyle style;
    style.fontSize = fontSize;
    style.height = height;
    style.fontWeight = weight;
    style.fontFamily = u"Inter"_s;
    style.fontFamilyFallback = NolkFontFallbacks::ui();
    style.color = opacity < 1 ? white(opacity) : QColor(Qt::white);
    return style;
}

// Fills the result in stages: a canvas that is too small leaves it empty, no values leave the grid
// alone, and otherwise everything is set. Hours and values are matched by index and may differ in
// length.
WeatherRainChartGeometry weatherRainChartGeometry(const QSizeF &canvas, const QList<QString> &hours,
                                                  const QList<double> &values, const QList<QString> &highlights,
                                                  qreal labelGap, qreal hourGap, qreal labelHeight)
{
    WeatherRainChartGeometry g;
    const qreal left = kRainPlotLeft;
    const qreal top = kRainPlotTop;
    const qreal right = canvas.width();
    const qreal bottom = canvas.height() - kRainPlotBottomInset;
    // The canvas must be wider than 34 and higher than 24, or the plot would have no area.
    if (right - left <= 0 || canvas.height() - (kRainPlotTop + kRainPlotBottomInset) <= 0)
        return g;
    g.drawable = true;
    g.plot = QRectF(QPointF(left, top), QPointF(right, bottom));
    // Percent grows upwards while y grows downwards, hence the subtraction: in a canvas 100 high,
    // 50 % lies at 82 - 76 * 0.5 = 44.
    for (const int value : {0, 50, 100}) {
        const qreal y = bottom - (bottom - top) * value / 100.0;
        g.gridLines.append(y);
        // The maximum keeps the box from getting a negative width when the gap is wider than the
        // left margin.
        g.gridLabels.append({QRectF(0, y - kRainLabelRaise, std::max<qreal>(0, left - labelGap), labelHeight),
                             QString::number(value) + u'%', false});
    }
    // The grid is already in the result, so a chart without values still shows its scale. Below
    // here the first and last points are read, which needs at least one.
    const qsizetype n = values.size();
    if (n == 0)
        return g;
    for (qsizetype i = 0; i < n; ++i) {
        // One value stands in the middle, which also avoids dividing by n - 1 = 0. Four values in
        // a canvas 334 wide lie at x 34, 134, 234 and 334.
        const qreal x = n == 1 ? left + (right - left) / 2 : left + i * (right - left) / qreal(n - 1);
        // A value outside 0 to 100 is drawn on the edge of the plot: 120 counts as 100.
        const qreal v = std::clamp(values.at(i), 0.0, 100.0);
        g.points.append(QPointF(x, bottom - (v / 100) * (bottom - top)));
    }
    // Through the midpoints, bending towards the samples.
    g.line.moveTo(g.points.first());
    // Each step bends towards sample i - 1 and ends halfway to sample i. The first control is the
    // starting point itself, so that piece is straight. Neighbouring pieces share their direction
    // at the midpoint, which keeps the line smooth, but it passes near the inner samples and not
    // through them.
    for (qsizetype i = 1; i < n; ++i) {
        const QPointF control = g.points.at(i - 1);
        g.line.quadTo(control, (control + g.points.at(i)) / 2);
    }
    // The loop stops at the last midpoint, so the final half is added here. With one value the
    // line has no length and only a highlight's dot can show.
    if (n > 1)
        g.line.lineTo(g.points.last());
    // Copying the line gives the fill the same upper edge; the path then drops to the bottom, runs
    // back under the first point and closes.
    g.area = g.line;
    g.area.lineTo(g.points.last().x(), bottom);
    g.area.lineTo(g.points.first().x(), bottom);
    g.area.closeSubpath();
    for (const QString &highlight : highlights) {
        // Highlights are matched by their exact text. One that is no hour, or whose hour has no
        // value, has no point to mark and is passed over.
        const qsizetype j = hours.indexOf(highlight);
        if (j >= 0 && j < n)
            g.dots.append(g.points.at(j));
    }
    // Takes the shorter list, since a label needs both a text and a point to stand under.
    const qsizetype labels = std::min(hours.size(), n);
    for (qsizetype i = 0; i < labels; ++i) {
        const qreal x = g.points.at(i).x();
        g.hourLabels.append({QRectF(x - kRainHourBox / 2, bottom + hourGap, kRainHourBox, labelHeight), hours.at(i),
                             highlights.contains(hours.at(i))});
    }
    return g;
}

// Finds the pair of stops around t and mixes their colours channel by channel. For t = 0.75 the
// pair is 2/3 and 1, so f is 0.25: a quarter of the way from the fifth colour to the sixth.
QColor weatherAqiBandColor(double t)
{
    static const std::array<double, 6> stops {0, 1.0 / 6, 1.0 / 3, 1.0 / 2, 2.0 / 3, 1};
    static const std::array<QRgb, 6> colors {0xFF6DD400, 0xFFF7B500, 0xFFF78200, 0xFFE54545, 0xFF9747FF, 0xFF7E0023};
    for (size_t k = 0; k + 1 < stops.size(); ++k) {
        // Both ends belong to a pair. A t exactly on an inner stop is taken by the earlier pair
        // with f = 1, which gives the same colour as the later pair with f = 0.
        if (t < stops[k] || t > stops[k + 1])
            continue;
        const double f = (t - stops[k]) / (stops[k + 1] - stops[k]);
        const QColor a = QColor::fromRgba(colors[k]);
        const QColor b = QColor::fromRgba(colors[k + 1]);
        const auto mix = [f](int x, int y) { return int(std::lround(x + (y - x) * f)); };
        return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                      mix(a.alpha(), b.alpha()));
    }
    // Reached when no pair holds t, such as a t above 1.
    return QColor::fromRgba(colors.back());
}

WeatherAqiScale weatherAqiScale(const QSizeF &square)
{
    WeatherAqiScale scale;
    const qreal side = std::min(square.width(), square.height());
    scale.centre = QPointF(square.width() / 2, square.height() / 2);
    // The stroke is centred on the radius, so half of it is taken off to keep the ring inside: a
    // side of 180 gives a stroke of 9 and a radius of 85.5, with the outer edge at 90.
    scale.strokeWidth = 0.1 * side / 2;
    scale.radius = side / 2 - scale.strokeWidth / 2;
    // Angles run clockwise from three o'clock, so the ring starts at the lower left (-240) and
    // leaves its gap at the bottom. The last arc starts at 57.5. Each sweep of 2.9 overlaps the
    // 2.5 step by 0.4, which hides the seams antialiasing would leave.
    for (int i = 0; i < kScaleArcs; ++i)
        scale.arcs.append({i * 2.5 - 240, 2.9, weatherAqiBandColor(double(i) / kScaleArcs)});
    return scale;
}

qreal weatherAqiPointerRotation(double value)
{
    // Index 75 gives a quarter, so -75 degrees; 300 and above stop at 150, the end of the ring.
    // Zero gives -150, the ring's start.
    const double fraction = std::min(value / 300, 1.0);
    return fraction * 300 - 150;
}

QPolygonF weatherAqiPointer(const QSizeF &square)
{
    // The tip touches the top edge in the middle: a square 180 wide gives left = 83 and the tip at
    // x 90. The pointer must be centred, because painting turns it about the square's centre.
    const qreal left = (square.width() - 14) / 2;
    return QPolygonF({QPointF(left + 7, 0), QPointF(left + 14, 12), QPointF(left, 12)});
}

QList<WeatherWindTick> weatherWindTicks(const QSizeF &square)
{
    QList<WeatherWindTick> ticks;
    // Lengths are given for a square of 200 and scaled: at 180, k is 0.9 and the ticks end 76.5
    // from the centre. The line widths are not scaled.
    const qreal k = std::min(square.width(), square.height()) / 200;
    const QPointF centre(square.width() / 2, square.height() / 2);
    for (int i = 0; i < 120; ++i) {
        // Every thirtieth tick is 90 degrees from the last, so the long ones mark the four compass
        // points.
        const bool major = i % 30 == 0;
        const qreal length = major ? 16 : 8;
        // The -90 moves the start from three o'clock to the top. As y grows downwards, rising
        // angles run clockwise: tick 30 points right.
        const qreal radians = (i / 120.0 * 360 - 90) * M_PI / 180;
        const QPointF direction(std::cos(radians), std::sin(radians));
        ticks.append({QLineF(centre + direction * 85 * k, centre + direction * (85 - length) * k), major ? 1.5 : 1.0});
    }
    return ticks;
}

// On a range of 10 to 30, a day from 15 to 25 gives start 0.25 and width 0.5. A temperature that
// does not parse, or no range, gives width 0, which paints as the bare track.
WeatherBarSegment weatherTemperatureBarSegment(const WeatherForecastItem &item,
                                               const std::optional<std::pair<double, double>> &range)
{
    const std::optional<double> low = parseTemperature(item.lowTemp);
    const std::optional<double> high = parseTemperature(item.highTemp);
    if (!low || !high || !range)
        return {};
    const double span = range->second - range->first;
    // A range without extent cannot be divided by, so the day fills the whole bar. This comes
    // after the test for missing temperatures, which must not look like a full bar.
    if (span <= 0)
        return {0, 1};
    return {(*low - range->first) / span, (*high - *low) / span};
}

// ---------------------------------------------------------------------------

WeatherRainChart::WeatherRainChart(const WeatherRainData &data, QWidget *parent)
    : QWidget(parent)
    , m_hours(data.chartHours)
    , m_values(data.chartValues)
    , m_highlights(data.chartHighlights)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(100);
}

// Reads the size and the theme's gaps at the time of the call, so painting and outside callers get
// the same geometry for the same state.
WeatherRainChartGeometry WeatherRainChart::geometryNow() const
{
    const NolkSpaceMetrics space = nolkSpace(this);
    return weatherRainChartGeometry(size(), m_hours, m_values, m_highlights, space.stackRelated(), space.inlineTight(),
                                    chartTextStyle().lineHeight());
}

QSize WeatherRainChart::sizeHint() const
{
    return QSize(320, 100);
}

// The order is the layering: grid, fill, line and dots, each over the one before.
void WeatherRainChart::paintEvent(QPaintEvent *)
{
    const WeatherRainChartGeometry g = geometryNow();
    if (!g.drawable)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolkTextStyle text = chartTextStyle();
    painter.setPen(QPen(white(0.24), 1));
    for (const qreal y : g.gridLines)
        painter.drawLine(QPointF(g.plot.left(), y), QPointF(g.plot.right(), y));
    for (const WeatherRainChartText &label : g.gridLabels)
        NolkTextPainter::draw(painter, label.box, label.text, text, white(0.6), Qt::AlignRight | Qt::AlignTop, 1);
    if (g.points.isEmpty())
        return;
    painter.fillPath(g.area, kRainArea);
    QPen line(kRainLine, 2);
    line.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(g.line, line);
    // Dots are filled only: with a pen set, an outline would make them larger than their radius.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    for (const QPointF &dot : g.dots)
        painter.drawEllipse(dot, kRainDotRadius, kRainDotRadius);
    for (const WeatherRainChartText &label : g.hourLabels) {
        NolkTextPainter::draw(painter, label.box, label.text, text, label.highlighted ? QColor(Qt::white) : white(0.6),
                              Qt::AlignHCenter | Qt::AlignTop, 1);
    }
}

WeatherAirQualityGauge::WeatherAirQualityGauge(const WeatherAirQualityData &data, QWidget *parent)
    : QWidget(parent)
    , m_data(data)
    , m_value(data.aqiValue())
{
    // The square is fixed, so the scale and the texts share one centre.
    setFixedSize(int(kDialSide), int(kDialSide));
}

QSize WeatherAirQualityGauge::sizeHint() const
{
    return QSize(int(kDialSide), int(kDialSide));
}

void WeatherAirQualityGauge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF square = size();
    if (m_value) {
        const WeatherAqiScale scale = weatherAqiScale(square);
        const QRectF ring(scale.centre.x() - scale.radius, scale.centre.y() - scale.radius, 2 * scale.radius,
                          2 * scale.radius);
        // Start -240 becomes 3840 sixteenths and the sweep 2.9 becomes -46, negative for
        // clockwise. A step is 40 sixteenths, so the overlap survives the rounding.
        for (const WeatherAqiArc &arc : scale.arcs) {
            QPen pen(arc.color, scale.strokeWidth);
            // Another cap would lengthen each arc by half the stroke and smear its colour over the
            // neighbouring ones.
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            // Qt counts sixteenths of a degree anticlockwise.
            painter.drawArc(ring, int(std::lround(-arc.startDegrees * 16)), int(std::lround(-arc.sweepDegrees * 16)));
        }
        painter.save();
        // Moving the origin to the centre and back makes the rotation turn about the centre and
        // not the top left corner. The save and restore around it keep the texts below upright.
        painter.translate(scale.centre);
        painter.rotate(weatherAqiPointerRotation(*m_value));
        painter.translate(-scale.centre);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawPolygon(weatherAqiPointer(square));
        painter.restore();
    }
    const NolkTypeScale type = nolkType(this);
    const NolkTextStyle index = weatherTextStyle(60, type.rhythmTight, 1, 600);
    const NolkTextStyle category = weatherTextStyle(20, type.rhythmHeading, 1, 600);
    // An empty text counts as no height, so it is neither drawn nor given room, and the other one
    // is centred alone.
    const qreal indexHeight = m_data.airQuality.isEmpty() ? 0 : index.lineHeight();
    const qreal categoryHeight = m_data.airQualityText.isEmpty() ? 0 : category.lineHeight();
    // Centres the two lines as one block, then lowers it by the theme's gap.
    qreal y = (height() - indexHeight - categoryHeight) / 2 + nolkSpace(this).stackRelated();
    if (indexHeight > 0) {
        NolkTextPainter::draw(painter, QRectF(0, y, width(), indexHeight), m_data.airQuality, index, Qt::white,
                              Qt::AlignCenter, 1);
        y += indexHeight;
    }
    if (categoryHeight > 0) {
        NolkTextPainter::draw(painter, QRectF(0, y, width(), categoryHeight), m_data.airQualityText, category,
                              Qt::white, Qt::AlignCenter, 1);
    }
}

namespace {

// The dial's force: the number large and its caption under it.
class WindDialCentre final : public QWidget {
public:
    WindDialCentre(QString level, QWidget *dial)
        : QWidget(dial)
        , m_level(std::move(level))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The size is taken from the dial once, so the dial must have its final size before this
        // is built.
        setGeometry(dial->rect());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const NolkTypeScale type = nolkType(this);
        const NolkTextStyle number = weatherTextStyle(60, type.rhythmTight, 1, 600);
        const NolkTextStyle caption = weatherTextStyle(type.bodyLarge.fontSize.value_or(16), 1.6, 1, 400);
        const qreal numberHeight = number.lineHeight();
        const qreal captionHeight = caption.lineHeight();
        // Number and caption are centred together as one block.
        const qreal y = (height() - numberHeight - captionHeight) / 2;
        NolkTextPainter::draw(painter, QRectF(0, y, width(), numberHeight), m_level, number, Qt::white, Qt::AlignCenter,
                              1);
        NolkTextPainter::draw(painter, QRectF(0, y + numberHeight, width(), captionHeight),
                              S::of(this).chatWeatherWindLevelValue(m_level), caption, Qt::white, Qt::AlignCenter, 1);
    }

private:
    QString m_level;
};

} // namespace

WeatherWindDial::WeatherWindDial(const WeatherWindData &data, QWidget *parent)
    : QWidget(parent)
    , m_data(data)
    , m_angle(data.windAngle())
{
    // Comes before the centre is created, which copies this size.
    setFixedSize(int(kDialSide), int(kDialSide));
    m_centre = new WindDialCentre(levelNumber(), this);
}

void WeatherWindDial::setIndicator(QWidget *indicator)
{
    // The dial becomes the owner. The order matters: stackUnder works among siblings only, and
    // setParent hides a widget, so it must be shown again at the end. The indicator needs its
    // final size beforehand for the centring, and its rotation is left to the caller.
    indicator->setParent(this);
    indicator->move((width() - indicator->width()) / 2, (height() - indicator->height()) / 2);
    indicator->stackUnder(m_centre);
    indicator->show();
}

QString WeatherWindDial::levelNumber() const
{
    // Works on a copy, as remove changes the string in place. A range keeps its form: "3-4级" gives
    // "3-4".
    return QString(m_data.windLevel).remove(u"级"_s).trimmed();
}

QSize WeatherWindDial::sizeHint() const
{
    return QSize(int(kDialSide), int(kDialSide));
}

void WeatherWindDial::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const WeatherWindTick &tick : weatherWindTicks(size())) {
        painter.setPen(QPen(kRingTick, tick.width));
        painter.drawLine(tick.line);
    }
    const S texts = S::of(this);
    const NolkTypeScale type = nolkType(this);
    const NolkTextStyle letter
        = weatherTextStyle(type.supportingCaption.fontSize.value_or(12), type.rhythmHeading, 1, 400);
    const qreal inset = nolkSpace(this).insetControl();
    // All four letters share this box, and the alignment alone sends each to its side.
    const QRectF inner = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    NolkTextPainter::draw(painter, inner, texts.chatWeatherCompassNorth(), letter, Qt::white,
                          Qt::AlignHCenter | Qt::AlignTop, 1);
    NolkTextPainter::draw(painter, inner, texts.chatWeatherCompassSouth(), letter, Qt::white,
                          Qt::AlignHCenter | Qt::AlignBottom, 1);
    // East and west are the map's sides: they stay put under right to left.
    NolkTextPainter::draw(painter, inner, texts.chatWeatherCompassEast(), letter, Qt::white,
                          Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter, 1);
    NolkTextPainter::draw(painter, inner, texts.chatWeatherCompassWest(), letter, Qt::white,
                          Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter, 1);
}

// Only the fractions are kept; the item and the range are not needed after construction.
WeatherTemperatureBar::WeatherTemperatureBar(const WeatherForecastItem &item,
                                             const std::optional<std::pair<double, double>> &range, QWidget *parent)
    : QWidget(parent)
    , m_segment(weatherTemperatureBarSegment(item, range))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(4);
}

QSize WeatherTemperatureBar::sizeHint() const
{
    return QSize(80, 4);
}

void WeatherTemperatureBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal radius = nolkShape(this).detail() / 2;
    painter.setBrush(kBarTrack);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    // A high below the low would be a negative width: nothing to draw.
    if (m_segment.width <= 0)
        return;
    painter.setBrush(kBarSegment);
    // A segment of 0.25 and 0.5 on a bar 80 wide starts at x 20 and is 40 wide.
    painter.drawRoundedRect(QRectF(m_segment.start * width(), 0, m_segment.width * width(), height()), radius, radius);
}

} // namespace nolk
