/*
 * Builds the final tokens of a style by laying its package over the built-in values. Each resolver
 * first makes the built-in set, returns it unchanged when the catalog has no package at hand, and
 * otherwise walks a token table and overwrites the fields whose token resolves. The results are
 * returned by value, so changing one does not affect the built-in constants.
 */
#include "app/theme/design_style/nolk_style_resolver.h"

#include "app/common/text/json_text_form.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/design_style/nolk_design_style_grammar.h"

using namespace Qt::StringLiterals;

namespace nolk {

BrightnessScheme nolkSchemeOf(Brightness brightness)
{
    return brightness == Brightness::Dark ? BrightnessScheme::dark : BrightnessScheme::light;
}

namespace {

// May be null; each caller checks that and then keeps its built-in values.
const NolkDesignStylePackage *packageOf(NolkThemeStyle style)
{
    return NolkDesignStyleCatalog::peek(NolkThemeStyles::designPack(style));
}

} // namespace

NolkColors NolkStyleResolver::resolve(Brightness brightness, NolkThemeStyle style)
{
    NolkColors colors = NolkColors::resolveLegacy(style, brightness);
    // Set before the package check, so the id is right even when the built-in colours are returned
    // as they are.
    colors.designStyleId = NolkThemeStyles::designPack(style);
    const NolkDesignStylePackage *package = packageOf(style);
    if (!package)
        return colors;
    const BrightnessScheme scheme = nolkSchemeOf(brightness);
    for (const NolkColors::Role &role : NolkColors::roles()) {
        // A role without a token has no counterpart in packages and keeps its built-in colour.
        if (role.token.isEmpty())
            continue;
        // An absent colour or one that does not parse leaves the built-in one in place, so one bad
        // token does not affect the others.
        if (const auto color = package->resolveColor(role.token, scheme))
            colors.*role.field = *color;
    }
    return colors;
}

NolkFoundation NolkStyleResolver::resolveFoundation(Brightness brightness, NolkThemeStyle style)
{
    NolkFoundation foundation = NolkFoundation::fallback(style, brightness);
    const NolkDesignStylePackage *package = packageOf(style);
    if (!package)
        return foundation;
    const BrightnessScheme scheme = nolkSchemeOf(brightness);
    for (const NolkFoundation::Metric &metric : NolkFoundation::metrics()) {
        // A package value of 0 still counts as set, because the test is on the optional and not on
        // the number.
        if (const auto value = package->resolveDouble(metric.token, scheme))
            foundation.*metric.field = *value;
    }
    return foundation;
}

NolkTypeScale NolkStyleResolver::resolveTypeScale(Brightness brightness, NolkThemeStyle style)
{
    NolkTypeScale scale = NolkTypeScale::fallback(style, brightness);
    const NolkDesignStylePackage *package = packageOf(style);
    if (!package)
        return scale;
    const BrightnessScheme scheme = nolkSchemeOf(brightness);
    // Unlike the roles below, both families are replaced whenever a package exists, even if it
    // names none; the family lookup then works on an empty list.
    scale.uiFamily = package->resolvePrimaryFontFamily(false);
    scale.monoFamily = package->resolvePrimaryFontFamily(true);
    for (const NolkTypeScale::Role &role : NolkTypeScale::roles()) {
        // The role is replaced as a whole, not merged: a package role without a font size leaves
        // the size unset instead of keeping the built-in one.
        if (auto resolved = package->resolveTypeStyle(role.name, scheme))
            scale.*role.field = std::move(*resolved);
    }
    // The rhythm values are plain numbers and not text styles, so they have their own small table.
    const std::pair<qreal NolkTypeScale::*, QString> rhythms[] {
        {&NolkTypeScale::rhythmTight, u"type.rhythm.tight"_s},
        {&NolkTypeScale::rhythmHeading, u"type.rhythm.heading"_s},
        {&NolkTypeScale::rhythmBody, u"type.rhythm.body"_s},
        {&NolkTypeScale::rhythmReading, u"type.rhythm.reading"_s},
    };
    for (const auto &[field, token] : rhythms) {
        if (const auto value = package->resolveDouble(token, scheme))
            scale.*field = *value;
    }
    return scale;
}

NolkEffects NolkStyleResolver::resolveEffects(Brightness brightness, NolkThemeStyle style)
{
    const NolkEffects &builtin = NolkEffects::builtin(brightness);
    const NolkDesignStylePackage *package = packageOf(style);
    if (!package)
        return builtin;
    NolkEffects effects = builtin;
    const BrightnessScheme scheme = nolkSchemeOf(brightness);
    for (const NolkEffects::List &list : NolkEffects::lists()) {
        if (list.token.isEmpty())
            continue;
        // Reads the raw value instead of a typed one, since the shadow parser needs the text
        // together with a fallback.
        const QJsonValue value = package->semanticAt(list.token, scheme);
        if (value.isUndefined() || value.isNull())
            continue;
        // The fallback is the built-in list of the same field, so glowListening can never fall
        // back to the card shadow.
        effects.*list.field = parseNolkBoxShadows(jsonTextOrEmpty(value), builtin.*list.field);
    }
    return effects;
}

// Both branches agree, because a package takes its presentation from forId too; the second one
// answers before a package is available.
NolkStylePresentation NolkStyleResolver::presentationOf(NolkDesignStyleId id)
{
    if (const NolkDesignStylePackage *package = NolkDesignStyleCatalog::peek(id))
        return package->presentation();
    return NolkStylePresentation::forId(id);
}

} // namespace nolk
