#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>
#include <utility>
#include <variant>

class QJsonValue;

namespace nolk {

// One labelled fact of a card (humidity, UV index); both texts are non-empty.
struct WeatherDetail {
    QString name;
    QString value;
};

// Temperatures, percentages and levels stay the server's texts ("28°", "3级").
// The fields the today cards share.
struct WeatherTodayFields {
    QString name;
    QString condition;
    QString currentTemp;
    QString maxTemp;
    QString minTemp;
    QString icon;
};

struct WeatherOverviewData : WeatherTodayFields {
    QList<WeatherDetail> details;

    static std::optional<WeatherOverviewData> tryParse(const QJsonObject &data);
};

struct WeatherDailyData : WeatherTodayFields {
    QString dressingTip;

    static std::optional<WeatherDailyData> tryParse(const QJsonObject &data);
};

struct WeatherForecastItem {
    QString day;
    QString icon;
    QString lowTemp;
    QString highTemp;

    // Any object gives an item, also one of empty texts; anything else none.
    static std::optional<WeatherForecastItem> tryParse(const QJsonValue &value);
};

struct WeatherMultiDayData {
    QString name;
    QString highlightTemperature;
    QString highlightDescription;
    QList<WeatherForecastItem> forecast;
    QString dressingTip;

    static std::optional<WeatherMultiDayData> tryParse(const QJsonObject &data);
    // (lowest, highest) over every low and high temperature that holds a number.
    std::optional<std::pair<double, double>> temperatureRange() const;
};

struct WeatherAdviceData {
    QString name;
    QString suggestion;
    QString description;
    QList<WeatherDetail> details;

    static std::optional<WeatherAdviceData> tryParse(const QJsonObject &data);
};

struct WeatherWindData {
    QString name;
    QString date;
    QString wind; // the direction, "西北风"
    QString windLevel; // the force, "3级"
    QString suggestion;

    static std::optional<WeatherWindData> tryParse(const QJsonObject &data);
    QString windLevelValue() const;
    // Degrees clockwise from north towards where the wind blows.
    std::optional<double> windAngle() const;
};

struct WeatherAirQualityData {
    QString name;
    QString airQuality;
    QString airQualityText;
    QString suggestion;

    static std::optional<WeatherAirQualityData> tryParse(const QJsonObject &data);
    std::optional<double> aqiValue() const;
};

struct WeatherRainData {
    QString location;
    QString date;
    QString percent;
    QString condition;
    QList<QString> chartHours;
    QList<double> chartValues;
    QList<QString> chartHighlights;
    QString suggestionTitle;
    QString suggestionDescription;

    static std::optional<WeatherRainData> tryParse(const QJsonObject &data);
    bool hasChart() const;
};

// A weather card's content: one record of the seven kinds, immutable once read.
class WeatherCardData final {
public:
    using Record = std::variant<WeatherOverviewData, WeatherDailyData, WeatherMultiDayData, WeatherAdviceData,
                                WeatherWindData, WeatherAirQualityData, WeatherRainData>;

    // Exactly one of the seven card names: case-sensitive, not trimmed.
    static bool isWeatherCard(const QString &kind);
    // The record of a decoded card object ("name", else "type", and "data").
    static std::optional<WeatherCardData> fromCard(const QJsonObject &card);

    const Record &record() const { return m_record; }
    template<typename T>
    const T *as() const
    {
        return std::get_if<T>(&m_record);
    }

private:
    explicit WeatherCardData(Record record)
        : m_record(std::move(record))
    {
    }

    Record m_record;
};

// The first number in a text ("-3.5°C" gives -3.5, "约18度" 18); none without one.
std::optional<double> parseTemperature(const QString &text);

} // namespace nolk
