/*
 * Maps weather text, given as a short code, a condition name or a plain number, to the paths of
 * its pictures. Icon and background both first reduce the text to a number with
 * resolveWeatherCode; the icon file is named by that number, the background by the group it falls
 * in. Text that is not recognised counts as 100, so it still yields a picture path. The detail,
 * location and wind paths do not use these numbers.
 */
#include "app/utils/weather_pictures.h"

#include <array>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Neither prefix ends in a slash; the functions below add it.
constexpr auto kDesignPrefix = "/nolk-design"_L1;
constexpr auto kWeatherIconPrefix = "/nolk-static/assets/svg/weather-icons"_L1;

// One row ties a short code and up to two condition names to the number that names the icon.
struct WeatherCode {
    QLatin1StringView shortCode;
    int code;
    // Unused places stay empty, and the lookup skips them.
    std::array<QLatin1StringView, 2> conditions;
};

// Searched from the top, the first match winning. Numbers repeat, as 306 does for "d08" and "d21",
// so a number does not lead back to one row. Short codes must be in lower case and conditions in
// upper case here, because the lookup folds its input that way before comparing.
constexpr WeatherCode kCodes[] = {
    {"d00"_L1, 100, {"CLEAR_DAY"_L1}},
    {"d01"_L1, 101, {"PARTLY_CLOUDY_DAY"_L1, "WIND"_L1}},
    {"d02"_L1, 104, {"CLOUDY"_L1}},
    {"n00"_L1, 150, {"CLEAR_NIGHT"_L1}},
    {"n01"_L1, 151, {"PARTLY_CLOUDY_NIGHT"_L1}},
    {"n02"_L1, 154, {"CLOUDY_NIGHT"_L1}},
    {"d03"_L1, 300, {"SHOWER_RAIN"_L1}},
    {"d04"_L1, 301, {"THUNDERSHOWER"_L1}},
    {"d05"_L1, 302, {"THUNDERSHOWER_WITH_HAIL"_L1}},
    {"n03"_L1, 350, {"SHOWER_RAIN_NIGHT"_L1}},
    {"n04"_L1, 351, {"THUNDERSHOWER_NIGHT"_L1}},
    {"n05"_L1, 456, {"THUNDERSHOWER_WITH_HAIL_NIGHT"_L1}},
    {"d06"_L1, 404, {"SLEET"_L1}},
    {"n06"_L1, 405, {"SLEET_NIGHT"_L1}},
    {"d07"_L1, 305, {"LIGHT_RAIN"_L1}},
    {"d08"_L1, 306, {"MODERATE_RAIN"_L1}},
    {"d09"_L1, 307, {"HEAVY_RAIN"_L1}},
    {"d10"_L1, 310, {"STORM_RAIN"_L1}},
    {"d11"_L1, 311, {"HEAVY_STORM_RAIN"_L1}},
    {"d12"_L1, 312, {"SEVERE_STORM_RAIN"_L1}},
    {"n07"_L1, 313, {"LIGHT_RAIN_NIGHT"_L1}},
    {"n08"_L1, 314, {"MODERATE_RAIN_NIGHT"_L1}},
    {"n09"_L1, 315, {"HEAVY_RAIN_NIGHT"_L1}},
    {"n10"_L1, 316, {"STORM_RAIN_NIGHT"_L1}},
    {"n11"_L1, 317, {"HEAVY_STORM_RAIN_NIGHT"_L1}},
    {"n12"_L1, 318, {"SEVERE_STORM_RAIN_NIGHT"_L1}},
    {"d13"_L1, 400, {"SHOWER_SNOW_DAY"_L1}},
    {"d14"_L1, 401, {"LIGHT_SNOW"_L1}},
    {"d15"_L1, 402, {"MODERATE_SNOW"_L1}},
    {"d16"_L1, 403, {"HEAVY_SNOW"_L1}},
    {"d17"_L1, 410, {"STORM_SNOW"_L1}},
    {"n13"_L1, 407, {"SHOWER_SNOW_NIGHT"_L1}},
    {"n14"_L1, 408, {"LIGHT_SNOW_NIGHT"_L1}},
    {"n15"_L1, 409, {"MODERATE_SNOW_NIGHT"_L1}},
    {"n16"_L1, 457, {"HEAVY_SNOW_NIGHT"_L1}},
    {"n17"_L1, 499, {"STORM_SNOW_NIGHT"_L1}},
    {"d18"_L1, 500, {"FOG"_L1}},
    {"d19"_L1, 399, {"FREEZING_RAIN"_L1}},
    {"d20"_L1, 502, {"LIGHT_HAZE"_L1}},
    {"d29"_L1, 509, {"MODERATE_HAZE"_L1}},
    {"d53"_L1, 513, {"HEAVY_HAZE"_L1}},
    {"d30"_L1, 510, {"DUST"_L1}},
    {"d31"_L1, 511, {"SAND"_L1}},
    {"d21"_L1, 306, {}},
    {"d22"_L1, 307, {}},
    {"d23"_L1, 310, {}},
    {"d24"_L1, 311, {}},
    {"d25"_L1, 312, {}},
    {"d26"_L1, 401, {}},
    {"d27"_L1, 402, {}},
    {"d28"_L1, 403, {}},
};

// Groups the numbers by background. Some labels, such as 102 and 406, stand in no row of kCodes
// and are reached only when the text itself is a number.
QLatin1StringView backgroundName(int code)
{
    switch (code) {
    case 100:
    case 150: return "weather-bg-sunny"_L1;
    case 101:
    case 102:
    case 103:
    case 151:
    case 152:
    case 153: return "weather-bg-cloudy"_L1;
    case 104:
    case 154: return "weather-bg-cloudyday"_L1;
    case 313:
    case 314:
    case 315:
    case 350:
    case 351:
    case 399:
    case 404:
    case 405:
    case 406:
    case 456: return "weather-bg-rain"_L1;
    case 310:
    case 311:
    case 312:
    case 316:
    case 317:
    case 318: return "weather-bg-heavyrain"_L1;
    case 400:
    case 401:
    case 402:
    case 403:
    case 407:
    case 408:
    case 409:
    case 410:
    case 457:
    case 499: return "weather-bg-snow"_L1;
    case 500:
    case 501:
    case 509:
    case 510:
    case 514:
    case 515: return "weather-bg-smoke"_L1;
    case 502:
    case 511:
    case 512:
    case 513: return "weather-bg-haze"_L1;
    // The table's 300, 301, 302, 305, 306 and 307 end here as rain; an unlisted number outside the
    // range, such as 999, gets the sunny picture.
    default: return code >= 300 && code <= 309 ? "weather-bg-rain"_L1 : "weather-bg-sunny"_L1;
    }
}

} // namespace

int resolveWeatherCode(const QString &text)
{
    // Of a change such as "d00转d07" only the part before 转 counts, here "d00". Without 转 the
    // section is the whole text; with nothing before it the result is 100.
    const QString part = text.section(u'转', 0, 0).trimmed();
    if (part.isEmpty())
        return 100;
    bool isNumber = false;
    const int number = part.toInt(&isNumber);
    // A number is taken as it is, without a look at kCodes, so "999" asks for the icon 999.svg.
    if (isNumber)
        return number;
    // "D07" folds to "d07" and gives 305; "wind" matches no short code, then folds to "WIND" and
    // gives 101.
    const QString lower = part.toLower();
    for (const WeatherCode &entry : kCodes) {
        if (entry.shortCode == lower)
            return entry.code;
    }
    const QString upper = part.toUpper();
    for (const WeatherCode &entry : kCodes) {
        for (const QLatin1StringView condition : entry.conditions) {
            if (!condition.isEmpty() && condition == upper)
                return entry.code;
        }
    }
    return 100;
}

QString weatherIconUrl(const QString &text)
{
    return kWeatherIconPrefix + u'/' + QString::number(resolveWeatherCode(text)) + ".svg"_L1;
}

QString weatherBackgroundUrl(const QString &text)
{
    // "HEAVY_RAIN" resolves to 307, so the path is "/nolk-design/weather/weather-bg-rain.png".
    return kDesignPrefix + "/weather/"_L1 + backgroundName(resolveWeatherCode(text)) + ".png"_L1;
}

QString weatherDetailIconUrl(const QString &label)
{
    // Names are compared whole after trimming, so a label worded differently from its entry finds
    // no match.
    static const std::pair<QString, QLatin1StringView> kIcons[] = {
        {u"风力"_s, "icon-wind-fill"_L1},         {u"湿度"_s, "icon-humidity-fill"_L1},
        {u"降雨概率"_s, "icon-humidity-fill"_L1}, {u"紫外线指数"_s, "icon-uv-fill"_L1},
        {u"穿衣建议"_s, "icon-tshirt-fill"_L1},   {u"空气质量"_s, "icon-tshirt-fill"_L1},
    };
    const QString trimmed = label.trimmed();
    // Stays in place for a blank or unknown label.
    QLatin1StringView icon = "icon-wind-fill"_L1;
    for (const auto &[name, iconName] : kIcons) {
        if (name == trimmed)
            icon = iconName;
    }
    return kDesignPrefix + "/icons/"_L1 + icon + ".svg"_L1;
}

QString weatherLocationIconUrl()
{
    return kDesignPrefix + "/icons/system-local-fill.svg"_L1;
}

QString weatherWindIndicatorUrl()
{
    // The "%20" is part of the stored name.
    return kDesignPrefix + "/icons/chart-wind-%20indicator.svg"_L1;
}

} // namespace nolk
