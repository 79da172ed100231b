/*
 * Checks the weather cards from record to widget: which view a card name yields, what texts,
 * charts and icons it shows, and how its pictures are fetched and recoloured. The fixture starts a
 * local gateway, writes a deployment file that points to it and reloads the settings, so picture
 * requests end up there. Tests then build a card through the parser and the builder, and search
 * the widget tree for parts by type. The picture loader and the deployment settings are shared by
 * the whole process, so the loader is emptied around each test and the settings are read again
 * after each change.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/media/media_image_loader.h"
#include "app/utils/weather_pictures.h"
#include "app/widgets/business/chat_reply/weather_cards.h"
#include "app/widgets/business/chat_reply/weather_charts.h"
#include "runtime/deploy/deployment_settings.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/test_environment.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A red square: tinted it turns white, inverted cyan.
const QByteArray kRedSquare = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24">)"
                              R"(<rect width="24" height="24" fill="#ff0000"/></svg>)";

// Weather cards from their records, in a themed window whose static host is
// a fake gateway serving one SVG for every weather icon.
class WeatherCardViewTest : public DesignViewTest {
protected:
    void SetUp() override
    {
        DesignViewTest::SetUp();
        // The loader is a single shared instance. A picture left over from an earlier test would
        // be shown without a request and upset the download count.
        MediaImageLoader::instance().clear();
        // Has to come before the file is written, since the address put into it is known only once
        // the gateway listens.
        ASSERT_TRUE(gateway.listen());
        const QString file = TestEnvironment::root() + u"/static-deployment.json"_s;
        ASSERT_TRUE(TestEnvironment::writeDeploymentOn(file, gateway.baseUrl().toString()));
        qputenv("NOLK_DEPLOYMENT_FILE", QFile::encodeName(file));
        // The settings are read again only on request; without this the cards would keep using the
        // host loaded before.
        DeploymentSettings::reload();
    }
    void TearDown() override
    {
        // Pictures fetched from this test's gateway are dropped before the next test starts a
        // gateway of its own.
        MediaImageLoader::instance().clear();
        DesignViewTest::TearDown();
    }

    // Parses a record, builds its card and adds it to the test window. Null means that the record
    // did not parse, which is also reported as a failure, or that the builder made no view;
    // callers assert on the result before using it.
    QWidget *show(const QJsonObject &card)
    {
        const std::optional<WeatherCardData> data = WeatherCardData::fromCard(card);
        EXPECT_TRUE(data);
        if (!data)
            return nullptr;
        QWidget *view = buildWeatherCard(*data, m_root.get());
        return view ? add(view) : nullptr;
    }
    template<typename W>
    static QList<W *> all(QWidget *root)
    {
        // Searches the whole tree below the widget and returns a new list on each call, so
        // iterators from two calls must not be paired.
        return root->findChildren<W *>();
    }
    // Hidden texts are included, since visibility is not looked at, and an empty text counts as an
    // entry.
    static QStringList texts(QWidget *root)
    {
        QStringList out;
        for (WeatherText *text : all<WeatherText>(root))
            out.append(text->text());
        return out;
    }
    static QJsonObject card(const QString &name, const QJsonObject &data)
    {
        return {{u"name"_s, name}, {u"data"_s, data}};
    }

    // One gateway for each test, so routes and recorded requests do not carry over to the next.
    FakeGateway gateway;
};

TEST_F(WeatherCardViewTest, EachCardNameShowsItsViewUnderItsKey)
{
    // Each record holds little more than the card needs to be built. Most name their place under
    // "name", while the rain card uses "location".
    const struct {
        QString name;
        QJsonObject data;
        QString key;
    } cases[] = {
        {u"WeatherOverview"_s, {{u"name"_s, u"上海"_s}, {u"currentTemp"_s, u"28"_s}}, u"weather-overview-card"_s},
        {u"WeatherDailyFallback"_s, {{u"name"_s, u"上海"_s}, {u"currentTemp"_s, u"28"_s}}, u"weather-daily-card"_s},
        {u"WeatherInfoMultiDay"_s, {{u"name"_s, u"上海"_s}}, u"weather-multi-day-card"_s},
        {u"WeatherBehaviorAdvice"_s, {{u"name"_s, u"上海"_s}, {u"suggestion"_s, u"适宜"_s}}, u"weather-advice-card"_s},
        {u"WeatherWind"_s, {{u"name"_s, u"上海"_s}, {u"wind"_s, u"北风"_s}}, u"weather-wind-card"_s},
        {u"WeatherAirQuality"_s, {{u"name"_s, u"上海"_s}, {u"airQuality"_s, u"75"_s}}, u"weather-air-quality-card"_s},
        {u"WeatherRain"_s, {{u"location"_s, u"上海"_s}, {u"percent"_s, u"60"_s}}, u"weather-rain-card"_s},
    };
    // The trace adds the card name to failure messages, which would otherwise all point to the
    // same lines.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QWidget *view = show(card(c.name, c.data));
        ASSERT_TRUE(view);
        EXPECT_EQ(view->objectName(), c.key);
        // The cast proves that the view is the shared shell and not merely some widget with the
        // right key.
        auto *shell = qobject_cast<WeatherCardShell *>(view);
        ASSERT_TRUE(shell);
        EXPECT_LE(view->width(), 556) << "the panel is at most 556 wide";
        EXPECT_EQ(view->focusPolicy(), Qt::NoFocus) << "nothing in a weather card takes the keyboard";
    }
}

TEST_F(WeatherCardViewTest, AnOverviewWithOnlyATemperatureShowsItLargeOnTheSunnyPanel)
{
    QWidget *view = show(card(u"WeatherOverview"_s, {{u"currentTemp"_s, u"28°"_s}}));
    ASSERT_TRUE(view);
    auto *shell = qobject_cast<WeatherCardShell *>(view);
    // The background code is optional, so its presence is checked before it is dereferenced below.
    ASSERT_TRUE(shell && shell->backgroundCode());
    // Picture addresses are compared rather than codes, so the card may use a different code as
    // long as it leads to the same background.
    EXPECT_EQ(weatherBackgroundUrl(*shell->backgroundCode()), weatherBackgroundUrl(u"100"_s)) << "the sunny one";
    EXPECT_TRUE(all<WeatherRemoteIcon>(view).isEmpty()) << "no title, no icon picture";
    const QList<WeatherHeroTemperature *> heroes = all<WeatherHeroTemperature>(view);
    ASSERT_EQ(heroes.size(), 1);
    // The degree sign is split off the number and drawn as a text of its own.
    EXPECT_EQ(heroes.first()->number(), u"28"_s);
    EXPECT_TRUE(texts(view).contains(QString())) << "the max and min line stands even when empty";

    // With and without the degree sign alike.
    QWidget *plain = show(card(u"WeatherOverview"_s, {{u"currentTemp"_s, u" 28 "_s}}));
    EXPECT_EQ(all<WeatherHeroTemperature>(plain).first()->number(), u"28"_s);
    const QList<WeatherText *> parts = all<WeatherText>(all<WeatherHeroTemperature>(plain).first());
    // Checked first, because the next lines index the second text.
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[1]->text(), u"°"_s);
    // A style without a font size reads as 0 here and fails the check.
    EXPECT_DOUBLE_EQ(parts[1]->resolvedStyle().fontSize.value_or(0), 36) << "0.6 of 60";
}

TEST_F(WeatherCardViewTest, EachCardShowsWhatItsRecordHolds)
{
    // Expected labels come from the loaded language instead of being spelled out, so the table
    // does not depend on which language that is.
    const S s = S::current();
    // Each case lists texts that must appear and texts that must not. A highlight without a place
    // name still counts as an empty multi-day card; a force of "3级" is reduced to 3 and put into
    // the localized wording; place and date are joined into "上海·今天"; and 60 gains its percent
    // sign.
    const struct {
        const char *name;
        QJsonObject card;
        QStringList shown;
        QStringList absent;
    } cases[] = {
        {"daily without a tip",
         card(u"WeatherDailyFallback"_s, {{u"name"_s, u"上海"_s}, {u"currentTemp"_s, u"20"_s}}),
         {u"上海"_s, u"20"_s},
         {s.chatWeatherDressingTips()}},
        {"daily with a tip",
         card(u"WeatherDailyFallback"_s,
              {{u"name"_s, u"上海"_s}, {u"currentTemp"_s, u"20"_s}, {u"dressingTip"_s, u"穿外套"_s}}),
         {s.chatWeatherDressingTips(), u"穿外套"_s},
         {}},
        {"multi-day with only a highlight",
         card(u"WeatherInfoMultiDay"_s, {{u"highlight"_s, QJsonObject {{u"temperature"_s, u"18°"_s}}}}),
         {s.chatWeatherEmpty()},
         {u"18"_s}},
        {"multi-day with a name and a highlight",
         card(u"WeatherInfoMultiDay"_s,
              {{u"name"_s, u"上海"_s}, {u"highlight"_s, QJsonObject {{u"description"_s, u"晴朗"_s}}}}),
         {u"上海"_s, u"晴朗"_s},
         {s.chatWeatherEmpty()}},
        {"wind with only a force",
         card(u"WeatherWind"_s, {{u"name"_s, u"上海"_s}, {u"windLevel"_s, u"3级"_s}}),
         {s.chatWeatherWindLevel(), s.chatWeatherWindLevelValue(u"3"_s)},
         {s.chatWeatherWindDirection()}},
        {"rain with its suggestion",
         card(u"WeatherRain"_s,
              {{u"location"_s, u"上海"_s},
               {u"date"_s, u"今天"_s},
               {u"percent"_s, u"60"_s},
               {u"suggestion"_s, QJsonObject {{u"description"_s, u"带伞"_s}}}}),
         {u"上海·今天"_s, u"60%"_s, u"带伞"_s},
         {}},
        {"air quality as a word",
         card(u"WeatherAirQuality"_s,
              {{u"name"_s, u"上海"_s}, {u"airQuality"_s, u"良"_s}, {u"suggestion"_s, u"少出门"_s}}),
         {s.chatWeatherHealthSuggestion(), u"少出门"_s},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *view = show(c.card);
        ASSERT_TRUE(view);
        // Read once for each card, so both loops below judge the same list.
        const QStringList shown = texts(view);
        // The message lists all the texts found, which shows at a glance what the card displayed
        // instead.
        for (const QString &text : c.shown)
            EXPECT_TRUE(shown.contains(text)) << text.toStdString() << " in " << shown.join(u'|').toStdString();
        for (const QString &text : c.absent)
            EXPECT_FALSE(shown.contains(text)) << text.toStdString();
    }
}

TEST_F(WeatherCardViewTest, ChartsGaugesAndRowsFollowTheirData)
{
    // Five days share one scale.
    QJsonArray days;
    // Lows run from 10 to 14 and highs from 20 to 24, so the common scale spans 14 degrees. The
    // first bar starts at 0 and is 10/14 wide. The last starts at 4/14 with the same width, so it
    // ends at exactly 1.
    for (int i = 0; i < 5; ++i)
        days.append(QJsonObject {{u"day"_s, QString::number(i)},
                                 {u"lowTemp"_s, QString::number(10 + i)},
                                 {u"highTemp"_s, QString::number(20 + i)}});
    QWidget *multi = show(card(u"WeatherInfoMultiDay"_s, {{u"name"_s, u"上海"_s}, {u"forecast"_s, days}}));
    const QList<WeatherTemperatureBar *> bars = all<WeatherTemperatureBar>(multi);
    // Five bars must exist before the first and last are read.
    ASSERT_EQ(bars.size(), 5);
    EXPECT_DOUBLE_EQ(bars.first()->segment().start, 0);
    EXPECT_DOUBLE_EQ(bars.last()->segment().start + bars.last()->segment().width, 1);

    // 24 hours and 23 values draw no chart.
    QJsonArray hours;
    QJsonArray values;
    // The last hour gets no value, so the two lists differ by one. The chart is then left out
    // altogether, not drawn for the 23 pairs.
    for (int i = 0; i < 24; ++i) {
        hours.append(QString::number(i));
        if (i < 23)
            values.append(i);
    }
    QWidget *rain
        = show(card(u"WeatherRain"_s,
                    {{u"percent"_s, u"60"_s}, {u"chartData"_s, QJsonObject {{u"x"_s, hours}, {u"y"_s, values}}}}));
    EXPECT_TRUE(all<WeatherRainChart>(rain).isEmpty());

    QWidget *advice = show(card(u"WeatherBehaviorAdvice"_s,
                                {{u"name"_s, u"上海"_s},
                                 {u"suggestion"_s, u"适宜"_s},
                                 {u"details"_s,
                                  QJsonArray {QJsonObject {{u"name"_s, u"a"_s}, {u"value"_s, u"1"_s}},
                                              QJsonObject {{u"name"_s, u"b"_s}, {u"value"_s, u"2"_s}},
                                              QJsonObject {{u"name"_s, u"c"_s}, {u"value"_s, u"3"_s}}}}}));
    QList<QWidget *> tiles;
    for (WeatherRemoteIcon *icon : all<WeatherRemoteIcon>(advice)) {
        // Tells the detail icons from the card's other pictures by their path; the parent of such
        // an icon is its tile.
        if (icon->path().contains(u"/icons/icon-"_s))
            tiles.append(icon->parentWidget());
    }
    ASSERT_EQ(tiles.size(), 3);
    EXPECT_EQ(tiles[0]->x(), tiles[1]->x()) << "full-width tiles one under another";
    // The same left edge with a growing top means the tiles are stacked, unlike the plain advice
    // card, which puts three details in one row.
    EXPECT_LT(tiles[0]->y(), tiles[1]->y());
    EXPECT_EQ(tiles[0]->width(), tiles[2]->width());

    QWidget *north = show(card(u"WeatherWind"_s, {{u"name"_s, u"上海"_s}, {u"wind"_s, u"北风"_s}}));
    const QList<WeatherRemoteIcon *> northIcons = all<WeatherRemoteIcon>(all<WeatherWindDial>(north).value(0));
    ASSERT_EQ(northIcons.size(), 1);
    EXPECT_EQ(northIcons.first()->path(), weatherWindIndicatorUrl());
    // A north wind turns the indicator by half a circle.
    EXPECT_DOUBLE_EQ(northIcons.first()->rotation(), 180);
    // The icon is a child of the dial, so its geometry is already in the dial's coordinates and
    // the centres can be compared directly.
    EXPECT_EQ(northIcons.first()->geometry().center(), all<WeatherWindDial>(north).first()->rect().center());
    // This wind text names no compass direction. The card must still be built, just without an
    // indicator.
    QWidget *wind = show(card(u"WeatherWind"_s, {{u"name"_s, u"上海"_s}, {u"wind"_s, u"旋风"_s}}));
    // One list: the begin and end of two lists would walk between them.
    const QList<WeatherRemoteIcon *> windIcons = all<WeatherRemoteIcon>(wind);
    EXPECT_TRUE(std::none_of(windIcons.cbegin(), windIcons.cend(), [](WeatherRemoteIcon *icon) {
        return icon->path() == weatherWindIndicatorUrl();
    })) << "an unknown direction has no indicator";
}

TEST_F(WeatherCardViewTest, IconsAreTintedWhiteOrInvertedFromTheStaticHost)
{
    // Both icons get the same red square, so a difference between the two results comes from the
    // recolouring alone.
    gateway.route("GET", weatherIconUrl(u"305"_s), FakeResponse::raw(kRedSquare, "image/svg+xml"));
    gateway.route("GET", weatherLocationIconUrl(), FakeResponse::raw(kRedSquare, "image/svg+xml"));
    QWidget *view = show(
        card(u"WeatherOverview"_s, {{u"name"_s, u"上海"_s}, {u"currentTemp"_s, u"28"_s}, {u"icon"_s, u"305"_s}}));
    ASSERT_TRUE(view);
    WeatherRemoteIcon *weather = nullptr;
    WeatherRemoteIcon *location = nullptr;
    // The card holds several remote icons, so the two are found by path and not by position. Both
    // have to be present before they are used.
    for (WeatherRemoteIcon *icon : all<WeatherRemoteIcon>(view)) {
        if (icon->path() == weatherIconUrl(u"305"_s))
            weather = icon;
        if (icon->path() == weatherLocationIconUrl())
            location = icon;
    }
    ASSERT_TRUE(weather && location);
    EXPECT_EQ(weather->size(), QSize(80, 80));
    // Pictures arrive through the event loop, and their pixels mean nothing until both have
    // loaded.
    ASSERT_TRUE(waitUntil([&] { return weather->loaded() && location->loaded(); }));
    // Converted to a fixed format, so the pixels are read the same way whatever format the loader
    // produced.
    const QImage inverted = weather->picture().convertToFormat(QImage::Format_ARGB32);
    const QImage tinted = location->picture().convertToFormat(QImage::Format_ARGB32);
    // Inverting takes each channel from 255: red (255, 0, 0) becomes (0, 255, 255). The centre
    // pixel is used to keep clear of blended edges.
    EXPECT_EQ(QColor(inverted.pixel(inverted.width() / 2, inverted.height() / 2)), QColor(0, 255, 255));
    EXPECT_EQ(QColor(tinted.pixel(tinted.width() / 2, tinted.height() / 2)), QColor(Qt::white));
}

TEST_F(WeatherCardViewTest, EachPictureIsDownloadedOnceForEveryCardThatShowsIt)
{
    gateway.route("GET", weatherIconUrl(u"305"_s), FakeResponse::raw(kRedSquare, "image/svg+xml"));
    const QJsonObject overview = card(u"WeatherOverview"_s, {{u"name"_s, u"上海"_s}, {u"icon"_s, u"305"_s}});
    // The first two cards are created before the event loop is waited on, so both want the picture
    // while it is not there yet and have to share one request.
    QWidget *first = show(overview);
    QWidget *second = show(overview);
    ASSERT_TRUE(first && second);
    // True once the view's weather icon has its picture. The path is compared because the card's
    // other icons are not the ones counted here.
    const auto loaded = [](QWidget *view) {
        const QList<WeatherRemoteIcon *> icons = all<WeatherRemoteIcon>(view);
        return std::any_of(icons.cbegin(), icons.cend(), [](WeatherRemoteIcon *icon) {
            return icon->path() == weatherIconUrl(u"305"_s) && icon->loaded();
        });
    };
    ASSERT_TRUE(waitUntil([&] { return loaded(first) && loaded(second); }));
    // Added after the picture has arrived, so this card tests the stored copy rather than a shared
    // download.
    QWidget *third = show(overview);
    ASSERT_TRUE(waitUntil([&] { return loaded(third); }));
    // One request for three cards covers both ways of sharing; a second would mean that one of
    // them failed.
    EXPECT_EQ(gateway.requestsTo(weatherIconUrl(u"305"_s)).size(), 1);
}

TEST(WeatherPictureAddressTest, OnlyAnHttpsHostOrThisComputerServesPictures)
{
    // A trailing slash on the origin must not double up in the address. A plain http origin is
    // accepted for the local machine alone, and a remote one gives an empty address.
    const struct {
        QString origin;
        QString address;
    } cases[] = {
        {u"https://static.example.com"_s, u"https://static.example.com/a.svg"_s},
        {u"https://static.example.com/"_s, u"https://static.example.com/a.svg"_s},
        {u"http://static.example.com"_s, QString()},
        {u"http://127.0.0.1:8080"_s, u"http://127.0.0.1:8080/a.svg"_s},
        {u"http://localhost:8080"_s, u"http://localhost:8080/a.svg"_s},
    };
    // A file of its own, since this test runs without the fixture and starts no gateway.
    const QString file = TestEnvironment::root() + u"/picture-deployment.json"_s;
    qputenv("NOLK_DEPLOYMENT_FILE", QFile::encodeName(file));
    for (const auto &c : cases) {
        // Starts from a complete deployment and replaces just the static host, so the outcome
        // depends on the origin alone. Nothing is requested; the test looks only at how the
        // address is put together.
        QJsonObject deployment = TestEnvironment::deploymentOn(u"http://127.0.0.1:1"_s);
        deployment.insert(u"staticAssets"_s, QJsonObject {{u"origin"_s, c.origin}});
        ASSERT_TRUE(TestEnvironment::writeDeployment(file, deployment));
        // The variable stays the same while the file behind it changes, so each case has to be
        // read in again before the check.
        DeploymentSettings::reload();
        EXPECT_EQ(weatherPictureAddress(u"/a.svg"_s), c.address) << c.origin.toStdString();
    }
}

} // namespace
} // namespace nolk::test
