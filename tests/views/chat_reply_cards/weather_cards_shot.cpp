// Renders the seven weather cards, with pictures from a fake static host
// (sample weather and detail icons, a gradient background), into PNGs for a
// person to look at: light and dark (the cards look alike in both).
// NOLK_WEATHER_CARDS_SHOT_DIR=<dir> weather_cards_shot
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/business/weather_cards.h"
#include "runtime/deploy/deployment_settings.h"
#include "tests/support/fake_gateway.h"
#include "tests/support/shot_support.h"
#include "tests/support/test_environment.h"

#include <QtCore/QBuffer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class WeatherShotBackdrop final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), nolk(this).backgroundSurface); }
};

// A coloured sun-and-cloud shape, as the weather icons are drawn.
const QByteArray kIcon = R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">)"
                         R"(<circle cx="24" cy="24" r="14" fill="#f5a623"/>)"
                         R"(<ellipse cx="38" cy="40" rx="20" ry="12" fill="#5b7fa6"/></svg>)";
// An arrow pointing down (a south wind blows the indicator unturned).
const QByteArray kIndicator = R"(<svg xmlns="http://www.w3.org/2000/svg" width="116" height="116">)"
                              R"(<path d="M58 96 L48 76 L56 76 L56 20 L60 20 L60 76 L68 76 Z" fill="#000"/></svg>)";

QByteArray backgroundPng()
{
    QImage image(640, 320, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 640, 320);
    gradient.setColorAt(0, QColor(255, 220, 120));
    gradient.setColorAt(1, QColor(40, 90, 200));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QJsonObject card(const QString &name, const QJsonObject &data)
{
    return {{u"name"_s, name}, {u"data"_s, data}};
}

QList<QJsonObject> cards()
{
    const QJsonArray details {QJsonObject {{u"name"_s, u"湿度"_s}, {u"value"_s, u"65%"_s}},
                              QJsonObject {{u"name"_s, u"紫外线"_s}, {u"value"_s, u"中等"_s}},
                              QJsonObject {{u"name"_s, u"风力"_s}, {u"value"_s, u"东南风 3级"_s}}};
    QJsonArray forecast;
    const char16_t *daysOfWeek[] = {u"今天", u"周五", u"周六", u"周日", u"周一"};
    for (int i = 0; i < 5; ++i)
        forecast.append(QJsonObject {{u"day"_s, QString::fromUtf16(daysOfWeek[i])},
                                     {u"icon"_s, u"101"_s},
                                     {u"lowTemp"_s, QString(QString::number(12 + i) + u'°')},
                                     {u"highTemp"_s, QString(QString::number(20 + 2 * i) + u'°')}});
    QJsonArray hours;
    QJsonArray values;
    const int rain[] = {5, 10, 30, 60, 80, 55, 20, 10};
    for (int i = 0; i < 8; ++i) {
        hours.append(QString(QString::number(14 + i) + u":00"_s));
        values.append(rain[i]);
    }
    return {
        card(u"WeatherOverview"_s,
             {{u"name"_s, u"上海"_s},
              {u"condition"_s, u"多云"_s},
              {u"currentTemp"_s, u"28°"_s},
              {u"maxTemp"_s, u"最高 31°"_s},
              {u"minTemp"_s, u"最低 22°"_s},
              {u"icon"_s, u"101"_s},
              {u"details"_s, details}}),
        card(u"WeatherDailyFallback"_s,
             {{u"name"_s, u"北京"_s},
              {u"condition"_s, u"晴"_s},
              {u"currentTemp"_s, u"18"_s},
              {u"maxTemp"_s, u"21°"_s},
              {u"minTemp"_s, u"9°"_s},
              {u"icon"_s, u"100"_s},
              {u"dressingTip"_s, u"早晚温差大，带一件薄外套。"_s}}),
        card(u"WeatherInfoMultiDay"_s,
             {{u"name"_s, u"杭州"_s},
              {u"highlight"_s, QJsonObject {{u"temperature"_s, u"24°"_s}, {u"description"_s, u"未来五天以晴为主"_s}}},
              {u"forecast"_s, forecast},
              {u"dressingTip"_s, u"适合短袖，注意防晒。"_s}}),
        card(u"WeatherBehaviorAdvice"_s,
             {{u"name"_s, u"深圳"_s},
              {u"suggestion"_s, u"适宜户外运动"_s},
              {u"description"_s, u"空气清新，风力较小"_s},
              {u"details"_s, details}}),
        card(u"WeatherRain"_s,
             {{u"location"_s, u"广州"_s},
              {u"date"_s, u"今天"_s},
              {u"percent"_s, u"80"_s},
              {u"condition"_s, u"中雨"_s},
              {u"chartData"_s,
               QJsonObject {{u"x"_s, hours}, {u"y"_s, values}, {u"highlight"_s, QJsonArray {u"18:00"_s}}}},
              {u"suggestion"_s,
               QJsonObject {{u"title"_s, u"出行建议"_s}, {u"description"_s, u"傍晚雨势最大，记得带伞。"_s}}}}),
        card(u"WeatherWind"_s,
             {{u"name"_s, u"青岛"_s},
              {u"date"_s, u"今天"_s},
              {u"wind"_s, u"东北风"_s},
              {u"windLevel"_s, u"4级"_s},
              {u"suggestion"_s, u"海边风大，注意保暖。"_s}}),
        card(u"WeatherAirQuality"_s,
             {{u"name"_s, u"成都"_s},
              {u"airQuality"_s, u"75"_s},
              {u"airQualityText"_s, u"良"_s},
              {u"suggestion"_s, u"敏感人群减少户外活动。"_s}}),
    };
}

TEST(WeatherCardsShot, EveryCard)
{
    const QString dir = shotFolder("NOLK_WEATHER_CARDS_SHOT_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "set NOLK_WEATHER_CARDS_SHOT_DIR";
    FakeGateway gateway;
    const QByteArray background = backgroundPng();
    gateway.routePrefix("GET", u"/nolk-static/"_s,
                        [](const auto &) { return FakeResponse::raw(kIcon, "image/svg+xml"); });
    gateway.routePrefix("GET", u"/nolk-design/"_s, [background](const RecordedRequest &request) {
        if (request.path.endsWith(u".png"_s))
            return FakeResponse::raw(background, "image/png");
        if (request.path.contains(u"indicator"_s))
            return FakeResponse::raw(kIndicator, "image/svg+xml");
        return FakeResponse::raw(kIcon, "image/svg+xml");
    });
    ASSERT_TRUE(gateway.listen());
    const QString file = TestEnvironment::root() + u"/static-deployment.json"_s;
    ASSERT_TRUE(TestEnvironment::writeDeploymentOn(file, gateway.baseUrl().toString()));
    qputenv("NOLK_DEPLOYMENT_FILE", QFile::encodeName(file));
    DeploymentSettings::reload();

    QStringList shots;
    const QSize size(1200, 1500);
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        WeatherShotBackdrop window;
        window.resize(size);
        NolkThemeScope::install(&window, NolkTheme::cached(brightness, NolkThemeStyle::classic));
        auto *grid = new QGridLayout(&window);
        grid->setContentsMargins(24, 24, 24, 24);
        const QList<QJsonObject> all = cards();
        for (qsizetype i = 0; i < all.size(); ++i) {
            QWidget *view = buildWeatherCard(*WeatherCardData::fromCard(all.at(i)), &window);
            ASSERT_TRUE(view);
            grid->addWidget(view, int(i / 2), int(i % 2), Qt::AlignTop);
        }
        window.show();
        const QString name = dir + u"/weather-cards-"_s + brightnessName(brightness) + u".png"_s;
        saveShot(window, name, std::chrono::milliseconds(800));
        shots.append(name);
    }
    writeShotSheet(shots, 2, size, dir + u"/weather-cards-sheet.png"_s);
}

} // namespace
} // namespace nolk::test
