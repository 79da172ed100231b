/*
 * Turns a parsed weather record into the card widget shown in a chat reply. buildWeatherCard picks
 * the builder for the record's type; the builder gathers the rows its data allows into a list, and
 * WeatherCardShell stacks them and paints the panel behind them. Widgets are created without a
 * parent and get one when their layout takes them, so the builders pass a context widget along for
 * theme lookups. Icons and backdrops arrive later: a widget starts a coroutine in its constructor,
 * fetches bytes through one process-wide cache and repaints if it still exists. Everything here
 * belongs to the GUI thread, and the cache has no lock.
 */
#include "app/widgets/business/chat_reply/weather_cards.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/media/media_image_loader.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/open_external_url.h"
#include "app/utils/weather_pictures.h"
#include "app/widgets/business/chat_reply/weather_charts.h"
#include "runtime/async/single_flight.h"
#include "runtime/async/spawn.h"
#include "runtime/deploy/deployment_settings.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QCache>
#include <QtCore/QHash>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtSvg/QSvgRenderer>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kWeatherCardsTag = u"WeatherCards";
constexpr int kShellMaxWidth = 556;
// fromRgba reads AARRGGBB and keeps the alpha, which the plain QColor(QRgb) constructor would
// drop. B3 is 179 of 255, about 70% opaque; the two colours below work out at about 5% (0D) and
// 20% (33).
const QColor kShellFill = QColor::fromRgba(0xB33F71CA);
const QColor kDetailFill = QColor::fromRgba(0x0D2B2D28);
const QColor kRowLine = QColor::fromRgba(0x33FFFFFF);
// A background picture is a few hundred kilobytes; anything far larger is not one.
constexpr qint64 kBackdropMaxBytes = qint64(4) * 1024 * 1024;
// A limit on the decoded size, apart from the byte limit above, since a small compressed file can
// unpack into a huge image: 16,777,216 pixels, or 64 MiB at four bytes each.
constexpr qint64 kBackdropMaxPixels = qint64(4096) * 4096;

// Empty parts are dropped before joining, so no separator is left dangling: {"Rome", ""} gives
// "Rome". When every part is empty the result is empty too, which some callers test to leave a row
// out.
QString joined(const QStringList &parts, const QString &separator)
{
    QStringList present;
    for (const QString &part : parts) {
        if (!part.isEmpty())
            present.append(part);
    }
    return present.join(separator);
}

// Filled by position in sizesOf. All the fields are qreal, so changing their order here alone
// would swap sizes without a compile error.
struct Sizes {
    qreal body;
    qreal caption;
    qreal large;
    qreal brand;
    qreal tight;
    qreal heading;
    qreal bodyLine;
};

// The four font sizes are optional in the type scale and fall back to 14, 12, 16 and 24; the three
// rhythm values are taken as they are and serve as the height argument of WeatherText.
Sizes sizesOf(const QWidget *context)
{
    const NolkTypeScale type = nolkType(context);
    return {type.bodyDefault.fontSize.value_or(14),
            type.supportingCaption.fontSize.value_or(12),
            type.bodyLarge.fontSize.value_or(16),
            type.displayBrand.fontSize.value_or(24),
            type.rhythmTight,
            type.rhythmHeading,
            type.rhythmBody};
}

// Expects children without a parent: the layout is installed on the box, so addWidget makes the
// box their owner. With the default empty alignment each child fills the column's width. The
// spacing is cut to whole pixels.
QWidget *column(const QList<QWidget *> &children, qreal spacing = 0, Qt::Alignment align = {})
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(spacing));
    for (QWidget *child : children)
        layout->addWidget(child, 0, align);
    return box;
}

// Returns its argument so that it can wrap a new expression in the middle of a call.
WeatherText *oneLine(WeatherText *text)
{
    text->setMaxLines(1);
    text->setEllipsis(true);
    return text;
}

// The icon has a fixed size and the label takes the rest of the width, so a long title is elided
// and does not widen the card. An empty title still gives a row with the location icon.
QWidget *cardTitle(const QString &title, const QWidget *context)
{
    const Sizes s = sizesOf(context);
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(nolkSpace(context).inlineTight()));
    layout->addWidget(new WeatherRemoteIcon(weatherLocationIconUrl(), nolkIconSize(context).inlineSize(), false));
    layout->addWidget(oneLine(new WeatherText(title, s.body, s.heading, 1, 600)), 1);
    return row;
}

// An empty title leaves out its label, but the body is added unchecked; callers test it first.
QWidget *suggestionBlock(const QString &title, const QString &body, bool dimTitle, const QWidget *context)
{
    const Sizes s = sizesOf(context);
    QList<QWidget *> parts;
    if (!title.isEmpty())
        parts.append(new WeatherText(title, s.body, s.heading, dimTitle ? 0.8 : 1, 600));
    parts.append(new WeatherText(body, s.body, s.bodyLine, 0.8));
    return column(parts, nolkSpace(context).inlineTight());
}

// One named reading, with its icon. The constructor takes its metrics from the context because the
// tile has no parent yet; paintEvent runs once it is in the tree and can ask for the theme through
// itself.
class WeatherDetailTile final : public QWidget {
public:
    WeatherDetailTile(const WeatherDetail &detail, const QWidget *context)
    {
        const Sizes s = sizesOf(context);
        const NolkSpaceMetrics space = nolkSpace(context);
        auto *layout = new QVBoxLayout(this);
        const int pad = int(space.insetControl());
        layout->setContentsMargins(pad, pad, pad, pad);
        layout->setSpacing(int(space.inlineTight()));
        auto *head = new QHBoxLayout;
        head->setSpacing(int(space.inlineTight()));
        head->addWidget(new WeatherRemoteIcon(weatherDetailIconUrl(detail.name), 24, false));
        head->addWidget(oneLine(new WeatherText(detail.name, s.caption, s.heading)), 1);
        layout->addLayout(head);
        auto *value = new WeatherText(detail.value, s.large, s.bodyLine);
        value->setMaxLines(2);
        value->setEllipsis(true);
        layout->addWidget(value);
        // Takes up the spare height when a neighbour in the same grid row is taller, which keeps
        // the heading and value at the top.
        layout->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal radius = nolkShape(this).containerCard();
        painter.setPen(Qt::NoPen);
        painter.setBrush(kDetailFill);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
};

// Pairs in two equal columns; a row's tiles take the taller one's height.
QWidget *detailGrid(const QList<WeatherDetail> &details, const QWidget *context)
{
    auto *grid = new QWidget;
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    const int gap = int(nolkSpace(context).inlineTight());
    layout->setHorizontalSpacing(gap);
    layout->setVerticalSpacing(gap);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    // Fills left to right, then down: index 3 lands in row 1, column 1. With five tiles the last,
    // index 4, sits alone at the left of row 2 and keeps its half width.
    for (qsizetype i = 0; i < details.size(); ++i)
        layout->addWidget(new WeatherDetailTile(details.at(i), context), int(i / 2), int(i % 2));
    return grid;
}

// One day of the forecast. The range is that of the whole forecast and the same for each row, so
// the bars of different days are drawn against one scale.
QWidget *forecastRow(const WeatherForecastItem &item, const std::optional<std::pair<double, double>> &range,
                     const QWidget *context)
{
    const Sizes s = sizesOf(context);
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(nolkSpace(context).inlineTight()));
    // Each row has a layout of its own, so nothing but these fixed widths lines the days and
    // temperatures up from row to row. The bar is the one stretching item and gets what is left.
    const auto cell = [&](const QString &text, int width, Qt::Alignment align) {
        WeatherText *label = oneLine(new WeatherText(text, s.body, s.bodyLine));
        label->setTextAlign(align);
        label->setFixedWidth(width);
        return label;
    };
    layout->addWidget(cell(item.day, 60, Qt::AlignLeading));
    layout->addWidget(new WeatherRemoteIcon(weatherIconUrl(item.icon), 20, true));
    layout->addWidget(cell(item.lowTemp, 34, Qt::AlignLeading));
    layout->addWidget(new WeatherTemperatureBar(item, range), 1, Qt::AlignVCenter);
    layout->addWidget(cell(item.highTemp, 34, Qt::AlignTrailing));
    return row;
}

// A data row of the wind card: the label at the start, the value large at the end.
class WeatherWindDataRow final : public QWidget {
public:
    WeatherWindDataRow(const QString &label, const QString &value, bool first, bool last, const QWidget *context)
        : m_last(last)
    {
        const Sizes s = sizesOf(context);
        const int gap = int(nolkSpace(context).insetCard());
        auto *layout = new QHBoxLayout(this);
        // The gap goes only between rows: the first has none above it, the last none below it. A
        // single row is both first and last, so it has neither gap nor line.
        layout->setContentsMargins(0, first ? 0 : gap, 0, last ? 0 : gap);
        layout->addWidget(new WeatherText(label, s.body, s.bodyLine), 0, Qt::AlignBottom);
        layout->addStretch(1);
        WeatherText *shown = oneLine(new WeatherText(value, s.brand, s.heading, 1, 600));
        shown->setTextAlign(Qt::AlignTrailing);
        layout->addWidget(shown, 0, Qt::AlignBottom);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_last)
            return;
        QPainter painter(this);
        // The bottom pixel row, inside the widget: at a height of 40 it covers y 39 to 40.
        painter.fillRect(QRectF(0, height() - 1, width(), 1), kRowLine);
    }

private:
    bool m_last;
};

// The key becomes the object name, by which the card can be found in the widget tree. Without a
// spacing the shell uses its own default.
QWidget *shell(std::optional<QString> background, QList<QWidget *> children, const QString &key,
               std::optional<qreal> spacing = std::nullopt)
{
    auto *card = new WeatherCardShell(std::move(background), spacing, std::move(children));
    card->setObjectName(key);
    return card;
}

// The title, icon and details each drop out when empty, while the temperature row is always added.
// The icon code is used twice, for the picture at the right and for the card's backdrop.
QWidget *overviewCard(const WeatherOverviewData &d, const QWidget *context)
{
    const Sizes s = sizesOf(context);
    QList<QWidget *> children;
    const QString title = joined({d.name, d.condition}, u" · "_s);
    if (!title.isEmpty())
        children.append(cardTitle(title, context));
    auto *top = new QWidget;
    auto *row = new QHBoxLayout(top);
    row->setContentsMargins(0, 0, 0, 0);
    QList<QWidget *> temperatures;
    if (!d.currentTemp.isEmpty())
        temperatures.append(new WeatherHeroTemperature(d.currentTemp, 60));
    temperatures.append(new WeatherText(joined({d.maxTemp, d.minTemp}, u" "_s), s.caption, s.heading));
    row->addWidget(column(temperatures), 1, Qt::AlignTop);
    if (!d.icon.isEmpty())
        row->addWidget(new WeatherRemoteIcon(weatherIconUrl(d.icon), 80, true), 0, Qt::AlignTop);
    children.append(top);
    if (!d.details.isEmpty())
        children.append(detailGrid(d.details, context));
    return shell(d.icon, children, u"weather-overview-card"_s);
}

// Like the overview card it takes its backdrop from the icon code, but it sets its own spacing
// between rows and puts the dressing tip where the other has its detail grid.
QWidget *dailyCard(const WeatherDailyData &d, const QWidget *context)
{
    const Sizes s = sizesOf(context);
    const S texts = S::of(context);
    QList<QWidget *> children {cardTitle(joined({d.name, d.condition}, u" · "_s), context)};
    QList<QWidget *> temperatures {new WeatherHeroTemperature(d.currentTemp, 60)};
    const QString range = joined({d.maxTemp, d.minTemp}, u" "_s);
    if (!range.isEmpty())
        temperatures.append(new WeatherText(range, s.body, s.bodyLine, 0.8));
    children.append(column(temperatures));
    if (!d.dressingTip.isEmpty())
        children.append(suggestionBlock(texts.chatWeatherDressingTips(), d.dressingTip, false, context));
    return shell(d.icon, children, u"weather-daily-card"_s, nolkSpace(context).stackRelated());
}

QWidget *multiDayCard(const WeatherMultiDayData &d, const QWidget *context)
{
    const Sizes s = sizesOf(context);
    QList<QWidget *> children;
    // With neither days nor a place name the card is just a title saying there is nothing to show;
    // a highlight or tip in the record is then left out as well.
    if (d.forecast.isEmpty() && d.name.isEmpty()) {
        children.append(cardTitle(S::of(context).chatWeatherEmpty(), context));
        return shell(std::nullopt, children, u"weather-multi-day-card"_s);
    }
    if (!d.name.isEmpty())
        children.append(cardTitle(d.name, context));
    if (!d.highlightTemperature.isEmpty() || !d.highlightDescription.isEmpty()) {
        QList<QWidget *> highlight;
        if (!d.highlightTemperature.isEmpty())
            highlight.append(new WeatherHeroTemperature(d.highlightTemperature, 56));
        if (!d.highlightDescription.isEmpty())
            highlight.append(new WeatherText(d.highlightDescription, s.body, s.bodyLine));
        children.append(column(highlight));
    }
    if (!d.forecast.isEmpty()) {
        // Worked out once over all the days and handed to every row, so that the bars can be
        // compared with each other.
        const std::optional<std::pair<double, double>> range = d.temperatureRange();
        QList<QWidget *> rows;
        for (const WeatherForecastItem &item : d.forecast)
            rows.append(forecastRow(item, range, context));
        children.append(column(rows, nolkSpace(context).inlineTight()));
    }
    if (!d.dressingTip.isEmpty())
        children.append(new WeatherText(d.dressingTip, s.body, s.bodyLine, 0.8));
    return shell(std::nullopt, children, u"weather-multi-day-card"_s);
}

// Details are stacked one per line at full width here, not paired as in detailGrid.
QWidget *adviceCard(const WeatherAdviceData &d, const QWidget *context)
{
    const Sizes s = sizesOf(context);
    QList<QWidget *> children {cardTitle(d.name, context)};
    auto *suggestion = new WeatherText(d.suggestion, s.brand, s.heading, 1, 600);
    suggestion->setTextAlign(Qt::AlignHCenter);
    QList<QWidget *> advice {suggestion};
    if (!d.description.isEmpty()) {
        auto *description = new WeatherText(d.description, s.body, s.bodyLine);
        description->setTextAlign(Qt::AlignHCenter);
        advice.append(description);
    }
    children.append(column(advice));
    if (!d.details.isEmpty()) {
        QList<QWidget *> tiles;
        for (const WeatherDetail &detail : d.details)
            tiles.append(new WeatherDetailTile(detail, context));
        children.append(column(tiles, nolkSpace(context).inlineTight()));
    }
    return shell(std::nullopt, children, u"weather-advice-card"_s);
}

// The percent sign is appended here, so the record holds the bare figure: "40" shows as "40%". A
// suggestion title shows only together with its description.
QWidget *rainCard(const WeatherRainData &d, const QWidget *context)
{
    const Sizes s = sizesOf(context);
    QList<QWidget *> children {cardTitle(joined({d.location, d.date}, u"·"_s), context)};
    if (!d.percent.isEmpty() || !d.condition.isEmpty()) {
        QList<QWidget *> figures;
        if (!d.percent.isEmpty())
            figures.append(new WeatherText(d.percent + u'%', 60, s.tight, 1, 600));
        if (!d.condition.isEmpty())
            figures.append(new WeatherText(d.condition, 20, s.heading, 1, 600));
        children.append(column(figures));
    }
    if (d.hasChart())
        children.append(new WeatherRainChart(d));
    if (!d.suggestionDescription.isEmpty())
        children.append(suggestionBlock(d.suggestionTitle, d.suggestionDescription, true, context));
    return shell(std::nullopt, children, u"weather-rain-card"_s);
}

QWidget *windCard(const WeatherWindData &d, const QWidget *context)
{
    const S texts = S::of(context);
    QList<QWidget *> children {cardTitle(joined({d.name, d.date}, u"·"_s), context)};
    // Collected before any widget is made, because a row must know whether it is first or last
    // among those that remain. With only a wind level there is one entry, and i == 0 is also
    // data.size() - 1.
    QList<std::pair<QString, QString>> data;
    if (!d.wind.isEmpty())
        data.append({texts.chatWeatherWindDirection(), d.wind});
    if (!d.windLevel.isEmpty())
        data.append({texts.chatWeatherWindLevel(), texts.chatWeatherWindLevelValue(d.windLevelValue())});
    QList<QWidget *> rows;
    for (qsizetype i = 0; i < data.size(); ++i)
        rows.append(new WeatherWindDataRow(data.at(i).first, data.at(i).second, i == 0, i == data.size() - 1, context));
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(column(rows), 1, Qt::AlignVCenter);
    auto *dial = new WeatherWindDial(d);
    // No rotation means the dial stays without an indicator and its picture is not requested.
    if (const std::optional<double> angle = dial->indicatorRotation()) {
        // The indicator turns about the dial's centre.
        auto *indicator = new WeatherRemoteIcon(weatherWindIndicatorUrl(), 116, false);
        indicator->setRotation(*angle);
        dial->setIndicator(indicator);
    }
    row->addWidget(dial);
    children.append(body);
    if (!d.suggestion.isEmpty())
        children.append(suggestionBlock(texts.chatWeatherDressingSuggestion(), d.suggestion, false, context));
    return shell(std::nullopt, children, u"weather-wind-card"_s);
}

QWidget *airQualityCard(const WeatherAirQualityData &d, const QWidget *context)
{
    QList<QWidget *> children;
    if (!d.name.isEmpty())
        children.append(cardTitle(d.name, context));
    // The shell adds its children without an alignment, which would let the gauge be stretched
    // across the card; this wrapper takes the full width and centres the gauge inside it.
    auto *gauge = new QWidget;
    auto *centred = new QHBoxLayout(gauge);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addWidget(new WeatherAirQualityGauge(d), 0, Qt::AlignHCenter);
    children.append(gauge);
    if (!d.suggestion.isEmpty())
        children.append(suggestionBlock(S::of(context).chatWeatherHealthSuggestion(), d.suggestion, false, context));
    return shell(std::nullopt, children, u"weather-air-quality-card"_s);
}

// Every card shows the same few pictures: each is downloaded once a run and
// its bytes kept (at most 8 MiB), a second card asking while it loads waits
// for the same download.
struct WeatherPictureCache {
    // Costs are counted in KiB, so 8 * 1024 stands for 8 MiB. The least recently used pictures are
    // evicted first.
    QCache<QString, QByteArray> bytes {8 * 1024};
    // Holds an address only while its download runs; finished bytes live in the cache above.
    QHash<QString, SingleFlight<MediaDownloadResult>> flights;
    bool resetPending = false;
};

// Created on first use and not destroyed, so a coroutine that finishes during shutdown still finds
// a valid cache.
WeatherPictureCache &weatherPictureCache()
{
    static WeatherPictureCache *const cache = new WeatherPictureCache;
    return *cache;
}

// Looks in the cache, then joins or starts the download for this address, then stores the bytes.
// The parameters are taken by value because the coroutine outlives the call expression, and
// references to a caller's temporaries would dangle after the first wait.
QCoro::Task<MediaDownloadResult> weatherPictureBytes(QString url, qint64 maxBytes)
{
    WeatherPictureCache &cache = weatherPictureCache();
    if (const QByteArray *hit = cache.bytes.object(url))
        co_return MediaDownloadResult {*hit, MediaImageError::none};
    // Held by value across the wait: other addresses may be inserted or removed meanwhile, and a
    // reference into the hash would not survive that.
    SingleFlight<MediaDownloadResult> flight = cache.flights[url];
    QCoro::Task<MediaDownloadResult> shared = flight.run([url, maxBytes] { return downloadMediaBytes(url, maxBytes); });
    MediaDownloadResult result = co_await std::move(shared);
    if (!flight.isRunning())
        cache.flights.remove(url);
    // Failures are not stored, so a later card tries again. Every caller that shared the download
    // gets here, and the contains test lets only the first of them insert.
    if (result.error == MediaImageError::none && !cache.bytes.contains(url)) {
        // A picture under 1 KiB would otherwise cost 0 and escape the limit; one of 300,000 bytes
        // costs 292. The cap on the next line matters because QCache deletes an object costing
        // more than its maximum instead of keeping it. The cache owns the new QByteArray.
        const qsizetype kib = std::max<qsizetype>(1, result.bytes.size() / 1024);
        cache.bytes.insert(url, new QByteArray(result.bytes), int(std::min<qsizetype>(kib, cache.bytes.maxCost())));
        // A test's gateway may serve other pictures at an address an earlier
        // test used.
        TestHooks::onResetOnce(cache.resetPending, [] { weatherPictureCache().bytes.clear(); });
    }
    co_return result;
}

} // namespace

// An empty result means no download, and the widgets then stay without a picture. One trailing
// slash is cut from the origin, so the path is expected to bring its own leading slash.
QString weatherPictureAddress(const QString &path)
{
    const QString origin = DeploymentSettings::current().staticAssetsOrigin();
    // Pictures over https only; plain http only from this computer (the
    // demo's and the tests' gateway).
    if (!isHttpsOrLoopbackUrl(QUrl(origin)))
        return {};
    return (origin.endsWith(u'/') ? origin.chopped(1) : origin) + path;
}

// The theme is read from the parent while the card is being built, and the card is attached only
// at the end. With a null parent the caller owns the result.
QWidget *buildWeatherCard(const WeatherCardData &data, QWidget *parent)
{
    const QWidget *context = parent;
    QWidget *card = std::visit(
        [context](const auto &record) -> QWidget * {
            using T = std::decay_t<decltype(record)>;
            // The last branch takes whatever the tests before it did not match, so a new record
            // type needs its own branch ahead of it.
            if constexpr (std::is_same_v<T, WeatherOverviewData>)
                return overviewCard(record, context);
            else if constexpr (std::is_same_v<T, WeatherDailyData>)
                return dailyCard(record, context);
            else if constexpr (std::is_same_v<T, WeatherMultiDayData>)
                return multiDayCard(record, context);
            else if constexpr (std::is_same_v<T, WeatherAdviceData>)
                return adviceCard(record, context);
            else if constexpr (std::is_same_v<T, WeatherRainData>)
                return rainCard(record, context);
            else if constexpr (std::is_same_v<T, WeatherWindData>)
                return windCard(record, context);
            else
                return airQualityCard(record, context);
        },
        data.record());
    if (card && parent)
        card->setParent(parent);
    return card;
}

// Only two weights come out: 600 and above is semibold, anything less regular. The colour is white
// whatever the theme, with opacity as its alpha, so 0.8 gives 204 of 255.
WeatherText::WeatherText(QString text, qreal fontSize, qreal height, qreal opacity, int weight, QWidget *parent)
    : NolkText(std::move(text), NolkTextVariant::body, NolkTextTone::primary,
               weight >= 600 ? NolkTextWeight::semibold : NolkTextWeight::regular, parent)
    , m_fontSize(fontSize)
    , m_height(height)
{
    QColor white(Qt::white);
    if (opacity < 1)
        white.setAlphaF(float(opacity));
    setColor(white);
}

NolkTextStyle WeatherText::baseStyle() const
{
    return weatherTextStyle(m_fontSize, m_height);
}

// The space is reserved at once, rounded up to whole pixels, so the layout does not move when the
// picture arrives or if it never does. Clicks pass through to the widget beneath.
WeatherRemoteIcon::WeatherRemoteIcon(QString path, qreal size, bool invert, QWidget *parent)
    : QWidget(parent)
    , m_path(std::move(path))
    , m_size(size)
    , m_invert(invert)
{
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const QString address = weatherPictureAddress(m_path);
    if (address.isEmpty())
        return;
    const QPointer<WeatherRemoteIcon> self(this);
    // The lambda captures nothing and takes its values as parameters, which are copied into the
    // coroutine frame; captures would die with the temporary lambda at the first suspension. The
    // QPointer turns null if the icon is deleted during the download.
    spawn(kWeatherCardsTag, u"icon"_s, [](QPointer<WeatherRemoteIcon> icon, QString url) -> QCoro::Task<> {
        QCoro::Task<MediaDownloadResult> download = weatherPictureBytes(url, kMediaSvgMaxBytes);
        const MediaDownloadResult result = co_await std::move(download);
        if (icon && result.error == MediaImageError::none)
            icon->setSvg(result.bytes);
    }(self, address));
}

// Renders once into an image that paintEvent reuses. Data that is not a valid SVG leaves the icon
// as it was.
void WeatherRemoteIcon::setSvg(const QByteArray &svg)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return;
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels: a 24 icon at ratio 2 gets a 48 by 48 image. With the ratio set on
    // the image, the painter below still works in 24 by 24 units.
    QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is converted or inverted; an image
        // must not be changed while a painter is active on it.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size())));
        if (!m_invert) {
            // White through the picture's shape.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            // SourceIn keeps the alpha already drawn and replaces the colour, so the shape turns
            // white with its soft edges intact.
            painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size())), Qt::white);
        }
    }
    if (m_invert) {
        // Inverting needs straight alpha. Premultiplied black at alpha 128 is stored as 0 and
        // would turn into 255, more than its alpha allows; here it becomes white and InvertRgb
        // leaves the alpha at 128.
        image = image.convertToFormat(QImage::Format_ARGB32);
        image.invertPixels(QImage::InvertRgb);
    }
    m_picture = std::move(image);
    update();
}

// Affects painting only: the widget keeps its square, and whatever turns past its edges is
// clipped.
void WeatherRemoteIcon::setRotation(qreal degrees)
{
    m_rotation = degrees;
    update();
}

QSize WeatherRemoteIcon::sizeHint() const
{
    return QSize(int(std::ceil(m_size)), int(std::ceil(m_size)));
}

void WeatherRemoteIcon::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_rotation != 0) {
        // Moves the origin to the centre, turns, and moves it back; without the two shifts the
        // picture would swing about its top left corner.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(m_rotation);
        painter.translate(-width() / 2.0, -height() / 2.0);
    }
    painter.drawImage(QRectF(rect()), m_picture);
}

WeatherCardShell::WeatherCardShell(std::optional<QString> backgroundCode, std::optional<qreal> spacing,
                                   QList<QWidget *> children, QWidget *parent)
    : QWidget(parent)
    , m_backgroundCode(std::move(backgroundCode))
{
    const NolkSpaceMetrics space = nolkSpace(this);
    setMaximumWidth(kShellMaxWidth);
    auto *layout = new QVBoxLayout(this);
    const int pad = int(space.pageGutter());
    // The bottom margin is larger by the strip that panelRect leaves unpainted. With a gutter of
    // 16 and an inset of 12 it is 28: 16 of padding inside the panel and 12 of empty space below
    // it.
    layout->setContentsMargins(pad, pad, pad, pad + int(space.insetControl()));
    layout->setSpacing(int(spacing.value_or(space.insetCard())));
    for (QWidget *child : children)
        layout->addWidget(child);
    if (!m_backgroundCode)
        return;
    const QString address = weatherPictureAddress(weatherBackgroundUrl(*m_backgroundCode));
    if (address.isEmpty())
        return;
    const QPointer<WeatherCardShell> self(this);
    // There are two waits, the download and the decoding, and the card may be deleted during
    // either, so the pointer is tested after each.
    spawn(kWeatherCardsTag, u"backdrop"_s, [](QPointer<WeatherCardShell> card, QString url) -> QCoro::Task<> {
        QCoro::Task<MediaDownloadResult> download = weatherPictureBytes(url, kBackdropMaxBytes);
        const MediaDownloadResult bytes = co_await std::move(download);
        if (!card || bytes.error != MediaImageError::none)
            co_return;
        QCoro::Task<MediaImageResult> decoding = decodeMediaImageBytes(bytes.bytes, kBackdropMaxPixels);
        const MediaImageResult picture = co_await std::move(decoding);
        // A picture that fails leaves the plain panel.
        if (card && picture.ok()) {
            card->m_backdrop = picture.image;
            card->update();
        }
    }(self, address));
}

// Must take off the same inset that the constructor adds to the bottom margin, or the content
// would no longer sit evenly in the panel.
QRect WeatherCardShell::panelRect() const
{
    return rect().adjusted(0, 0, 0, -int(nolkSpace(this).insetControl()));
}

void WeatherCardShell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A line of width 1 is centred on its path, so the half pixel inset makes the border fill
    // whole pixels and stay inside the panel.
    const QRectF panel = QRectF(panelRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = nolkShape(this).controlDefault();
    QPainterPath shape;
    shape.addRoundedRect(panel, radius, radius);
    painter.fillPath(shape, kShellFill);
    if (!m_backdrop.isNull()) {
        // Clip and opacity apply to the backdrop alone; restoring them lets the border be drawn
        // unclipped and at its own strength.
        painter.save();
        painter.setClipPath(shape);
        painter.setOpacity(0.2);
        // Scaled to cover the panel.
        const QSizeF picture = m_backdrop.size();
        // The larger ratio wins, so no side is left bare. For a 500 by 200 panel and a 1000 by
        // 1000 picture it is max(0.5, 0.2) = 0.5: drawn at 500 by 500 and centred, with 150
        // clipped off the top and bottom.
        const qreal scale = std::max(panel.width() / picture.width(), panel.height() / picture.height());
        const QSizeF drawn = picture * scale;
        painter.drawImage(QRectF(panel.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), m_backdrop);
        painter.restore();
    }
    QColor border(Qt::white);
    border.setAlphaF(0.1F);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

// Degree signs in the text are removed and one is added as a label of its own at 0.6 of the size,
// aligned to the top: "23°" at 60 becomes "23" at 60 and "°" at 36.
WeatherHeroTemperature::WeatherHeroTemperature(const QString &text, qreal size, QWidget *parent)
    : QWidget(parent)
{
    const Sizes s = sizesOf(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new WeatherText(QString(text).remove(u'°').trimmed(), size, s.tight, 1, 600), 0, Qt::AlignTop);
    row->addWidget(new WeatherText(u"°"_s, size * 0.6, s.tight, 1, 600), 0, Qt::AlignTop);
    row->addStretch(1);
}

QString WeatherHeroTemperature::number() const
{
    // Relies on the constructor adding the number before the degree sign, since children are found
    // in the order they were added.
    const QList<WeatherText *> texts = findChildren<WeatherText *>();
    return texts.isEmpty() ? QString() : texts.first()->text();
}

} // namespace nolk
