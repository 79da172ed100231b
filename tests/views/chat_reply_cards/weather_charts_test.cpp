/*
 * Checks the weather cards' charts on two levels: first the geometry functions, which turn a
 * canvas size and values into points, paths, arcs, ticks and segments, then the widgets that show
 * such charts. The geometry tests need no widget and compare with numbers worked out for fixed
 * canvas sizes. The widget tests share a fixture that renders onto a transparent image, so that
 * the colour or alpha of a chosen pixel tells what was painted there.
 */
#include "app/widgets/business/chat_reply/weather_charts.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Fixed text metrics instead of ones read from a font, so the expected boxes do not depend on the
// installed fonts.
constexpr qreal kLabelGap = 8;
constexpr qreal kHourGap = 4;
constexpr qreal kLine = 16;

// Takes the values ahead of the hours, unlike the function it calls, so that tests about points
// alone can leave the labels out.
WeatherRainChartGeometry chart(QSizeF canvas, const QList<double> &values, const QList<QString> &hours = {},
                               const QList<QString> &highlights = {})
{
    return weatherRainChartGeometry(canvas, hours, values, highlights, kLabelGap, kHourGap, kLine);
}

// The distance of `p` from the line through a and b.
qreal offLine(QPointF p, QPointF a, QPointF b)
{
    // The cross product gives the area of the parallelogram over a-b and a-p; divided by the
    // length of a-b it leaves the height, which is the distance. The two points must differ, or
    // this divides zero by zero.
    const QPointF d = b - a;
    return std::abs(d.x() * (p.y() - a.y()) - d.y() * (p.x() - a.x())) / std::hypot(d.x(), d.y());
}

TEST(WeatherRainChartGeometryTest, TheGridThePointsAndTheirLabels)
{
    // The plot starts at x 34 and keeps 6 above and 18 below, as the next grid shows. A canvas 30
    // wide ends before the plot begins, and one 24 high is used up by the margins.
    EXPECT_FALSE(chart({30, 100}, {10, 20}).drawable) << "no plot width: nothing at all";
    EXPECT_FALSE(chart({300, 24}, {10, 20}).drawable) << "no plot height";

    const WeatherRainChartGeometry grid = chart({334, 100}, {});
    ASSERT_TRUE(grid.drawable);
    // The plot is 300 wide and 76 high, so the middle line stands at 82 - 38 = 44. Lines and
    // labels run from 0% upwards, which means falling y.
    EXPECT_EQ(grid.plot, QRectF(QPointF(34, 6), QPointF(334, 82)));
    EXPECT_EQ(grid.gridLines, (QList<qreal> {82, 44, 6}));
    ASSERT_EQ(grid.gridLabels.size(), 3);
    EXPECT_EQ(grid.gridLabels[0].text, u"0%"_s);
    EXPECT_EQ(grid.gridLabels[2].text, u"100%"_s);
    EXPECT_EQ(grid.gridLabels[1].box, QRectF(0, 38, 34 - kLabelGap, kLine)) << "its top 6 above the line";
    EXPECT_TRUE(grid.points.isEmpty()) << "no values: only the grid";

    // Out-of-range values stand at the edges; the points spread by position.
    const WeatherRainChartGeometry clamped = chart({334, 100}, {-10, 150, 50});
    ASSERT_EQ(clamped.points.size(), 3);
    // -10 counts as 0 and 150 as 100. Three points cut the width of 300 into two steps of 150,
    // hence x 34, 184 and 334.
    EXPECT_EQ(clamped.points[0], QPointF(34, 82));
    EXPECT_EQ(clamped.points[1], QPointF(184, 6));
    EXPECT_EQ(clamped.points[2], QPointF(334, 44));

    const WeatherRainChartGeometry single = chart({334, 100}, {40});
    ASSERT_EQ(single.points.size(), 1);
    EXPECT_DOUBLE_EQ(single.points[0].x(), 184) << "a single value at the middle of the plot";
    EXPECT_EQ(single.line.elementCount(), 1) << "a move alone, which shows nothing";
}

TEST(WeatherRainChartGeometryTest, TheLinePassesThroughTheMidpointsAndTheAreaCloses)
{
    const WeatherRainChartGeometry two = chart({334, 100}, {0, 100});
    ASSERT_EQ(two.points.size(), 2);
    const QPointF a = two.points[0];
    const QPointF b = two.points[1];
    // Two values: a straight run to the midpoint and on to the last point.
    for (const qreal t : {0.1, 0.3, 0.5, 0.7, 0.9})
        EXPECT_LT(offLine(two.line.pointAtPercent(t), a, b), 1e-6) << t;
    // The midpoint rule stops at the ends: the path has to reach the last sample itself.
    EXPECT_EQ(two.line.currentPosition(), b);

    const WeatherRainChartGeometry three = chart({334, 100}, {0, 100, 0});
    // The samples lie at (34, 82), (184, 6) and (334, 82), which puts the midpoints at (109, 44)
    // and (259, 44).
    const QPointF mid01 = (three.points[0] + three.points[1]) / 2;
    const QPointF mid12 = (three.points[1] + three.points[2]) / 2;
    bool passesFirst = false;
    bool passesSecond = false;
    for (int i = 0; i < three.line.elementCount(); ++i) {
        // A painter path lists the control points of its curves as elements too, so a match is
        // looked for anywhere instead of at fixed indexes.
        const QPointF p = three.line.elementAt(i);
        passesFirst = passesFirst || p == mid01;
        passesSecond = passesSecond || p == mid12;
    }
    EXPECT_TRUE(passesFirst && passesSecond) << "segments end at the midpoints";
    EXPECT_LT(three.line.boundingRect().top(), mid01.y()) << "and bend towards the sample between them";
    const QRectF area = three.area.boundingRect();
    EXPECT_DOUBLE_EQ(area.bottom(), 82) << "down to the plot's bottom";
    EXPECT_DOUBLE_EQ(area.left(), 34);
    EXPECT_DOUBLE_EQ(area.right(), 334);
}

TEST(WeatherRainChartGeometryTest, HighlightedHoursGetADotAndFullWhite)
{
    const QList<QString> hours {u"08"_s, u"09"_s, u"10"_s, u"11"_s};
    // "09" is at index 1 and has a value; "23" is not among the hours; "11" is at index 3, but the
    // values end at index 2.
    const WeatherRainChartGeometry g = chart({334, 100}, {10, 20, 30}, hours, {u"09"_s, u"23"_s, u"11"_s});
    ASSERT_EQ(g.dots.size(), 1) << "a missing label and one past the values give no dot";
    EXPECT_EQ(g.dots[0], g.points[1]);
    ASSERT_EQ(g.hourLabels.size(), 3) << "only below both counts";
    EXPECT_FALSE(g.hourLabels[0].highlighted);
    EXPECT_TRUE(g.hourLabels[1].highlighted);
    // The box is 44 wide and centred on its point: x 184 gives 162 to 206.
    EXPECT_EQ(g.hourLabels[1].box, QRectF(g.points[1].x() - 22, 82 + kHourGap, 44, kLine));
}

TEST(WeatherAirQualityGeometryTest, TheScaleItsColoursAndThePointer)
{
    const WeatherAqiScale scale = weatherAqiScale({180, 180});
    EXPECT_DOUBLE_EQ(scale.strokeWidth, 9);
    // Half the size less half the stroke: 90 - 4.5 = 85.5.
    EXPECT_DOUBLE_EQ(scale.radius, 85.5) << "the ring touches the edge";
    ASSERT_EQ(scale.arcs.size(), 120);
    EXPECT_DOUBLE_EQ(scale.arcs.first().startDegrees, -240);
    // 120 arcs start 2.5 degrees apart: -240 + 119 * 2.5 = 57.5. A sweep of 2.9 therefore reaches
    // 0.4 into the next arc, which leaves no gap between neighbours.
    EXPECT_DOUBLE_EQ(scale.arcs.last().startDegrees, 57.5);
    EXPECT_DOUBLE_EQ(scale.arcs.first().sweepDegrees, 2.9) << "each overlaps the next";

    // The position runs from 0 to 1, and 1.5 gets the colour of 1.
    const struct {
        double t;
        QRgb color;
    } colours[] = {
        {0, 0xFF6DD400}, {1.0 / 6, 0xFFF7B500}, {0.5, 0xFFE54545}, {1, 0xFF7E0023}, {1.5, 0xFF7E0023},
    };
    for (const auto &c : colours)
        EXPECT_EQ(weatherAqiBandColor(c.t).rgba(), c.color) << c.t;
    // 1/12 is halfway between the stops at 0 and 1/6, so each channel is the mean of its two ends;
    // red is (109 + 247) / 2 = 178.
    const QColor between = weatherAqiBandColor(1.0 / 12);
    EXPECT_EQ(between.red(), (0x6D + 0xF7 + 1) / 2) << "a blend channel by channel";

    // The rotation is the index less 150, with 150 at the top. It stays at 150 from an index of
    // 300 on, while -20 still turns further back, to -170.
    const struct {
        double index;
        qreal rotation;
    } pointers[] = {{0, -150}, {75, -75}, {150, 0}, {300, 150}, {500, 150}, {-20, -170}};
    for (const auto &p : pointers)
        EXPECT_DOUBLE_EQ(weatherAqiPointerRotation(p.index), p.rotation) << p.index;
    const QPolygonF pointer = weatherAqiPointer({180, 180});
    // Before its rotation the pointer sits at the top centre: 83 + 14 / 2 = 90, half of 180.
    EXPECT_EQ(pointer.boundingRect(), QRectF(83, 0, 14, 12));
}

TEST(WeatherWindGeometryTest, TheTickRingStartsAtTheTop)
{
    const QList<WeatherWindTick> ticks = weatherWindTicks({200, 200});
    ASSERT_EQ(ticks.size(), 120);
    EXPECT_NEAR(ticks[0].line.p1().x(), 100, 1e-9);
    // The outer end is 85 from the centre at (100, 100), and the tick runs inwards from there.
    EXPECT_NEAR(ticks[0].line.p1().y(), 15, 1e-9);
    EXPECT_NEAR(ticks[0].line.p2().y(), 31, 1e-9) << "a long tick of 16";
    EXPECT_DOUBLE_EQ(ticks[0].width, 1.5);
    EXPECT_NEAR(ticks[1].line.length(), 8, 1e-9);
    EXPECT_DOUBLE_EQ(ticks[1].width, 1);
    // 30 of 120 ticks are a quarter turn, so the ring runs clockwise from the top.
    EXPECT_NEAR(ticks[30].line.p1().x(), 185, 1e-9) << "the second long tick on the right";
    EXPECT_DOUBLE_EQ(ticks[30].width, 1.5);
}

TEST(WeatherTemperatureBarTest, SegmentsShareTheCardsRange)
{
    const auto item = [](QString low, QString high) {
        WeatherForecastItem i;
        i.lowTemp = std::move(low);
        i.highTemp = std::move(high);
        return i;
    };
    WeatherMultiDayData card;
    card.forecast = {item(u"-2°"_s, u"10°"_s), item(u"18°"_s, u"26°"_s)};
    const std::optional<std::pair<double, double>> range = card.temperatureRange();
    ASSERT_TRUE(range);
    const WeatherBarSegment day = weatherTemperatureBarSegment(card.forecast[1], range);
    // The card spans -2 to 26, which is 28 degrees. A day from 18 to 26 starts 20 degrees in and
    // is 8 wide, and 20/28 + 8/28 = 1.
    EXPECT_DOUBLE_EQ(day.start, 20.0 / 28);
    EXPECT_DOUBLE_EQ(day.start + day.width, 1) << "to the right end";
    EXPECT_EQ(weatherTemperatureBarSegment(item(u"多云"_s, u"26"_s), range), WeatherBarSegment {}) << "no digits";
    EXPECT_EQ(weatherTemperatureBarSegment(card.forecast[0], std::nullopt), WeatherBarSegment {});
    // A range without extent would divide by zero, so it has a result of its own.
    EXPECT_EQ(weatherTemperatureBarSegment(item(u"20"_s, u"20"_s), std::pair(20.0, 20.0)), (WeatherBarSegment {0, 1}))
        << "all alike: full segments";
}

class WeatherChartViewTest : public DesignViewTest {
protected:
    // Renders at the widget's current size, so the size has to be final before the call.
    static QImage paint(QWidget *widget)
    {
        QImage image(widget->size(), QImage::Format_ARGB32);
        // A new QImage holds uninitialised pixels; without the fill the alpha checks would read
        // noise.
        image.fill(Qt::transparent);
        // Without the window background: only what the widget paints.
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
};

TEST_F(WeatherChartViewTest, TheGaugeDrawsItsScaleOnlyForANumericIndex)
{
    WeatherAirQualityData numeric;
    numeric.airQuality = u"75"_s;
    numeric.airQualityText = u"良"_s;
    auto *gauge = add(new WeatherAirQualityGauge(numeric));
    EXPECT_EQ(gauge->size(), QSize(180, 180));
    EXPECT_EQ(gauge->indexValue(), 75);
    // The top of the ring, where the scale passes over the top.
    const QImage drawn = paint(gauge);
    // The pixel is about 89 from the centre (90, 90), within the ring's 81 to 90, and well away
    // from the pointer, which an index of 75 turns to -75 degrees.
    EXPECT_GT(qAlpha(drawn.pixel(60, 6)), 0);

    WeatherAirQualityData word;
    word.airQuality = u"良好"_s;
    auto *textOnly = add(new WeatherAirQualityGauge(word));
    EXPECT_FALSE(textOnly->indexValue());
    EXPECT_EQ(qAlpha(paint(textOnly).pixel(60, 6)), 0) << "no scale and no pointer";
}

TEST_F(WeatherChartViewTest, TheWindDialTurnsItsIndicatorByTheDirection)
{
    // A wind is named after where it comes from, and the indicator points where it blows to: north
    // gives 180, east 270. The last case names no compass direction and gets no rotation.
    const struct {
        QString wind;
        std::optional<double> rotation;
    } cases[] = {{u"北风"_s, 180}, {u"东风"_s, 270}, {u"南风"_s, 0}, {u"旋风"_s, std::nullopt}};
    for (const auto &c : cases) {
        WeatherWindData data;
        data.wind = c.wind;
        data.windLevel = u" 3级"_s;
        auto *dial = add(new WeatherWindDial(data));
        EXPECT_EQ(dial->indicatorRotation(), c.rotation) << c.wind.toStdString();
        EXPECT_EQ(dial->levelNumber(), u"3"_s);
    }
}

TEST_F(WeatherChartViewTest, TheCompassLettersKeepTheirSidesUnderRightToLeft)
{
    WeatherWindData data;
    data.wind = u"北风"_s;
    data.windLevel = u"3级"_s;
    auto *dial = add(new WeatherWindDial(data));
    const QImage leftToRight = paint(dial);
    dial->setLayoutDirection(Qt::RightToLeft);
    // E stays at the right and W at the left: the dial paints the same picture.
    EXPECT_EQ(paint(dial), leftToRight);
}

TEST_F(WeatherChartViewTest, TheBarPaintsItsSegmentOnTheTrack)
{
    WeatherForecastItem item;
    item.lowTemp = u"18"_s;
    item.highTemp = u"26"_s;
    // A range of 28 degrees on 280 pixels makes 10 pixels a degree: the segment from 18 starts at
    // x 200, so 260 is inside it and 100 is not.
    auto *bar = add(new WeatherTemperatureBar(item, std::pair(-2.0, 26.0)));
    bar->setFixedWidth(280);
    settle();
    EXPECT_EQ(bar->height(), 4);
    const QImage drawn = paint(bar);
    EXPECT_EQ(QColor(drawn.pixel(260, 2)).rgb(), QColor::fromRgba(0xFFF5AA65).rgb()) << "inside the segment";
    EXPECT_LT(qAlpha(drawn.pixel(100, 2)), 40) << "only the faint track before it";
}

} // namespace
} // namespace nolk::test
