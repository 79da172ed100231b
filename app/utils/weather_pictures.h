#pragma once

#include <QtCore/QString>

namespace nolk {

// Weather pictures live on the deployment's static-asset host; these give
// their paths on it ("/nolk-static/assets/svg/weather-icons/305.svg").

// A condition ("d07", "LIGHT_RAIN", "305", "A转B") as a numeric code; 100 when unknown.
int resolveWeatherCode(const QString &text);
QString weatherIconUrl(const QString &text);
QString weatherBackgroundUrl(const QString &text);
// The icon of a detail label ("湿度"); the wind icon for any other label.
QString weatherDetailIconUrl(const QString &label);

QString weatherLocationIconUrl();
QString weatherWindIndicatorUrl();

} // namespace nolk
