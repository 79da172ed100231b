/*
 * Keeps one table of the styles with their names, labels, codes and pack ids, and answers every
 * conversion between them from it. The theme style and the design style id are two enums over the
 * same rows, converted by a plain cast, so their values must match each other and the row order.
 * Text lookups accept several spellings; some end in the classic style, one reports failure.
 */
#include "app/theme/design_style/nolk_theme_style.h"

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

struct StyleRow {
    NolkThemeStyle style;
    QString name;
    QString label;
    QString code;
    QString packId;
};

// The order is part of the contract: row() uses the enum value as the index. A new style goes at
// the position of its value, or every style after it gets the wrong texts.
const QList<StyleRow> &styleRows()
{
    static const QList<StyleRow> rows {
        {NolkThemeStyle::classic, u"classic"_s, u"经典"_s, u"CLASSIC"_s, u"classic"_s},
        {NolkThemeStyle::dawn, u"dawn"_s, u"晕染"_s, u"DAWN"_s, u"dawn"_s},
        {NolkThemeStyle::ink, u"ink"_s, u"墨"_s, u"INK"_s, u"ink"_s},
        {NolkThemeStyle::paper, u"paper"_s, u"纸感"_s, u"PAPER"_s, u"paper"_s},
        {NolkThemeStyle::gold, u"gold"_s, u"鎏金"_s, u"GOLD"_s, u"gold"_s},
        {NolkThemeStyle::goldenLiquidGlass, u"goldenLiquidGlass"_s, u"金色液体玻璃"_s, u"GOLDGLASS"_s,
         u"golden-liquid-glass"_s},
        {NolkThemeStyle::ostrel, u"ostrel"_s, u"Ostrel"_s, u"OST"_s, u"ostrel"_s},
        {NolkThemeStyle::rimbask, u"rimbask"_s, u"Rimbask"_s, u"RIMB"_s, u"rimbask"_s},
        {NolkThemeStyle::material3, u"material3"_s, u"Material 3"_s, u"M3"_s, u"material3"_s},
        {NolkThemeStyle::glassMorphism, u"glassMorphism"_s, u"Glass Morphism"_s, u"GLASSMORPH"_s, u"glass-morphism"_s},
    };
    return rows;
}

const StyleRow &row(NolkThemeStyle style)
{
    return styleRows().at(static_cast<int>(style));
}

} // namespace

const QList<NolkThemeStyle> &NolkThemeStyles::values()
{
    // Built once from the table on first use, so a new row appears here by itself.
    static const QList<NolkThemeStyle> all = [] {
        QList<NolkThemeStyle> list;
        for (const StyleRow &r : styleRows())
            list.append(r.style);
        return list;
    }();
    return all;
}

QString NolkThemeStyles::name(NolkThemeStyle style)
{
    return row(style).name;
}
QString NolkThemeStyles::label(NolkThemeStyle style)
{
    return row(style).label;
}
QString NolkThemeStyles::code(NolkThemeStyle style)
{
    return row(style).code;
}
QString NolkThemeStyles::packId(NolkThemeStyle style)
{
    return row(style).packId;
}

// Goes through the pack id text: glassMorphism gives "glass-morphism", which fromId maps back to
// the design style of the same row.
NolkDesignStyleId NolkThemeStyles::designPack(NolkThemeStyle style)
{
    return NolkDesignStyleIds::fromId(packId(style));
}

// Gives null for unknown text, which lets the caller choose its own default. Matching is
// case-sensitive.
std::optional<NolkThemeStyle> NolkThemeStyles::fromDesignPackId(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString &t = *text;
    // These spellings are listed by hand because the loop below compares names only, and the
    // hyphenated pack ids differ from the names.
    if (t == u"nolk-minimal" || t == u"nolkMinimal" || t == u"classic")
        return NolkThemeStyle::classic;
    if (t == u"golden-liquid-glass" || t == u"goldenLiquidGlass")
        return NolkThemeStyle::goldenLiquidGlass;
    if (t == u"glass-morphism" || t == u"glassMorphism")
        return NolkThemeStyle::glassMorphism;
    for (const StyleRow &r : styleRows()) {
        if (r.name == t)
            return r.style;
    }
    return std::nullopt;
}

// Always gives a style: absent or unknown text ends as classic. Pack ids and names are tried
// first, then the short codes, so "GOLDGLASS" is found only by the loop.
NolkThemeStyle NolkThemeStyles::fromName(const std::optional<QString> &text)
{
    if (!text)
        return NolkThemeStyle::classic;
    if (const auto byPack = fromDesignPackId(text))
        return *byPack;
    for (const StyleRow &r : styleRows()) {
        if (r.name == *text || r.code == *text)
            return r.style;
    }
    return NolkThemeStyle::classic;
}

const QList<NolkDesignStyleId> &NolkDesignStyleIds::values()
{
    static const QList<NolkDesignStyleId> all = [] {
        QList<NolkDesignStyleId> list;
        // The cast relies on both enums giving a style the same number.
        for (const StyleRow &r : styleRows())
            list.append(static_cast<NolkDesignStyleId>(r.style));
        return list;
    }();
    return all;
}

QString NolkDesignStyleIds::id(NolkDesignStyleId id)
{
    return row(static_cast<NolkThemeStyle>(id)).packId;
}
QString NolkDesignStyleIds::name(NolkDesignStyleId id)
{
    return row(static_cast<NolkThemeStyle>(id)).name;
}

// The file is named after the pack id, not the name: goldenLiquidGlass gives
// "assets/design_styles/golden-liquid-glass.json".
QString NolkDesignStyleIds::assetPath(NolkDesignStyleId id)
{
    return u"assets/design_styles"_s + u'/' + NolkDesignStyleIds::id(id) + u".json"_s;
}

// Accepts pack ids and names but no codes. Unknown text gives classic, so a caller cannot tell a
// typo from a real request for classic.
NolkDesignStyleId NolkDesignStyleIds::fromId(const QString &text)
{
    if (text == u"nolk-minimal" || text == u"nolkMinimal")
        return NolkDesignStyleId::classic;
    for (const NolkDesignStyleId value : values()) {
        if (id(value) == text || name(value) == text)
            return value;
    }
    return NolkDesignStyleId::classic;
}

} // namespace nolk
