#pragma once

#include "app/models/chat/weather_card_data.h"
#include "app/theme/design_style/nolk_theme_types.h"

#include <QtCore/QLineF>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QPainterPath>
#include <QtWidgets/QWidget>

#include <optional>
#include <utility>

namespace nolk {

// The drawn parts of the weather cards. Their geometry is worked out by the
// free functions below, so that it can be checked without reading pixels; the
// widgets only paint what these return.

struct WeatherRainChartText {
    QRectF box;
    QString text;
    bool highlighted = false;
};

struct WeatherRainChartGeometry {
    // False when the plot has no width or height: nothing is drawn at all.
    bool drawable = false;
    QRectF plot;
    // The 0, 50 and 100 % lines (their y) and their labels.
    QList<qreal> gridLines;
    QList<WeatherRainChartText> gridLabels;
    QList<QPointF> points;
    QPainterPath line;
    QPainterPath area;
    QList<QPointF> dots;
    QList<WeatherRainChartText> hourLabels;
};

// `labelHeight` is the height of one line of the chart's text.
WeatherRainChartGeometry weatherRainChartGeometry(const QSizeF &canvas, const QList<QString> &hours,
                                                  const QList<double> &values, const QList<QString> &highlights,
                                                  qreal labelGap, qreal hourGap, qreal labelHeight);

// The index scale's colour at t (0 at its start, 1 at its end).
QColor weatherAqiBandColor(double t);

struct WeatherAqiArc {
    qreal startDegrees = 0;
    qreal sweepDegrees = 0;
    QColor color;
};

struct WeatherAqiScale {
    QPointF centre;
    qreal radius = 0;
    qreal strokeWidth = 0;
    QList<WeatherAqiArc> arcs;
};

// The 300-degree ring of 120 arcs, touching the edge of `square`.
WeatherAqiScale weatherAqiScale(const QSizeF &square);
// Clockwise degrees the pointer turns from straight up: index 150 points up.
qreal weatherAqiPointerRotation(double value);
// The pointer before it is turned: a triangle in a 14 by 12 box at the top centre.
QPolygonF weatherAqiPointer(const QSizeF &square);

struct WeatherWindTick {
    QLineF line;
    qreal width = 1;
};

// The 120 ticks of the wind dial's ring, the first at the top.
QList<WeatherWindTick> weatherWindTicks(const QSizeF &square);

// A forecast day's part of the temperature bar, as fractions of the bar.
struct WeatherBarSegment {
    double start = 0;
    double width = 0;

    friend bool operator==(const WeatherBarSegment &, const WeatherBarSegment &) = default;
};
WeatherBarSegment weatherTemperatureBarSegment(const WeatherForecastItem &item,
                                               const std::optional<std::pair<double, double>> &range);

// The rain card's chart: hour labels, values in percent and highlighted hours.
class WeatherRainChart final : public QWidget {
    Q_OBJECT
public:
    explicit WeatherRainChart(const WeatherRainData &data, QWidget *parent = nullptr);
    WeatherRainChartGeometry geometryNow() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QString> m_hours;
    QList<double> m_values;
    QList<QString> m_highlights;
};

// The air-quality gauge: the coloured scale and pointer for a numeric index,
// the index and its category in the middle.
class WeatherAirQualityGauge final : public QWidget {
    Q_OBJECT
public:
    explicit WeatherAirQualityGauge(const WeatherAirQualityData &data, QWidget *parent = nullptr);
    // None for an index that is a word: then only the texts show.
    std::optional<double> indexValue() const { return m_value; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WeatherAirQualityData m_data;
    std::optional<double> m_value;
};

// The wind dial: the tick ring, the compass letters, the force in the middle;
// the direction indicator turned by the wind's angle is a picture laid over it.
class WeatherWindDial final : public QWidget {
    Q_OBJECT
public:
    explicit WeatherWindDial(const WeatherWindData &data, QWidget *parent = nullptr);
    std::optional<double> indicatorRotation() const { return m_angle; }
    // The number of the force without its unit ("3级" gives "3").
    QString levelNumber() const;
    // Lays the direction picture over the ring, centred and under the force.
    void setIndicator(QWidget *indicator);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WeatherWindData m_data;
    std::optional<double> m_angle;
    // The force in the middle, above everything else.
    QWidget *m_centre;
};

// One forecast row's bar: the day's low to high on the card's range.
class WeatherTemperatureBar final : public QWidget {
    Q_OBJECT
public:
    WeatherTemperatureBar(const WeatherForecastItem &item, const std::optional<std::pair<double, double>> &range,
                          QWidget *parent = nullptr);
    WeatherBarSegment segment() const { return m_segment; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WeatherBarSegment m_segment;
};

// The text style of the weather cards: white Inter, whatever the theme.
NolkTextStyle weatherTextStyle(qreal fontSize, qreal height = 1.6, qreal opacity = 1, int weight = 400);

} // namespace nolk
