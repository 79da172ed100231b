/*
 * Builds simple themed weather cards straight from JSON fields. buildWeatherFallbackCard picks the
 * card by name, and the card's constructor reads the data in one pass: it first calls
 * fallbackShell for the panel and its column, then appends rows from top to bottom. A missing
 * field never stops a card; it ends as an empty text or, for the optional parts, as no row at all.
 * The helpers return widgets without a parent, which gain one when they are put into a card's
 * layout, and they take a context widget only to read the theme's metrics.
 */
#include "app/widgets/business/chat_reply/weather_fallback_cards.h"

#include "app/models/chat/chat_reply_cards.h"
#include "app/theme/design_style/nolk_type_scale.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/business/chat_reply/chat_reply_text.h"

#include <QtCore/QJsonArray>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// A value as the card shows it: a string as it stands, anything else in its
// text form; missing is empty.
QString fieldText(const QJsonObject &data, QLatin1StringView key)
{
    return chatCardValueText(data.value(key));
}

// A value that is no array converts to an empty one, so a missing key simply gives no objects.
// Entries that are not objects are dropped and the rest keep their order.
QList<QJsonObject> objectsOf(const QJsonValue &value)
{
    QList<QJsonObject> objects;
    for (const QJsonValue &entry : value.toArray()) {
        if (entry.isObject())
            objects.append(entry.toObject());
    }
    return objects;
}

// The label has no parent yet, so the caller must put it into a layout or it has no owner.
NolkText *text(const QString &content, NolkTextVariant variant, NolkTextTone tone,
               NolkTextWeight weight = NolkTextWeight::regular)
{
    return new NolkText(content, variant, tone, weight);
}

// Returns the label it was given, so that it can wrap text() inside an addWidget call.
NolkText *limited(NolkText *label, int lines)
{
    label->setMaxLines(lines);
    label->setEllipsis(true);
    return label;
}

// The themed panel around a fallback card's column.
QVBoxLayout *fallbackShell(QWidget *card)
{
    // Two layouts are nested: this one only stretches the surface over the whole card, while the
    // returned column lies inside the surface. It becomes the card's own layout, so call this once
    // for a card.
    auto *outer = new QVBoxLayout(card);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // Layout spacings are whole pixels, so the theme's value is cut down to an int. It is read
    // once, while the card is being built.
    column->setSpacing(int(nolkSpace(card).stackRelated()));
    column->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    auto *surface = new NolkSurface(NolkSurfaceVariant::card, content);
    // Colours and shadow are passed as roles, that is pointers to theme members, and not as ready
    // values; the radius below is a plain number read now.
    surface->setFillRole(&NolkColors::backgroundSurface);
    surface->setBorderRole(&NolkColors::borderDefault);
    surface->setShadowRole(&NolkEffects::card);
    surface->setBorderRadius(nolkShape(card).containerCard());
    outer->addWidget(surface);
    return column;
}

// The context gives the spacing only and does not become the row's parent.
QWidget *fallbackTitle(const QString &name, const QString &condition, const QWidget *context)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(nolkSpace(context).inlineTight()));
    auto *flag = new NolkIcon(u"assets/icons/nolk/flag.svg"_s);
    flag->setIconSize(AppTheme::iconXs());
    flag->setColorRole(&NolkColors::textPrimary);
    layout->addWidget(flag);
    layout->addWidget(text(name, NolkTextVariant::titleSmall, NolkTextTone::primary));
    // The separating dot belongs to the condition, so both go together: "Sunny" shows as "·
    // Sunny", and an empty condition leaves no stray dot.
    if (!condition.isEmpty())
        layout->addWidget(text(u"· "_s + condition, NolkTextVariant::caption, NolkTextTone::secondary));
    // Takes the spare width, so that flag, name and condition stay together at the leading side.
    layout->addStretch(1);
    return row;
}

// One name and value pair in a tinted box. The labels are child widgets, while the box and the
// round dot are painted by the item itself.
class WeatherFallbackDetailItem final : public QWidget {
public:
    WeatherFallbackDetailItem(const QString &name, const QString &value, const QWidget *context)
    {
        const NolkSpaceMetrics space = nolkSpace(context);
        auto *column = new QVBoxLayout(this);
        const int pad = int(space.insetControl());
        column->setContentsMargins(pad, pad, pad, pad);
        column->setSpacing(int(space.inlineTight()));
        auto *head = new QHBoxLayout;
        head->setSpacing(int(space.inlineTight()));
        // An empty widget that only reserves 8 by 8 in the layout; paintEvent draws the circle
        // where the layout has put it. It therefore follows the layout, including its direction.
        auto *dot = new QWidget;
        dot->setFixedSize(8, 8);
        dot->setObjectName(u"weather-fallback-detail-dot"_s);
        head->addWidget(dot, 0, Qt::AlignVCenter);
        head->addWidget(text(name, NolkTextVariant::caption, NolkTextTone::secondary), 1);
        column->addLayout(head);
        column->addWidget(text(value, NolkTextVariant::bodyLarge, NolkTextTone::primary));
        // The layout has made the dot a child of this item, so its geometry is in the item's own
        // coordinates and the pointer stays valid as long as the item.
        m_dot = dot;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Drawn before the painter below is opened, as a widget can have one active painter at a
        // time, and so that the dot lies over the box. The colours are read at each paint, unlike
        // the spacings, which are fixed in the constructor.
        nolkPaintRoundedBox(this, nolk(this).backgroundSubtle, std::nullopt, nolkShape(this).containerCompact());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(nolk(this).textPrimary);
        painter.drawEllipse(QRectF(m_dot->geometry()));
    }

private:
    QWidget *m_dot;
};

QWidget *detailItem(const QJsonObject &detail, const QWidget *context)
{
    return new WeatherFallbackDetailItem(fieldText(detail, "name"_L1), fieldText(detail, "value"_L1), context);
}

} // namespace

// Names must match exactly, and two of them share the daily card. Another name gives null, which
// the caller has to expect.
QWidget *buildWeatherFallbackCard(const QString &cardName, const QJsonObject &data, QWidget *parent)
{
    if (cardName == u"WeatherDailyFallback"_s || cardName == u"WeatherOverview"_s)
        return new WeatherFallbackDailyCard(data, parent);
    if (cardName == u"WeatherInfoMultiDay"_s)
        return new WeatherFallbackMultiDayCard(data, parent);
    if (cardName == u"WeatherBehaviorAdvice"_s)
        return new WeatherFallbackAdviceCard(data, parent);
    return nullptr;
}

WeatherFallbackDailyCard::WeatherFallbackDailyCard(const QJsonObject &data, QWidget *parent)
    : QWidget(parent)
{
    // Comes first in each of the constructors, because it gives the column all later rows are
    // added to.
    QVBoxLayout *column = fallbackShell(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    column->addWidget(fallbackTitle(fieldText(data, "name"_L1), fieldText(data, "condition"_L1), this));

    auto *temperatures = new QHBoxLayout;
    // The stretch gives the current temperature all spare width, which pushes the highest and
    // lowest to the trailing edge.
    temperatures->addWidget(text(fieldText(data, "currentTemp"_L1), NolkTextVariant::display, NolkTextTone::primary),
                            1);
    auto *range = new QVBoxLayout;
    range->setSpacing(0);
    range->addWidget(text(fieldText(data, "maxTemp"_L1), NolkTextVariant::body, NolkTextTone::primary), 0,
                     Qt::AlignTrailing);
    range->addWidget(text(fieldText(data, "minTemp"_L1), NolkTextVariant::caption, NolkTextTone::secondary), 0,
                     Qt::AlignTrailing);
    temperatures->addLayout(range);
    column->addLayout(temperatures);

    // Skipped when empty, since even an empty label would take up a row and its spacing.
    if (const QString tip = fieldText(data, "dressingTip"_L1); !tip.isEmpty())
        column->addWidget(limited(text(tip, NolkTextVariant::caption, NolkTextTone::secondary), 2));

    const QList<QJsonObject> details = objectsOf(data.value("details"_L1));
    if (!details.isEmpty()) {
        // Two a row, each half of the width less the gap.
        auto *grid = new QGridLayout;
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(int(space.insetCard()));
        grid->setVerticalSpacing(int(space.insetCard()));
        // Fills row by row: the fifth detail, i = 4, goes to row 2, column 0.
        for (int i = 0; i < details.size(); ++i)
            grid->addWidget(detailItem(details.at(i), this), i / 2, i % 2);
        // Equal stretches keep one column from taking more of the spare width because its texts
        // are longer.
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        column->addLayout(grid);
    }
}

WeatherFallbackMultiDayCard::WeatherFallbackMultiDayCard(const QJsonObject &data, QWidget *parent)
    : QWidget(parent)
{
    QVBoxLayout *column = fallbackShell(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    // The empty condition leaves the title with the flag and name alone.
    column->addWidget(fallbackTitle(fieldText(data, "name"_L1), QString(), this));

    // A missing highlight is no object either, so this one test covers both cases and the pill is
    // left out.
    if (const QJsonValue highlight = data.value("highlight"_L1); highlight.isObject()) {
        auto *pill = new QWidget;
        auto *row = new QHBoxLayout(pill);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(int(space.inlineTight()));
        auto *temperature
            = new ChatReplyText(fieldText(highlight.toObject(), "temperature"_L1), 20, NolkTextTone::primary);
        temperature->setObjectName(u"weather-fallback-highlight-temperature"_s);
        row->addWidget(temperature);
        row->addWidget(
            text(fieldText(highlight.toObject(), "description"_L1), NolkTextVariant::caption, NolkTextTone::secondary),
            1);
        // The surface wraps the finished row and adds the padding itself, which is why the row's
        // own margins are zero.
        auto *surface = new NolkSurface(NolkSurfaceVariant::subtle, pill);
        surface->setFillRole(&NolkColors::backgroundSubtle);
        surface->setBorderRadius(nolkShape(this).statusPill());
        const int pad = int(space.insetControl());
        surface->setPadding(QMargins(pad, int(space.inlineTight()), pad, int(space.inlineTight())));
        column->addWidget(surface);
    }

    // Each day is a separate row layout, so nothing lines the rows up by itself. The fixed widths
    // of the day and the low, with the stretch on the condition between them, make the columns
    // match; without them each row would follow its own texts.
    for (const QJsonObject &day : objectsOf(data.value("forecast"_L1))) {
        auto *row = new QHBoxLayout;
        row->setSpacing(int(space.inlineTight()));
        NolkText *name = limited(text(fieldText(day, "day"_L1), NolkTextVariant::body, NolkTextTone::primary), 1);
        // The width cannot grow with the text, so a longer name is cut with an ellipsis on its
        // single line.
        name->setFixedWidth(56);
        row->addWidget(name);
        row->addWidget(
            limited(text(fieldText(day, "condition"_L1), NolkTextVariant::caption, NolkTextTone::secondary), 1), 1);
        row->addWidget(text(fieldText(day, "highTemp"_L1), NolkTextVariant::body, NolkTextTone::primary));
        NolkText *low = text(fieldText(day, "lowTemp"_L1), NolkTextVariant::caption, NolkTextTone::secondary);
        low->setFixedWidth(52);
        // Sets the low against the trailing edge of its fixed box, so that values of different
        // lengths end at the same place.
        low->setTextAlign(Qt::AlignTrailing | Qt::AlignVCenter);
        row->addWidget(low);
        column->addLayout(row);
    }

    if (const QString tip = fieldText(data, "dressingTip"_L1); !tip.isEmpty())
        column->addWidget(limited(text(tip, NolkTextVariant::caption, NolkTextTone::secondary), 2));
}

WeatherFallbackAdviceCard::WeatherFallbackAdviceCard(const QJsonObject &data, QWidget *parent)
    : QWidget(parent)
{
    QVBoxLayout *column = fallbackShell(this);
    column->addWidget(fallbackTitle(fieldText(data, "name"_L1), fieldText(data, "condition"_L1), this));
    // Added even when the field is missing, unlike the description and the details below.
    column->addWidget(
        text(fieldText(data, "suggestion"_L1), NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::bold));
    if (const QString description = fieldText(data, "description"_L1); !description.isEmpty())
        column->addWidget(limited(text(description, NolkTextVariant::caption, NolkTextTone::secondary), 3));
    // All details share one row here, with equal stretches and no wrapping, so each further one
    // makes the others narrower.
    const QList<QJsonObject> details = objectsOf(data.value("details"_L1));
    if (!details.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(int(nolkSpace(this).insetControl()));
        for (const QJsonObject &detail : details)
            row->addWidget(detailItem(detail, this), 1);
        column->addLayout(row);
    }
}

} // namespace nolk
