// Renders the seven weather cards, with pictures from a fake static host
// (sample weather and detail icons, a gradient background), into PNGs for a
// person to look at: light and dark (the cards look alike in both). Then the
// other reply cards: the plain weather fallbacks, podcast and music picks and
// schedule cards, which follow the theme.
// NOLK_WEATHER_CARDS_SHOT_DIR=<dir> weather_cards_shot
#include "app/models/chat/chat_schedule_card_data.h"
#include "app/services/media/chat_podcast_playback_controller.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/business/chat_reply/chat_podcast_cards.h"
#include "app/widgets/business/chat_reply/chat_schedule_card.h"
#include "app/widgets/business/chat_reply/weather_cards.h"
#include "app/widgets/business/chat_reply/weather_fallback_cards.h"
#include "runtime/clock/clock.h"
#include "runtime/deploy/deployment_settings.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/fake_gateway_images.h"
#include "tests/support/shot_support.h"
#include "tests/support/test_environment.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A plain widget paints no theme colour of its own, so this one fills itself with the surface
// colour of the theme that applies to it.
class WeatherShotBackdrop final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The colour is looked up at paint time, so the theme has to be installed on the window before
    // it is shown.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), nolk(this).backgroundSurface); }
};

// Wraps a record in the name and data envelope that the weather card parser reads.
QJsonObject card(const QString &name, const QJsonObject &data)
{
    return {{u"name"_s, name}, {u"data"_s, data}};
}

// One shot a theme of a 1200 by 1500 window whose grid `fill` lays out, and a
// sheet of both.
void shootBothThemes(const QString &dir, const QString &prefix,
                     const std::function<void(QWidget &window, QGridLayout &grid)> &fill)
{
    // Paths are gathered in the order the shots are taken, light first, and the sheet is put
    // together from that list.
    QStringList shots;
    // Used both for the window and as the size of a shot on the sheet, so the two have to stay the
    // same.
    const QSize size(1200, 1500);
    // Each theme gets a window of its own that is destroyed at the end of the pass. `fill`
    // therefore runs twice and must create new widgets each time; keeping one from the first pass
    // would leave a dangling pointer.
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        WeatherShotBackdrop window;
        window.resize(size);
        // Installed before `fill` runs, so the cards are already built under the right theme.
        NolkThemeScope::install(&window, NolkTheme::cached(brightness, NolkThemeStyle::classic));
        // The window owns the grid, and widgets added to the grid become children of the window,
        // so nothing here is deleted by hand.
        auto *grid = new QGridLayout(&window);
        grid->setContentsMargins(24, 24, 24, 24);
        fill(window, *grid);
        window.show();
        const QString name = dir + u'/' + prefix + u'-' + brightnessName(brightness) + u".png"_s;
        // The file name joins the prefix and the brightness name, which keeps the second theme
        // from overwriting the first.
        saveShot(window, name, std::chrono::milliseconds(800));
        shots.append(name);
    }
    writeShotSheet(shots, 2, size, dir + u'/' + prefix + u"-sheet.png"_s);
}

// Sample records, one for each weather card name, in the order they are laid out. Each has to
// parse, since the result is dereferenced without a check.
QList<QJsonObject> cards()
{
    // Shared by the overview and the advice card.
    const QJsonArray details {QJsonObject {{u"name"_s, u"湿度"_s}, {u"value"_s, u"65%"_s}},
                              QJsonObject {{u"name"_s, u"紫外线"_s}, {u"value"_s, u"中等"_s}},
                              QJsonObject {{u"name"_s, u"风力"_s}, {u"value"_s, u"东南风 3级"_s}}};
    QJsonArray forecast;
    // The loop below takes five entries from this array, so its bound and the array have to change
    // together.
    const char16_t *daysOfWeek[] = {u"今天", u"周五", u"周六", u"周日", u"周一"};
    // Lows climb by one degree and highs by two: the first day runs from 12° to 20° and the last
    // from 16° to 28°, so the five bars differ in both position and length.
    for (int i = 0; i < 5; ++i)
        forecast.append(QJsonObject {{u"day"_s, QString::fromUtf16(daysOfWeek[i])},
                                     {u"icon"_s, u"101"_s},
                                     {u"lowTemp"_s, QString(QString::number(12 + i) + u'°')},
                                     {u"highTemp"_s, QString(QString::number(20 + 2 * i) + u'°')}});
    QJsonArray hours;
    QJsonArray values;
    // Eight values for the eight hours from 14:00 to 21:00. The peak of 80 is at index 4, which is
    // 18:00: the hour highlighted in the rain record, whose percentage is also 80.
    const int rain[] = {5, 10, 30, 60, 80, 55, 20, 10};
    // Fills both lists in one loop to keep them the same length; a rain card whose hours and
    // values differ in number draws no chart.
    for (int i = 0; i < 8; ++i) {
        hours.append(QString(QString::number(14 + i) + u":00"_s));
        values.append(rain[i]);
    }
    // Temperatures come both with and without the degree sign, "28°" and "18", so the pictures
    // show that the two are drawn alike.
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
    // The output folder comes from the environment. Without it the test fails at once instead of
    // passing with no pictures written.
    const QString dir = shotFolder("NOLK_WEATHER_CARDS_SHOT_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "set NOLK_WEATHER_CARDS_SHOT_DIR";
    // Lives until the end of the test, because the cards fetch their pictures while the shots are
    // being taken.
    FakeGateway gateway;
    FakeImageRoutes::installWeatherPictures(gateway);
    ASSERT_TRUE(gateway.listen());
    // The order matters from here on: the gateway's address is known once it listens, the file is
    // written with that address, the variable names the file, and the reload makes the settings
    // read it. Cards built earlier would ask another host for their pictures.
    const QString file = TestEnvironment::root() + u"/static-deployment.json"_s;
    ASSERT_TRUE(TestEnvironment::writeDeploymentOn(file, gateway.baseUrl().toString()));
    qputenv("NOLK_DEPLOYMENT_FILE", QFile::encodeName(file));
    DeploymentSettings::reload();

    shootBothThemes(dir, u"weather-cards"_s, [](QWidget &window, QGridLayout &grid) {
        const QList<QJsonObject> all = cards();
        // Two cards to a row, filled from left to right: the seventh card, index 6, lands in row
        // 3, column 0.
        for (qsizetype i = 0; i < all.size(); ++i) {
            QWidget *view = buildWeatherCard(*WeatherCardData::fromCard(all.at(i)), &window);
            // A fatal failure here leaves just this lambda. The window is still shot, with the
            // cards placed so far, and the test is marked as failed.
            ASSERT_TRUE(view);
            grid.addWidget(view, int(i / 2), int(i % 2), Qt::AlignTop);
        }
    });
}

// Plays nothing; the first card shows its first episode playing.
class SilentPodcastPlayer final : public ChatPodcastAudioPlayer {
public:
    // Reports playing straight away, so the controller takes the episode as started without sound
    // or network access.
    QCoro::Task<Result<void, QString>> play(QString) override
    {
        Q_EMIT stateChanged(State::playing);
        co_return Result<void, QString>::success();
    }
    void pause() override { Q_EMIT stateChanged(State::paused); }
    void stop() override { Q_EMIT stateChanged(State::stopped); }
};

// Schedule data of a given status, passed through the real parser as JSON text. The selection
// names rule ids, "r0" for the first entry.
ChatScheduleCardData scheduleCard(int status, int entries, QJsonArray selected = {})
{
    // Dates count from the clock in force, so the entries start today, tomorrow and so on.
    const QDateTime now = Clock::current().now();
    const QStringList titles {u"产品周会"_s, u"与设计评审首页改版"_s, u"季度复盘"_s};
    QJsonArray list;
    for (int i = 0; i < entries; ++i) {
        // Entry i starts i days from now and ends 90 minutes later, or 5,400,000 milliseconds.
        // Titles repeat after the third entry through the remainder.
        const qint64 start = now.addDays(i).toMSecsSinceEpoch();
        list.append(QJsonObject {{u"scheduleId"_s, QString::number(i)},
                                 {u"scheduleRuleId"_s, QString(u"r"_s + QString::number(i))},
                                 {u"title"_s, titles.at(i % titles.size())},
                                 {u"startTime"_s, start},
                                 {u"endTime"_s, start + 90 * 60 * 1000}});
    }
    const QJsonObject root {{u"data"_s, QJsonObject {{u"status"_s, status}, {u"scheduleList"_s, list}}}};
    // Dereferenced without a check: the record built above has to be one the parser accepts.
    return *ChatScheduleCardData::tryParse(QString::fromUtf8(QJsonDocument(root).toJson()),
                                           QJsonObject {{u"selectIdList"_s, selected}});
}

TEST(WeatherCardsShot, OtherReplyCards)
{
    const QString dir = shotFolder("NOLK_WEATHER_CARDS_SHOT_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "set NOLK_WEATHER_CARDS_SHOT_DIR";
    FakeGateway gateway;
    const QByteArray cover = FakeImageRoutes::weatherBackdropPng();
    // One picture answers every path under the prefix. The bytes are captured by value, so the
    // handler does not depend on the local variable.
    gateway.routePrefix("GET", u"/covers/"_s, [cover](const auto &) { return FakeResponse::raw(cover, "image/png"); });
    ASSERT_TRUE(gateway.listen());
    // Made after listening starts, when the gateway's address is known. Covers carry full
    // addresses, so this test needs no deployment file.
    const QString coverUrl = gateway.baseUrl().toString() + u"/covers/1.png"_s;
    QJsonArray episodes;
    const QStringList names {u"晚间新闻速递"_s, u"科技早知道：AI 助手如何改变会议"_s, u"慢读一本书"_s};
    // Durations are 1800, 3600 and 5400 seconds, which read 30m, 1h and 1h 30m. The third episode
    // has an empty cover address and shows what a row looks like without a picture.
    for (int i = 0; i < names.size(); ++i)
        episodes.append(QJsonObject {{u"songId"_s, i + 1},
                                     {u"songName"_s, names.at(i)},
                                     {u"playUrl"_s, u"https://cdn.example/x.mp3"_s},
                                     {u"coverImgUrl"_s, i == 2 ? QString() : coverUrl},
                                     {u"artistName"_s, u"Nolk 电台"_s},
                                     {u"duration"_s, 1800 + i * 1800}});
    // Created outside the fill function because both windows' cards refer to it, so it has to
    // outlive them. The first episode is started before a card exists, and the task that play
    // returns is not awaited.
    ChatPodcastPlaybackController controller(std::make_unique<SilentPodcastPlayer>());
    (void)controller.play(ChatPodcastItem::fromJson(episodes.at(0).toObject()));

    // Capturing by reference is fine because the function runs only within this call. The cards
    // are created without a parent and pass to the window when the grid takes them.
    shootBothThemes(dir, u"reply-cards"_s, [&](QWidget &, QGridLayout &grid) {
        grid.setHorizontalSpacing(24);
        const QJsonArray details {QJsonObject {{u"name"_s, u"湿度"_s}, {u"value"_s, u"65%"_s}},
                                  QJsonObject {{u"name"_s, u"风力"_s}, {u"value"_s, u"3级"_s}}};
        grid.addWidget(buildWeatherFallbackCard(u"WeatherOverview"_s,
                                                {{u"name"_s, u"上海"_s},
                                                 {u"condition"_s, u"多云"_s},
                                                 {u"currentTemp"_s, u"28°"_s},
                                                 {u"maxTemp"_s, u"31°"_s},
                                                 {u"minTemp"_s, u"22°"_s},
                                                 {u"dressingTip"_s, u"早晚温差大，带一件薄外套。"_s},
                                                 {u"details"_s, details}}),
                       0, 0, Qt::AlignTop);
        // Two forecast days are given in full, with condition, high and low, so the row layout can
        // be judged.
        grid.addWidget(
            buildWeatherFallbackCard(
                u"WeatherInfoMultiDay"_s,
                {{u"name"_s, u"杭州"_s},
                 {u"highlight"_s, QJsonObject {{u"temperature"_s, u"24°"_s}, {u"description"_s, u"以晴为主"_s}}},
                 {u"forecast"_s,
                  QJsonArray {QJsonObject {{u"day"_s, u"周五"_s},
                                           {u"condition"_s, u"晴"_s},
                                           {u"highTemp"_s, u"26°"_s},
                                           {u"lowTemp"_s, u"15°"_s}},
                              QJsonObject {{u"day"_s, u"周六"_s},
                                           {u"condition"_s, u"小雨"_s},
                                           {u"highTemp"_s, u"21°"_s},
                                           {u"lowTemp"_s, u"14°"_s}}}}}),
            0, 1, Qt::AlignTop);
        grid.addWidget(buildWeatherFallbackCard(u"WeatherBehaviorAdvice"_s,
                                                {{u"name"_s, u"深圳"_s},
                                                 {u"suggestion"_s, u"适宜户外运动"_s},
                                                 {u"description"_s, u"空气清新，风力较小"_s},
                                                 {u"details"_s, details}}),
                       1, 0, Qt::AlignTop);
        // The rows follow the shared controller, which was told to play the first episode, so both
        // themes show the playing mark on it.
        grid.addWidget(new ChatPodcastListCard(episodes, controller), 1, 1, Qt::AlignTop);
        grid.addWidget(new ChatMusicItemCard({{u"songName"_s, u"Clair de Lune"_s},
                                              {u"artistName"_s, u"Claude Debussy"_s},
                                              {u"coverImgUrl"_s, coverUrl},
                                              {u"recommendReason"_s, u"安静的钢琴，适合专注工作。"_s}}),
                       2, 0, Qt::AlignTop);
        // The same card without a cover or a reason, placed beside the full one for comparison.
        grid.addWidget(new ChatMusicItemCard({{u"songName"_s, u"无封面"_s}, {u"artistName"_s, u"佚名"_s}}), 2, 1,
                       Qt::AlignTop);
        // One proposed entry that can be acted on. The confirmation would agree at once, but
        // nobody clicks; it is there because a card without one shows its button disabled.
        grid.addWidget(new ChatScheduleCard(
                           scheduleCard(1, 1), [](ChatScheduleCardItem) -> QCoro::Task<bool> { co_return true; }, true),
                       3, 0, Qt::AlignTop);
        // Three proposed deletions with the middle one already selected through its rule id r1, so
        // one picture shows both a struck-through row and open ones.
        grid.addWidget(new ChatScheduleCard(
                           scheduleCard(7, 3, QJsonArray {u"r1"_s}),
                           [](ChatScheduleCardItem) -> QCoro::Task<bool> { co_return true; }, true),
                       3, 1, Qt::AlignTop);
        // A query shows rows without buttons, so it needs no confirmation.
        grid.addWidget(new ChatScheduleCard(scheduleCard(5, 2), {}, true), 4, 0, Qt::AlignTop);
        // An update already carried out: its buttons are settled and disabled, so an empty
        // confirmation is enough here too.
        grid.addWidget(new ChatScheduleCard(scheduleCard(3, 2), {}, false), 4, 1, Qt::AlignTop);
        // The empty row below the cards takes the spare height; otherwise the rows above would be
        // spread out.
        grid.setRowStretch(5, 1);
    });
}

} // namespace
} // namespace nolk::test
