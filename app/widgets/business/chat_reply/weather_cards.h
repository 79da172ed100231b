#pragma once

#include "app/models/chat/weather_card_data.h"
#include "app/widgets/base/nolk_text.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

namespace nolk {

// The weather cards of a reply: one look in every theme, a translucent blue
// panel with white text. Nothing in them reacts to input.

// The view of a card's record, or none for another value.
QWidget *buildWeatherCard(const WeatherCardData &data, QWidget *parent = nullptr);

// Where a picture path of the static-asset host is fetched from: empty unless
// the host is https (or plain http on this computer).
QString weatherPictureAddress(const QString &path);

// A text of the cards, white at the given opacity, with its role's semantics.
class WeatherText final : public NolkText {
    Q_OBJECT
public:
    WeatherText(QString text, qreal fontSize, qreal height, qreal opacity = 1, int weight = 400,
                QWidget *parent = nullptr);

protected:
    NolkTextStyle baseStyle() const override;

private:
    qreal m_fontSize;
    qreal m_height;
};

// An SVG picture of the static-asset host in a square, drawn white through its
// shape, or with its colours inverted. An empty square while it loads.
class WeatherRemoteIcon final : public QWidget {
    Q_OBJECT
public:
    WeatherRemoteIcon(QString path, qreal size, bool invert, QWidget *parent = nullptr);
    const QString &path() const { return m_path; }
    bool inverted() const { return m_invert; }
    bool loaded() const { return !m_picture.isNull(); }
    // The picture as drawn: tinted or inverted, at the device's pixel ratio.
    const QImage &picture() const { return m_picture; }
    // Turned clockwise about its centre (the wind dial's indicator).
    void setRotation(qreal degrees);
    qreal rotation() const { return m_rotation; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setSvg(const QByteArray &svg);

    QString m_path;
    qreal m_size;
    bool m_invert;
    qreal m_rotation = 0;
    QImage m_picture;
};

// The shared panel: blue at 70 %, a faint white border, the children in one column.
class WeatherCardShell final : public QWidget {
    Q_OBJECT
public:
    WeatherCardShell(std::optional<QString> backgroundCode, std::optional<qreal> spacing, QList<QWidget *> children,
                     QWidget *parent = nullptr);
    bool backdropLoaded() const { return !m_backdrop.isNull(); }
    std::optional<QString> backgroundCode() const { return m_backgroundCode; }
    // The panel's box: the widget less the margin below it.
    QRect panelRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_backgroundCode;
    QImage m_backdrop;
};

// The temperature large with its degree sign at 0.6 of the size.
class WeatherHeroTemperature final : public QWidget {
    Q_OBJECT
public:
    WeatherHeroTemperature(const QString &text, qreal size, QWidget *parent = nullptr);
    QString number() const;
};

} // namespace nolk
