/*
 * Turns a style package's JSON into one token tree for light, one for dark and a font-family map,
 * then answers typed lookups on them. The factory fills the object once, and the lookups only read
 * it. Colours, numbers and type styles all start from the same dotted-path walk and give null when
 * the token is absent, which lets a caller keep the value it already has.
 */
#include "app/theme/design_style/nolk_design_style_package.h"

#include "app/common/text/json_text_form.h"
#include "app/theme/design_style/nolk_design_style_grammar.h"
#include "app/theme/design_style/nolk_font_fallbacks.h"

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// A missing key reads as undefined and an explicit JSON null as null; both count as "not set"
// here.
bool isNull(const QJsonValue &v)
{
    return v.isNull() || v.isUndefined();
}

// Picks schemes.<name>.semantic. A missing or non-object step on the way gives an empty tree, in
// which every later lookup ends as undefined.
QJsonObject schemeTree(const QJsonValue &schemes, const QString &name)
{
    if (!schemes.isObject())
        return {};
    const QJsonValue scheme = schemes.toObject().value(name);
    if (!scheme.isObject())
        return {};
    const QJsonValue semantic = scheme.toObject().value(u"semantic"_s);
    return semantic.isObject() ? semantic.toObject() : QJsonObject();
}

} // namespace

NolkStylePresentation NolkStylePresentation::forId(NolkDesignStyleId id)
{
    if (id == NolkDesignStyleId::goldenLiquidGlass || id == NolkDesignStyleId::glassMorphism)
        return NolkStylePresentation(u"liquidGlass"_s);
    return NolkStylePresentation();
}

// Does not fail: parts that are missing or of the wrong type stay empty, so even an empty root
// gives a usable package with no overrides.
NolkDesignStylePackage NolkDesignStylePackage::fromJson(NolkDesignStyleId id, const QJsonObject &root)
{
    NolkDesignStylePackage package;
    package.m_id = id;
    package.m_stylePackId = NolkDesignStyleIds::id(id);
    // The pack id starts as the id of the requested style and is replaced only when
    // _meta.stylePackId is present and not null. m_id keeps the caller's value in both cases.
    if (const QJsonValue meta = root.value(u"_meta"_s); meta.isObject()) {
        const QJsonValue packId = meta.toObject().value(u"stylePackId"_s);
        if (!isNull(packId))
            package.m_stylePackId = jsonTextOrEmpty(packId);
    }
    const QJsonValue schemes = root.value(u"schemes"_s);
    package.m_light = schemeTree(schemes, u"light"_s);
    package.m_dark = schemeTree(schemes, u"dark"_s);
    // The family map sits beside "light" and "dark" under schemes, so both brightnesses share it.
    if (schemes.isObject()) {
        const QJsonValue family = schemes.toObject().value(u"family"_s);
        if (family.isObject()) {
            const QJsonObject map = family.toObject();
            for (auto it = map.begin(); it != map.end(); ++it)
                package.m_family.insert(it.key(), jsonTextOrEmpty(it.value()));
        }
    }
    package.m_presentation = NolkStylePresentation::forId(id);
    return package;
}

// Walks one key per segment: "depth.card" looks up "depth", then "card" inside it. A key that
// itself contains a dot cannot be reached.
QJsonValue NolkDesignStylePackage::semanticAt(const QString &path, BrightnessScheme scheme) const
{
    QJsonValue current = scheme == BrightnessScheme::dark ? m_dark : m_light;
    for (const QStringView segment : QStringView(path).split(u'.')) {
        // Reached when a segment is left but the value so far is a leaf or absent, as for
        // "depth.card.x" where "card" is a string.
        if (!current.isObject())
            return QJsonValue(QJsonValue::Undefined);
        current = current.toObject().value(segment);
    }
    return current;
}

std::optional<QColor> NolkDesignStylePackage::resolveColor(const QString &path, BrightnessScheme scheme) const
{
    const QJsonValue value = semanticAt(path, scheme);
    if (isNull(value))
        return std::nullopt;
    return parseNolkCssColor(jsonTextOrEmpty(value));
}

// Takes a JSON number as it is and also a string holding just a number, so 12.5 and " 12.5 " give
// the same result, while "12px" gives null.
std::optional<double> NolkDesignStylePackage::resolveDouble(const QString &path, BrightnessScheme scheme) const
{
    const QJsonValue value = semanticAt(path, scheme);
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(d))
            return d;
    }
    return std::nullopt;
}

// Gives null only when the role is not an object. Otherwise the style is built from this object
// alone, and a missing size or line height stays unset in it.
std::optional<NolkTextStyle> NolkDesignStylePackage::resolveTypeStyle(const QString &role,
                                                                      BrightnessScheme scheme) const
{
    const QJsonValue value = semanticAt(u"type."_s + role, scheme);
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // Only JSON numbers count for sizes and spacing; anything else is left unset.
    const auto number = [&](const QString &key) -> std::optional<double> {
        const QJsonValue v = object.value(key);
        return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
    };
    NolkTextStyle style;
    style.fontSize = number(u"fontSize"_s);
    const auto lineHeight = number(u"lineHeight"_s);
    // The package states line height as a length, the style keeps it as a multiple of the font
    // size: 24 over 16 gives 1.5. The size check keeps a zero size from dividing.
    if (style.fontSize && lineHeight && *style.fontSize > 0)
        style.height = *lineHeight / *style.fontSize;
    style.fontWeight = parseNolkFontWeight(jsonTextOrEmpty(object.value(u"fontWeight"_s)));
    style.letterSpacing = parseNolkLetterSpacing(number(u"letterSpacing"_s), style.fontSize);
    const QJsonValue familyValue = object.value(u"fontFamily"_s);
    // Only an absent key selects the interface family; an explicit null goes through the text
    // conversion instead.
    const QString reference = familyValue.isUndefined() ? u"$family.interface"_s : jsonTextOrEmpty(familyValue);
    // Decided on the raw reference, before the family map replaces it, so "$family.data" is mono
    // whatever family it leads to.
    const bool mono = reference.contains(u"data"_s);
    style.fontFamily = resolveBundledFontFamily(resolveFamilyRef(reference, m_family), mono);
    style.fontFamilyFallback = mono ? NolkFontFallbacks::mono() : NolkFontFallbacks::ui();
    return style;
}

// Without a "data" entry a mono request falls back to the interface list, but mono is still passed
// on to the family lookup.
QString NolkDesignStylePackage::resolvePrimaryFontFamily(bool mono) const
{
    QString list;
    if (mono && m_family.contains(u"data"_s))
        list = m_family.value(u"data"_s);
    else
        list = m_family.value(u"interface"_s);
    return resolveBundledFontFamily(list, mono);
}

} // namespace nolk
