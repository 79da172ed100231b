#pragma once

#include <QtCore/QJsonObject>
#include <QtWidgets/QWidget>

namespace nolk {

// The plain weather cards shown when a card's record could not be read: they
// read the raw data as it stands and follow the app theme.

// The fallback for the card name ("WeatherDailyFallback" and "WeatherOverview",
// "WeatherInfoMultiDay", "WeatherBehaviorAdvice"), or none for other names.
QWidget *buildWeatherFallbackCard(const QString &cardName, const QJsonObject &data, QWidget *parent = nullptr);

class WeatherFallbackDailyCard final : public QWidget {
    Q_OBJECT
public:
    explicit WeatherFallbackDailyCard(const QJsonObject &data, QWidget *parent = nullptr);
};

class WeatherFallbackMultiDayCard final : public QWidget {
    Q_OBJECT
public:
    explicit WeatherFallbackMultiDayCard(const QJsonObject &data, QWidget *parent = nullptr);
};

class WeatherFallbackAdviceCard final : public QWidget {
    Q_OBJECT
public:
    explicit WeatherFallbackAdviceCard(const QJsonObject &data, QWidget *parent = nullptr);
};

} // namespace nolk
