/*
 * Turns the JSON object of a weather card into one of seven typed records.
 * WeatherCardData::fromCard picks the card's kind, looks up its parser in kParsers and hands it
 * the "data" object; the parser's tryParse decides whether enough is there to show and returns
 * none otherwise. The small readers at the top tolerate missing or oddly typed fields, so a bad
 * optional field leaves an empty text or a shorter list and does not reject the card. Values
 * remain text in the records, apart from the rain chart's numbers, and are turned into numbers on
 * request by methods such as temperatureRange and aqiValue.
 */
#include "app/models/chat/weather_card_data.h"

#include "app/models/chat/chat_reply_cards.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonValue>
#include <QtCore/QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// A missing key or null gives none; a string is trimmed; any other value is
// its text form, untrimmed; an empty result gives none.
std::optional<QString> readText(const QJsonValue &value)
{
    // A server may send 28 or "28"; both end up as the text "28".
    const QString text = value.isString() ? value.toString().trimmed() : chatCardValueText(value);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Missing, null and blank fields all become an empty string, which is why the callers test with
// isEmpty.
QString textOf(const QJsonObject &object, QLatin1StringView key)
{
    return readText(object.value(key)).value_or(QString());
}

QList<WeatherDetail> readDetails(const QJsonValue &value)
{
    QList<WeatherDetail> details;
    // toArray gives an empty array for a value of another kind, so a missing or malformed list
    // simply yields no details.
    const QJsonArray list = value.toArray();
    for (const QJsonValue &element : list) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        const std::optional<QString> name = readText(object.value("name"_L1));
        const std::optional<QString> detailValue = readText(object.value("value"_L1));
        // A detail needs both its label and its value; an entry with only one of them is dropped
        // and the rest of the list is kept.
        if (name && detailValue)
            details.append({*name, *detailValue});
    }
    return details;
}

QList<QString> readTexts(const QJsonValue &value)
{
    QList<QString> texts;
    const QJsonArray list = value.toArray();
    for (const QJsonValue &element : list) {
        // Null and blank entries are left out, so the result can be shorter than the JSON array.
        if (std::optional<QString> text = readText(element))
            texts.append(*text);
    }
    return texts;
}

QList<double> readNumbers(const QJsonValue &value)
{
    QList<double> numbers;
    const QJsonArray list = value.toArray();
    for (const QJsonValue &element : list) {
        if (element.isDouble()) {
            numbers.append(element.toDouble());
        } else if (element.isString()) {
            bool ok = false;
            // The whole trimmed text must be a number: " 12.5 " gives 12.5, while "12%" is
            // skipped. Entries of other kinds, such as null or true, are skipped too.
            const double number = element.toString().trimmed().toDouble(&ok);
            if (ok)
                numbers.append(number);
        }
    }
    return numbers;
}

} // namespace

namespace {

WeatherTodayFields readTodayFields(const QJsonObject &data)
{
    return {
        .name = textOf(data, "name"_L1),
        .condition = textOf(data, "condition"_L1),
        .currentTemp = textOf(data, "currentTemp"_L1),
        .maxTemp = textOf(data, "maxTemp"_L1),
        .minTemp = textOf(data, "minTemp"_L1),
        .icon = textOf(data, "icon"_L1),
    };
}

} // namespace

std::optional<WeatherOverviewData> WeatherOverviewData::tryParse(const QJsonObject &data)
{
    WeatherOverviewData record;
    // The cast assigns only the shared base part of the record. It has to come before the check
    // below, which reads the fields it fills.
    static_cast<WeatherTodayFields &>(record) = readTodayFields(data);
    // Either a name or a current temperature is enough here, unlike WeatherDailyData, which needs
    // both.
    if (record.name.isEmpty() && record.currentTemp.isEmpty())
        return std::nullopt;
    record.details = readDetails(data.value("details"_L1));
    return record;
}

std::optional<WeatherDailyData> WeatherDailyData::tryParse(const QJsonObject &data)
{
    WeatherDailyData record;
    static_cast<WeatherTodayFields &>(record) = readTodayFields(data);
    // Both are required, so a card with a name but no current temperature gives none.
    if (record.name.isEmpty() || record.currentTemp.isEmpty())
        return std::nullopt;
    record.dressingTip = textOf(data, "dressingTip"_L1);
    return record;
}

std::optional<WeatherForecastItem> WeatherForecastItem::tryParse(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    return WeatherForecastItem {
        .day = textOf(object, "day"_L1),
        .icon = textOf(object, "icon"_L1),
        .lowTemp = textOf(object, "lowTemp"_L1),
        .highTemp = textOf(object, "highTemp"_L1),
    };
}

std::optional<WeatherMultiDayData> WeatherMultiDayData::tryParse(const QJsonObject &data)
{
    // Only an empty object is refused. An object with none of the expected keys still gives a
    // record, with empty texts and no forecast.
    if (data.isEmpty())
        return std::nullopt;
    // A missing highlight becomes an empty object, so both highlight texts read as empty.
    const QJsonObject highlight = data.value("highlight"_L1).toObject();
    QList<WeatherForecastItem> forecast;
    const QJsonArray list = data.value("forecast"_L1).toArray();
    for (const QJsonValue &element : list) {
        if (std::optional<WeatherForecastItem> item = WeatherForecastItem::tryParse(element))
            forecast.append(*item);
    }
    return WeatherMultiDayData {
        .name = textOf(data, "name"_L1),
        .highlightTemperature = textOf(highlight, "temperature"_L1),
        .highlightDescription = textOf(highlight, "description"_L1),
        .forecast = std::move(forecast),
        .dressingTip = textOf(data, "dressingTip"_L1),
    };
}

std::optional<std::pair<double, double>> WeatherMultiDayData::temperatureRange() const
{
    std::optional<std::pair<double, double>> range;
    // Widens the range by one temperature text. Texts without a number are skipped, and the first
    // number found serves as both ends. For the days "18°" to "25°" and "16°" to "22°" the range
    // goes from (18, 18) to (18, 25) and then to (16, 25).
    const auto add = [&range](const QString &text) {
        const std::optional<double> value = parseTemperature(text);
        if (!value)
            return;
        if (!range)
            range = std::pair {*value, *value};
        else
            range = std::pair {std::min(range->first, *value), std::max(range->second, *value)};
    };
    for (const WeatherForecastItem &item : forecast) {
        add(item.lowTemp);
        add(item.highTemp);
    }
    return range;
}

std::optional<WeatherAdviceData> WeatherAdviceData::tryParse(const QJsonObject &data)
{
    const std::optional<QString> name = readText(data.value("name"_L1));
    const std::optional<QString> suggestion = readText(data.value("suggestion"_L1));
    // Name and suggestion are both required; the description may be empty and the details may be
    // an empty list.
    if (!name || !suggestion)
        return std::nullopt;
    return WeatherAdviceData {
        .name = *name,
        .suggestion = *suggestion,
        .description = textOf(data, "description"_L1),
        .details = readDetails(data.value("details"_L1)),
    };
}

std::optional<WeatherWindData> WeatherWindData::tryParse(const QJsonObject &data)
{
    const std::optional<QString> wind = readText(data.value("wind"_L1));
    const std::optional<QString> windLevel = readText(data.value("windLevel"_L1));
    // One of direction and force is enough. The missing one becomes an empty text, for which
    // windAngle gives none and windLevelValue an empty string.
    if (!wind && !windLevel)
        return std::nullopt;
    return WeatherWindData {
        .name = textOf(data, "name"_L1),
        .date = textOf(data, "date"_L1),
        .wind = wind.value_or(QString()),
        .windLevel = windLevel.value_or(QString()),
        .suggestion = textOf(data, "suggestion"_L1),
    };
}

QString WeatherWindData::windLevelValue() const
{
    // Works on a copy, since remove changes the string in place. "3级" gives "3" and "3-4级" gives
    // "3-4", so the result is still text and need not be a single number.
    return QString(windLevel).remove(u"级"_s).trimmed();
}

std::optional<double> WeatherWindData::windAngle() const
{
    // A wind is named after where it comes from, but the angle points where it goes, so each entry
    // is the compass bearing turned by 180 degrees. A north wind (北风) gives 180, and a north-east
    // wind (东北风) gives 45 + 180 = 225.
    static const std::pair<QString, double> kAngles[] = {
        {u"北风"_s, 180}, {u"东北风"_s, 225}, {u"东风"_s, 270}, {u"东南风"_s, 315},
        {u"南风"_s, 0},   {u"西南风"_s, 45},  {u"西风"_s, 90},  {u"西北风"_s, 135},
    };
    const QString direction = wind.trimmed();
    for (const auto &[name, angle] : kAngles) {
        // The whole text must match a name; "北风3级" gives no angle.
        if (name == direction)
            return angle;
    }
    return std::nullopt;
}

std::optional<WeatherAirQualityData> WeatherAirQualityData::tryParse(const QJsonObject &data)
{
    const std::optional<QString> airQuality = readText(data.value("airQuality"_L1));
    const std::optional<QString> airQualityText = readText(data.value("airQualityText"_L1));
    if (!airQuality && !airQualityText)
        return std::nullopt;
    return WeatherAirQualityData {
        .name = textOf(data, "name"_L1),
        .airQuality = airQuality.value_or(QString()),
        .airQualityText = airQualityText.value_or(QString()),
        .suggestion = textOf(data, "suggestion"_L1),
    };
}

std::optional<double> WeatherAirQualityData::aqiValue() const
{
    bool ok = false;
    // Unlike parseTemperature, this takes no number out of a longer text: "42" gives 42, while
    // "AQI 42" and an empty text give none.
    const double value = airQuality.trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<WeatherRainData> WeatherRainData::tryParse(const QJsonObject &data)
{
    // An empty object is the only input refused; chartData and suggestion may be missing, which
    // leaves their fields empty.
    if (data.isEmpty())
        return std::nullopt;
    const QJsonObject chartData = data.value("chartData"_L1).toObject();
    const QJsonObject suggestion = data.value("suggestion"_L1).toObject();
    return WeatherRainData {
        .location = textOf(data, "location"_L1),
        .date = textOf(data, "date"_L1),
        .percent = textOf(data, "percent"_L1),
        .condition = textOf(data, "condition"_L1),
        .chartHours = readTexts(chartData.value("x"_L1)),
        .chartValues = readNumbers(chartData.value("y"_L1)),
        .chartHighlights = readTexts(chartData.value("highlight"_L1)),
        .suggestionTitle = textOf(suggestion, "title"_L1),
        .suggestionDescription = textOf(suggestion, "description"_L1),
    };
}

bool WeatherRainData::hasChart() const
{
    // Hours and values are paired by position, so their counts must agree: 24 hours with 23
    // values, perhaps after readNumbers skipped an entry, give no chart.
    return !chartHours.isEmpty() && !chartValues.isEmpty() && chartHours.size() == chartValues.size();
}

namespace {

// Wraps the tryParse of one record type so that all of them share the Parser signature and fit in
// a single table. The record is moved into the variant.
template<typename T>
std::optional<WeatherCardData::Record> parseAs(const QJsonObject &data)
{
    if (std::optional<T> record = T::tryParse(data))
        return WeatherCardData::Record(std::move(*record));
    return std::nullopt;
}

using Parser = std::optional<WeatherCardData::Record> (*)(const QJsonObject &);

// Maps card names to parsers. isWeatherCard and fromCard both look names up here, so a new kind
// needs an entry in this table as well as a type in WeatherCardData::Record.
const std::pair<QString, Parser> kParsers[] = {
    {u"WeatherOverview"_s, &parseAs<WeatherOverviewData>},
    {u"WeatherDailyFallback"_s, &parseAs<WeatherDailyData>},
    {u"WeatherInfoMultiDay"_s, &parseAs<WeatherMultiDayData>},
    {u"WeatherBehaviorAdvice"_s, &parseAs<WeatherAdviceData>},
    {u"WeatherWind"_s, &parseAs<WeatherWindData>},
    {u"WeatherAirQuality"_s, &parseAs<WeatherAirQualityData>},
    {u"WeatherRain"_s, &parseAs<WeatherRainData>},
};

// Gives a null pointer for an unknown name, so a caller must test the result before calling it.
Parser parserOf(const QString &kind)
{
    for (const auto &[name, parser] : kParsers) {
        if (name == kind)
            return parser;
    }
    return nullptr;
}

} // namespace

bool WeatherCardData::isWeatherCard(const QString &kind)
{
    return parserOf(kind) != nullptr;
}

std::optional<WeatherCardData> WeatherCardData::fromCard(const QJsonObject &card)
{
    std::optional<QString> kind = readText(card.value("name"_L1));
    // "type" is consulted only when "name" is missing or blank. A card with an unknown name and a
    // known type still gives none.
    if (!kind)
        kind = readText(card.value("type"_L1));
    if (!kind)
        return std::nullopt;
    const Parser parser = parserOf(*kind);
    if (!parser)
        return std::nullopt;
    // Data that is missing or not an object reaches the parser as an empty object, which each of
    // the seven parsers refuses.
    if (std::optional<Record> record = parser(card.value("data"_L1).toObject()))
        return WeatherCardData(std::move(*record));
    return std::nullopt;
}

std::optional<double> parseTemperature(const QString &text)
{
    // Static, so the pattern is built once and reused. Only the first match is read: "18-25°"
    // gives 18, and a minus counts as a sign only directly before the digits.
    static const QRegularExpression kNumber(u"-?[0-9]+(\\.[0-9]+)?"_s);
    const QRegularExpressionMatch match = kNumber.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0).toDouble();
}

} // namespace nolk
