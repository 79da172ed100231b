/*
 * Checks how weather texts lead to picture addresses. A condition first resolves to a numeric
 * code, and the code picks the icon and the background, while detail labels are looked up on their
 * own. Unknown input ends at a default picture instead of an error.
 */
#include "app/utils/weather_pictures.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

TEST(WeatherPicturesTest, ConditionsResolveToCodes)
{
    // Whole numbers pass through unchecked, even 999 and -7. Names match in any letter case but
    // need their underscore, so "LIGHT RAIN" falls back to 100. Only the part before 转 counts:
    // "d07转d02" gives 305, and " 转d07" has nothing in front and gives 100.
    const std::pair<QString, int> cases[] = {
        {QString(), 100},
        {u"   "_s, 100},
        {u"305"_s, 305},
        {u"999"_s, 999},
        {u" -7 "_s, -7},
        {u"D07"_s, 305},
        {u"d07"_s, 305},
        {u"light_rain"_s, 305},
        {u"WIND"_s, 101},
        {u"n05"_s, 456},
        {u"d21"_s, 306},
        {u"d28"_s, 403},
        {u"heavy_snow_night"_s, 457},
        {u"d07转d02"_s, 305},
        {u" 转d07"_s, 100},
        {u"小雨转多云"_s, 100},
        {u"LIGHT RAIN"_s, 100},
        {u"d99"_s, 100},
    };
    for (const auto &[text, code] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(resolveWeatherCode(text), code);
    }
}

TEST(WeatherPicturesTest, IconsAndBackgroundsFollowTheCode)
{
    EXPECT_EQ(weatherIconUrl(u"d07"_s), u"/nolk-static/assets/svg/weather-icons/305.svg"_s);
    // The icon takes any number as its file name, whereas the background for the same 999 below
    // falls back to sunny.
    EXPECT_EQ(weatherIconUrl(u"999"_s), u"/nolk-static/assets/svg/weather-icons/999.svg"_s);

    // The codes form ranges with gaps: 318 is still heavyrain but 319 is sunny, and 503 is sunny
    // although 515 is smoke.
    const std::pair<QString, QString> backgrounds[] = {
        {u"100"_s, u"sunny"_s},     {u"150"_s, u"sunny"_s},       {u"999"_s, u"sunny"_s},
        {u"d01"_s, u"cloudy"_s},    {u"153"_s, u"cloudy"_s},      {u"CLOUDY"_s, u"cloudyday"_s},
        {u"154"_s, u"cloudyday"_s}, {u"300"_s, u"rain"_s},        {u"309"_s, u"rain"_s},
        {u"406"_s, u"rain"_s},      {u"n05"_s, u"rain"_s},        {u"d10"_s, u"heavyrain"_s},
        {u"318"_s, u"heavyrain"_s}, {u"319"_s, u"sunny"_s},       {u"d14"_s, u"snow"_s},
        {u"499"_s, u"snow"_s},      {u"FOG"_s, u"smoke"_s},       {u"515"_s, u"smoke"_s},
        {u"SAND"_s, u"haze"_s},     {u"HEAVY_HAZE"_s, u"haze"_s}, {u"503"_s, u"sunny"_s},
    };
    for (const auto &[text, name] : backgrounds) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(weatherBackgroundUrl(text), u"/nolk-design/weather/weather-bg-"_s + name + u".png"_s);
    }
}

TEST(WeatherPicturesTest, DetailLabelsPickTheirIcons)
{
    // Labels are trimmed first, and an unknown or empty one gets the wind icon.
    const std::pair<QString, QString> cases[] = {
        {u"风力"_s, u"icon-wind-fill"_s},         {u" 湿度 "_s, u"icon-humidity-fill"_s},
        {u"降雨概率"_s, u"icon-humidity-fill"_s}, {u"紫外线指数"_s, u"icon-uv-fill"_s},
        {u"穿衣建议"_s, u"icon-tshirt-fill"_s},   {u"空气质量"_s, u"icon-tshirt-fill"_s},
        {u"气压"_s, u"icon-wind-fill"_s},         {QString(), u"icon-wind-fill"_s},
    };
    for (const auto &[label, icon] : cases) {
        SCOPED_TRACE(label.toStdString());
        EXPECT_EQ(weatherDetailIconUrl(label), u"/nolk-design/icons/"_s + icon + u".svg"_s);
    }
    // The file name contains a blank, which the address must carry as %20.
    EXPECT_EQ(weatherWindIndicatorUrl(), u"/nolk-design/icons/chart-wind-%20indicator.svg"_s);
    EXPECT_EQ(weatherLocationIconUrl(), u"/nolk-design/icons/system-local-fill.svg"_s);
}

} // namespace
} // namespace nolk::test
