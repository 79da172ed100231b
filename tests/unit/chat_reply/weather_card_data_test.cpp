/*
 * Checks how a card's JSON becomes typed weather data. fromCard finds the kind from the name or
 * the type and gives a record that as<T>() reaches; other tests skip that step and call a record's
 * own tryParse. A record that lacks the fields it needs comes back as an empty optional. Values
 * such as temperatures, wind and air quality stay text in the record, and helpers like windAngle,
 * aqiValue and temperatureRange turn them into numbers on request.
 */
#include "app/models/chat/weather_card_data.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// EXPECT is used because gtest's ASSERT macros need a function that returns void. A broken case is
// reported here and the test goes on with an empty object.
QJsonObject json(const char *text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text));
    EXPECT_TRUE(document.isObject()) << text;
    return document.object();
}

TEST(WeatherCardDataTest, OnlyTheSevenExactNamesAreWeatherCards)
{
    for (const char *name : {"WeatherOverview", "WeatherDailyFallback", "WeatherInfoMultiDay", "WeatherBehaviorAdvice",
                             "WeatherWind", "WeatherAirQuality", "WeatherRain"})
        EXPECT_TRUE(WeatherCardData::isWeatherCard(QString::fromUtf8(name))) << name;
    // The name check neither trims nor ignores case. The blanks around " WeatherWind " in the next
    // test are accepted only because fromCard deals with them.
    for (const QString &name : {u" WeatherWind"_s, u"weatherwind"_s, u"MusicCard"_s, QString()})
        EXPECT_FALSE(WeatherCardData::isWeatherCard(name)) << name.toStdString();
}

TEST(WeatherCardDataTest, TheKindComesFromTheNameElseTheType)
{
    struct Case {
        const char *card;
        bool parsed;
    };
    // The type is asked only when the name is missing or empty. A name that is set decides even if
    // it is no weather card, so MusicCard with the type WeatherWind gives nothing. The last case
    // has the right name but no wind in its data.
    const Case cases[] = {
        {R"({"name": "", "type": "WeatherWind", "data": {"wind": "北风"}})", true},
        {R"({"type": "WeatherWind", "data": {"wind": "北风"}})", true},
        {R"({"name": " WeatherWind ", "data": {"wind": "北风"}})", true},
        {R"({"name": "MusicCard", "type": "WeatherWind", "data": {"wind": "北风"}})", false},
        {R"({"data": {"wind": "北风"}})", false},
        {R"({"name": "WeatherWind", "data": {"name": "x"}})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.card);
        const std::optional<WeatherCardData> card = WeatherCardData::fromCard(json(c.card));
        EXPECT_EQ(card.has_value(), c.parsed);
        if (card) {
            EXPECT_EQ(card->as<WeatherWindData>()->wind, u"北风"_s);
        }
    }
}

TEST(WeatherCardDataTest, DataThatIsNoObjectReadsAsEmpty)
{
    // An array, a string or null in place of the data object counts as an object without keys,
    // which these three kinds refuse.
    for (const char *data : {"[1, 2]", "\"text\"", "null"}) {
        SCOPED_TRACE(data);
        for (const char *name : {"WeatherOverview", "WeatherRain", "WeatherInfoMultiDay"}) {
            // The pieces join to a text such as {"name": "WeatherRain", "data": null}, with the
            // data value unquoted so that its JSON type survives.
            const QByteArray card = QByteArray(R"({"name": ")") + name + R"(", "data": )" + data + "}";
            EXPECT_FALSE(WeatherCardData::fromCard(json(card.constData()))) << name;
        }
    }
}

TEST(WeatherCardDataTest, OverviewAndDailyNeedTheirKeys)
{
    // The temperature alone is enough for an overview. The missing name becomes an empty string
    // and the missing details an empty list.
    const std::optional<WeatherCardData> overview
        = WeatherCardData::fromCard(json(R"({"name": "WeatherOverview", "data": {"currentTemp": 25}})"));
    ASSERT_TRUE(overview);
    const auto *record = overview->as<WeatherOverviewData>();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, QString());
    EXPECT_EQ(record->currentTemp, u"25"_s) << "a number keeps its text form";
    EXPECT_TRUE(record->details.isEmpty());

    // A daily card needs more than its temperature, and a temperature made only of blanks counts
    // as missing for the overview.
    EXPECT_FALSE(WeatherDailyData::tryParse(json(R"({"currentTemp": "25°"})")));
    EXPECT_FALSE(WeatherOverviewData::tryParse(json(R"({"currentTemp": "   "})")));
    // Texts are trimmed, and the boolean true is kept as the word "true".
    const std::optional<WeatherDailyData> daily
        = WeatherDailyData::tryParse(json(R"({"name": " 杭州 ", "currentTemp": "25°", "dressingTip": true})"));
    ASSERT_TRUE(daily);
    EXPECT_EQ(daily->name, u"杭州"_s);
    EXPECT_EQ(daily->dressingTip, u"true"_s);
    EXPECT_EQ(daily->condition, QString());
}

TEST(WeatherCardDataTest, DetailsKeepOnlyNamedValues)
{
    // Two of the four details survive: the second has no value and the 3 is no object. The number
    // 5 is kept as the text "5".
    const std::optional<WeatherAdviceData> advice = WeatherAdviceData::tryParse(json(R"({
        "name": "出行", "suggestion": "带伞",
        "details": [{"name": "湿度", "value": "60%"}, {"name": "风力"}, 3, {"name": "紫外线指数", "value": 5}]})"));
    ASSERT_TRUE(advice);
    ASSERT_EQ(advice->details.size(), 2);
    EXPECT_EQ(advice->details[0].name, u"湿度"_s);
    EXPECT_EQ(advice->details[0].value, u"60%"_s);
    EXPECT_EQ(advice->details[1].value, u"5"_s);
    EXPECT_FALSE(WeatherAdviceData::tryParse(json(R"({"name": "出行"})")));
}

TEST(WeatherCardDataTest, RainValuesSkipWhatIsNoNumber)
{
    const std::optional<WeatherRainData> rain = WeatherRainData::tryParse(json(R"({
        "location": "杭州",
        "chartData": {"x": ["1时", "2时", "3时", "4时", "5时"], "y": [10, "20", " 30 ", null, "abc"],
                      "highlight": ["2时", null, ""]},
        "suggestion": {"title": "带伞", "description": "午后有雨"}})"));
    ASSERT_TRUE(rain);
    // 10, "20" and " 30 " are read, while null and "abc" are dropped and not counted as zero.
    // After that a value no longer sits at the index of its hour, which is why hasChart refuses
    // lists of unequal length.
    EXPECT_EQ(rain->chartValues, (QList<double> {10, 20, 30}));
    EXPECT_EQ(rain->chartHours.size(), 5);
    EXPECT_EQ(rain->chartHighlights, QList<QString> {u"2时"_s});
    EXPECT_FALSE(rain->hasChart()) << "five hours against three values";
    EXPECT_EQ(rain->suggestionTitle, u"带伞"_s);
    EXPECT_EQ(rain->suggestionDescription, u"午后有雨"_s);

    const std::optional<WeatherRainData> aligned
        = WeatherRainData::tryParse(json(R"({"chartData": {"x": ["1时", "2时"], "y": [1, 2]}})"));
    ASSERT_TRUE(aligned);
    EXPECT_TRUE(aligned->hasChart());
    // The key is there, so the record parses, but a number holds no chart. Equal lengths are not
    // enough for hasChart: no hours against no values is still no chart.
    const std::optional<WeatherRainData> empty = WeatherRainData::tryParse(json(R"({"chartData": 5})"));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->hasChart());
}

TEST(WeatherCardDataTest, WindLevelAndAngle)
{
    struct Case {
        QString wind;
        QString level;
        std::optional<double> angle;
        QString levelValue;
    };
    // The angle points to where the wind blows: a north wind gives 180, a south wind 0 and a
    // northwest wind 135. Only a bare direction matches, so "西北风3级" has no angle. The level loses
    // its closing 级 and any blanks, and a level without 级, such as 微风, stays whole.
    const Case cases[] = {
        {u" 西北风 "_s, u"3级"_s, 135, u"3"_s},
        {u"北风"_s, u"3-4级"_s, 180, u"3-4"_s},
        {u"南风"_s, u" 5 级 "_s, 0, u"5"_s},
        {u"西北风3级"_s, QString(), std::nullopt, QString()},
        {QString(), u"微风"_s, std::nullopt, u"微风"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wind.toStdString());
        // Building the record directly skips tryParse, so the blanks in the cases must be handled
        // by windAngle and windLevelValue themselves.
        const WeatherWindData wind {.wind = c.wind, .windLevel = c.level};
        EXPECT_EQ(wind.windAngle(), c.angle);
        EXPECT_EQ(wind.windLevelValue(), c.levelValue);
    }
    EXPECT_FALSE(WeatherWindData::tryParse(json(R"({"name": "杭州", "wind": " "})")));
}

TEST(WeatherCardDataTest, AirQualityIndexIsANumberOrNone)
{
    const std::optional<WeatherAirQualityData> numeric = WeatherAirQualityData::tryParse(json(R"({"airQuality": 85})"));
    ASSERT_TRUE(numeric);
    EXPECT_EQ(numeric->aqiValue(), 85);
    // A word is enough to accept the record, but it gives no index.
    const std::optional<WeatherAirQualityData> word
        = WeatherAirQualityData::tryParse(json(R"({"airQualityText": "良", "airQuality": "良"})"));
    ASSERT_TRUE(word);
    EXPECT_FALSE(word->aqiValue());
    EXPECT_FALSE(WeatherAirQualityData::tryParse(json(R"({"name": "杭州"})")));
}

TEST(WeatherCardDataTest, TemperaturesAndTheirRange)
{
    // The number is picked out of the text around it, sign and decimals included, so "约18度" gives
    // 18. Without a digit there is no value, not a zero.
    const std::pair<QString, std::optional<double>> temperatures[] = {
        {u"-3.5°C"_s, -3.5}, {u"约18度"_s, 18}, {u"--"_s, std::nullopt}, {u"28°"_s, 28}, {QString(), std::nullopt},
    };
    for (const auto &[text, value] : temperatures) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(parseTemperature(text), value);
    }

    const std::optional<WeatherMultiDayData> days = WeatherMultiDayData::tryParse(json(R"({
        "highlight": {"temperature": "26°", "description": "晴"},
        "forecast": [{"day": "周一", "lowTemp": "18°", "highTemp": "26°", "condition": "晴"},
                     {"lowTemp": -2, "highTemp": "--"}, "bad", {}]})"));
    ASSERT_TRUE(days);
    ASSERT_EQ(days->forecast.size(), 3) << "a non-object is skipped, an empty object kept";
    EXPECT_EQ(days->highlightTemperature, u"26°"_s);
    EXPECT_EQ(days->forecast[1].lowTemp, u"-2"_s);
    // The readable temperatures are 18, 26 and -2, so the range runs from -2 to 26. The "--" and
    // the empty day add nothing.
    EXPECT_EQ(days->temperatureRange(), (std::pair<double, double> {-2, 26}));

    // Days without a single number have no range at all, so a caller must handle the empty case
    // before scaling anything by it.
    const WeatherMultiDayData noDigits {.forecast = {{.lowTemp = u"--"_s, .highTemp = u"暂无"_s}}};
    EXPECT_FALSE(noDigits.temperatureRange());
    EXPECT_FALSE(WeatherMultiDayData::tryParse(QJsonObject()));
}

} // namespace
} // namespace nolk::test
