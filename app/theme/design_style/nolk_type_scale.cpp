/*
 * Turns text styles into QFonts and builds, blends and looks up the built-in type scale. A style
 * carries one family plus a fallback list; font() adjusts that list to the locale, thins out
 * families that are not installed, then applies size, weight and spacing.
 * NolkTypeScale::fallback() fills its roles from the NolkTypography builders, and lerp() walks the
 * same roles through the roles() table. Static tables and sets here are built on first use and
 * kept for the rest of the process.
 */
#include "app/theme/design_style/nolk_type_scale.h"

#include "app/theme/design_style/nolk_colors.h"
#include "app/theme/design_style/nolk_font_fallbacks.h"
#include "app/theme/design_style/nolk_foundation.h"

#include <QtCore/QSet>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

// Order is preference: when two families both have a glyph, the earlier one draws it. Shared
// ideographs therefore take Simplified Chinese shapes unless forLocale() moves a Japanese family
// ahead.
QStringList NolkFontFallbacks::ui()
{
    return {u"PingFang SC"_s,
            u"PingFang TC"_s,
            u"PingFang HK"_s,
            u"Noto Sans CJK SC"_s,
            u"Noto Sans CJK TC"_s,
            u"Noto Sans CJK HK"_s,
            u"Noto Sans CJK JP"_s,
            u"Noto Sans CJK KR"_s,
            thai,
            arabic,
            emoji,
            u"-apple-system"_s,
            u"BlinkMacSystemFont"_s,
            u"system-ui"_s,
            u"sans-serif"_s};
}

// forLocale() recognises a monospace list by its "Noto Sans Mono CJK SC" entry. Without that
// entry, Japanese text would get only the proportional Japanese family.
QStringList NolkFontFallbacks::mono()
{
    return {u"PingFang SC"_s,
            u"PingFang TC"_s,
            u"PingFang HK"_s,
            u"Noto Sans Mono CJK SC"_s,
            u"Noto Sans CJK SC"_s,
            thaiMono,
            arabic,
            emoji,
            u"ui-monospace"_s,
            u"SFMono-Regular"_s,
            u"Menlo"_s,
            u"monospace"_s};
}

QStringList NolkFontFallbacks::forLocale(QStringList families, const QLocale &locale)
{
    if (locale.language() != QLocale::Japanese)
        return families;
    // Removing these names before inserting them keeps each one in the list once, even when it was
    // already there, as "Noto Sans CJK JP" is in ui().
    QStringList japanese {u"Noto Sans CJK JP"_s};
    if (families.contains(u"Noto Sans Mono CJK SC"_s))
        japanese.prepend(u"Noto Sans Mono CJK JP"_s);
    for (const QString &family : std::as_const(japanese))
        families.removeAll(family);
    const auto first = std::find_if(families.cbegin(), families.cend(), [](const QString &family) {
        return family.startsWith(u"PingFang"_s) || family.contains(u" CJK "_s);
    });
    // The index is taken before inserting because insert() invalidates the iterators. With no
    // PingFang or CJK family in the list it equals the size, so the Japanese families go to the
    // end. For Inter followed by ui() it is 1, just before "PingFang SC".
    const qsizetype at = first - families.cbegin();
    for (qsizetype i = 0; i < japanese.size(); ++i)
        families.insert(at + i, japanese[i]);
    return families;
}

// Filters the list and keeps its order; nothing is moved forward. Missing families are dropped
// only when they stand between the first entry and the last installed one. With A, B, C, D, E and
// only C installed, the result is A, C, D, E.
QStringList NolkFontFallbacks::installedFirst(const QStringList &families)
{
    // Read once, so a font registered after the first call is not seen as installed here.
    // Application fonts have to be added before any style asks for its font.
    static const QSet<QString> installed = [] {
        QSet<QString> names;
        for (const QString &family : QFontDatabase::families()) {
            names.insert(family);
            // "Family [Foundry]" where two foundries make a family of one name.
            if (const qsizetype bracket = family.indexOf(u" ["_s); bracket > 0)
                names.insert(family.left(bracket));
        }
        return names;
    }();
    // Stays 0 when nothing in the list is installed, and then the loop below keeps every family.
    qsizetype lastInstalled = 0;
    for (qsizetype i = 0; i < families.size(); ++i)
        if (installed.contains(families[i]))
            lastInstalled = i;
    QStringList kept;
    kept.reserve(families.size());
    for (qsizetype i = 0; i < families.size(); ++i)
        if (i == 0 || i >= lastInstalled || installed.contains(families[i]))
            kept.append(families[i]);
    return kept;
}

QString NolkFontSet::uiFamily()
{
    return u"Inter"_s;
}
QString NolkFontSet::monoFamily()
{
    return u"JetBrains Mono"_s;
}

qreal nolkLogicalDpi()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInchY();
    return 96.0;
}

// Sizes below one pixel become 1, since QFont rejects a pixel size of zero or less. At 96 DPI,
// 12.5 px becomes 12.5 * 72 / 96 = 9.375 pt, while 14 px stays a pixel size and does not depend on
// the DPI.
void nolkSetFontPixelSize(QFont &font, qreal pixelSize)
{
    const qreal size = std::max<qreal>(1.0, pixelSize);
    const qreal whole = std::round(size);
    if (std::abs(size - whole) < 1e-6) {
        font.setPixelSize(static_cast<int>(whole));
        return;
    }
    // QFont takes whole pixels only; a point size at the logical DPI keeps the fraction.
    font.setPointSizeF(size * 72.0 / nolkLogicalDpi());
}

QFont NolkTextStyle::font() const
{
    QFont f;
    QStringList families {fontFamily};
    families += fontFamilyFallback;
    f.setFamilies(NolkFontFallbacks::installedFirst(NolkFontFallbacks::forLocale(families)));
    nolkSetFontPixelSize(f, fontSize.value_or(14));
    // The clamp keeps the cast inside the weight range QFont accepts.
    f.setWeight(static_cast<QFont::Weight>(std::clamp(fontWeight, 100, 900)));
    if (letterSpacing && *letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
    f.setUnderline(underline);
    f.setStrikeOut(lineThrough);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// A size of 14 with a factor of 1.6 gives 22.4 px. If either the factor or the size is absent, the
// real font is measured, which means building it through font().
qreal NolkTextStyle::lineHeight() const
{
    if (height && fontSize)
        return *height * *fontSize;
    return QFontMetricsF(font()).height();
}

NolkTextStyle NolkTextStyle::lerp(const NolkTextStyle &a, const NolkTextStyle &b, double t)
{
    // Members that cannot be blended (family, fallbacks, underline, strike-out) switch sides at
    // the halfway point. A colour set on only one side switches in the same way.
    const bool takeB = std::isnan(t) || t >= 0.5;
    NolkTextStyle r = takeB ? b : a;
    // Blends only when both ends are set; otherwise it takes the nearer side's value, which may be
    // absent.
    const auto mix = [t](const std::optional<qreal> &x, const std::optional<qreal> &y) -> std::optional<qreal> {
        if (x && y)
            return *x + (*y - *x) * t;
        return t < 0.5 ? x : y;
    };
    r.fontSize = mix(a.fontSize, b.fontSize);
    r.letterSpacing = mix(a.letterSpacing, b.letterSpacing);
    r.height = mix(a.height, b.height);
    // Weights step through the nine values.
    r.fontWeight = std::clamp(
        static_cast<int>(std::lround((a.fontWeight + (b.fontWeight - a.fontWeight) * t) / 100.0)) * 100, 100, 900);
    if (a.color && b.color)
        r.color = nolkLerpColor(*a.color, *b.color, t);
    return r;
}

NolkTextStyle NolkTypography::ui(int weight, qreal size, qreal height)
{
    NolkTextStyle s;
    s.fontFamily = u"Inter"_s;
    s.fontFamilyFallback = NolkFontFallbacks::ui();
    s.fontWeight = weight;
    s.fontSize = size;
    s.height = height;
    // An explicit zero rather than an absent value, so lerp() can blend the spacing with another
    // set value; font() skips a zero.
    s.letterSpacing = 0;
    return s;
}

#define NOLK_TYPE_ROLE(field)                                                                                          \
    {                                                                                                                  \
        &NolkTypeScale::field, QStringLiteral(#field)                                                                  \
    }

// lerp() reaches the text roles only through this table. A new role must be added here too, or it
// will jump at the halfway point instead of blending.
const QList<NolkTypeScale::Role> &NolkTypeScale::roles()
{
    static const QList<Role> table {
        NOLK_TYPE_ROLE(displayBrand),   NOLK_TYPE_ROLE(headingHero),       NOLK_TYPE_ROLE(headingPage),
        NOLK_TYPE_ROLE(headingSection), NOLK_TYPE_ROLE(headingSubsection), NOLK_TYPE_ROLE(bodyReading),
        NOLK_TYPE_ROLE(bodyLarge),      NOLK_TYPE_ROLE(bodyDefault),       NOLK_TYPE_ROLE(controlLabel),
        NOLK_TYPE_ROLE(uiLabel),        NOLK_TYPE_ROLE(supportingCaption), NOLK_TYPE_ROLE(supportingMicro),
        NOLK_TYPE_ROLE(dataPrice),      NOLK_TYPE_ROLE(dataValue),         NOLK_TYPE_ROLE(feedbackMessage),
    };
    return table;
}

// The style and brightness are recorded on the result but do not change any role. The rhythm
// members keep their defaults from the struct.
NolkTypeScale NolkTypeScale::fallback(NolkThemeStyle style, Brightness brightness)
{
    NolkTypeScale t;
    t.style = style;
    t.brightness = brightness;
    t.uiFamily = u"Inter"_s;
    t.monoFamily = u"JetBrains Mono"_s;
    t.displayBrand = NolkTypography::display();
    t.headingHero = NolkTypography::title();
    t.headingPage = NolkTypography::titleSmall();
    t.headingSection = NolkTypography::titleSmall();
    t.headingSubsection = NolkTypography::label();
    t.bodyReading = NolkTypography::body();
    t.bodyLarge = NolkTypography::bodyLarge();
    t.bodyDefault = NolkTypography::body();
    t.controlLabel = NolkTypography::label();
    t.uiLabel = NolkTypography::label();
    t.supportingCaption = NolkTypography::caption();
    t.supportingMicro = NolkTypography::micro();
    t.dataPrice = NolkTypography::titleSmall();
    t.dataValue = NolkTypography::label();
    t.feedbackMessage = NolkTypography::body();
    return t;
}

// Names are matched exactly and with case. The reference points into this scale, so the scale must
// outlive it; do not call this on a temporary.
const NolkTextStyle &NolkTypeScale::forVariant(const QString &name) const
{
    if (name == u"display")
        return displayBrand;
    if (name == u"title")
        return headingHero;
    if (name == u"titleSmall")
        return headingPage;
    if (name == u"bodyLarge")
        return bodyLarge;
    if (name == u"label")
        return controlLabel;
    if (name == u"caption")
        return supportingCaption;
    if (name == u"micro")
        return supportingMicro;
    if (name == u"price")
        return dataPrice;
    return bodyDefault;
}

NolkTypeScale NolkTypeScale::lerp(const NolkTypeScale *other, double t) const
{
    if (!other)
        return *this;
    // Style, brightness and the two family names come from the nearer scale. The roles and rhythms
    // copied along with them are overwritten below.
    NolkTypeScale r = (std::isnan(t) || t >= 0.5) ? *other : *this;
    for (const Role &role : roles())
        r.*role.field = NolkTextStyle::lerp(this->*role.field, other->*role.field, t);
    r.rhythmTight = rhythmTight + (other->rhythmTight - rhythmTight) * t;
    r.rhythmHeading = rhythmHeading + (other->rhythmHeading - rhythmHeading) * t;
    r.rhythmBody = rhythmBody + (other->rhythmBody - rhythmBody) * t;
    r.rhythmReading = rhythmReading + (other->rhythmReading - rhythmReading) * t;
    return r;
}

// Takes its size from the built-in micro role, 10, so with the 1.6 factor a line is 16 px high.
NolkTextStyle AppTheme::monoLabel()
{
    static const NolkTypeScale scale = NolkTypeScale::fallback();
    NolkTextStyle s;
    s.fontFamily = u"JetBrains Mono"_s;
    s.fontFamilyFallback = NolkFontFallbacks::mono();
    s.fontSize = scale.supportingMicro.fontSize;
    s.fontWeight = 500;
    s.letterSpacing = 0;
    s.height = 1.6;
    s.color = nolkArgb(0xFF6E6B65);
    return s;
}

qreal AppTheme::iconXs()
{
    static const NolkFoundation foundation = NolkFoundation::fallback();
    return foundation.iconInline;
}

} // namespace nolk
