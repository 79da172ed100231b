/*
 * Builds the typography section and the labels that state what the theme's type scale measures.
 * The role list comes from the page's data, while the printed sizes, weights and line heights come
 * from the NolkTypeScale, so a label follows the theme without an edit to the data. The small
 * lookup functions turn names in the data into the enums NolkText takes, each with a plain default
 * for unknown names. dsTypographySection gathers rows into lists and hands them to the shared
 * block builders.
 */
#include "app/pages/dev/design_system/design_system_typography.h"

#include "app/pages/dev/design_system/design_system_blocks.h"
#include "app/pages/dev/design_system/design_system_taxonomy.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_text.h"

#include <QtCore/QJsonObject>
#include <QtGui/QFontInfo>
#include <QtWidgets/QBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Finds the role by its exact name in the scale's role table and reads the style through a member
// pointer. The result points into `scale`, so it is valid only as long as that object lives; an
// unknown role gives nullptr, which callers must test.
const NolkTextStyle *dsTypeStyle(const QString &role, const NolkTypeScale &scale)
{
    // The interface rhythm is shown through the body style, so its name is swapped before the
    // search.
    const QString name = role == u"rhythmInterface"_s ? u"bodyDefault"_s : role;
    for (const NolkTypeScale::Role &each : NolkTypeScale::roles())
        if (each.name == name)
            return &(scale.*each.field);
    return nullptr;
}

// "regular" has no test of its own: it takes the final return, as an empty or unknown name does.
NolkTextWeight dsWeightOf(const QString &name)
{
    if (name == u"medium"_s)
        return NolkTextWeight::medium;
    if (name == u"semibold"_s)
        return NolkTextWeight::semibold;
    if (name == u"bold"_s)
        return NolkTextWeight::bold;
    return NolkTextWeight::regular;
}

NolkTextVariant dsVariantOf(const QString &name)
{
    static const QList<std::pair<QString, NolkTextVariant>> variants {
        {u"display"_s, NolkTextVariant::display},       {u"title"_s, NolkTextVariant::title},
        {u"titleSmall"_s, NolkTextVariant::titleSmall}, {u"bodyLarge"_s, NolkTextVariant::bodyLarge},
        {u"label"_s, NolkTextVariant::label},           {u"caption"_s, NolkTextVariant::caption},
        {u"micro"_s, NolkTextVariant::micro},
    };
    for (const auto &[key, variant] : variants)
        if (key == name)
            return variant;
    // "body" is left out of the table because it is also the default for names not found; dsToneOf
    // treats "primary" the same way.
    return NolkTextVariant::body;
}

NolkTextTone dsToneOf(const QString &name)
{
    static const QList<std::pair<QString, NolkTextTone>> tones {
        {u"secondary"_s, NolkTextTone::secondary}, {u"tertiary"_s, NolkTextTone::tertiary},
        {u"meta"_s, NolkTextTone::meta},           {u"disabled"_s, NolkTextTone::disabled},
        {u"accent"_s, NolkTextTone::accent},       {u"success"_s, NolkTextTone::success},
        {u"warning"_s, NolkTextTone::warning},     {u"danger"_s, NolkTextTone::danger},
    };
    for (const auto &[key, tone] : tones)
        if (key == name)
            return tone;
    return NolkTextTone::primary;
}

// The family a style's font resolves to here, then the first fallback that carries Chinese text.
QString dsFamilyLabel(const NolkTextStyle &style)
{
    // QFontInfo reports the family the system matched, which can differ from the one the style
    // asks for.
    const QString used = QFontInfo(style.font()).family();
    QString cjk;
    for (const QString &fallback : style.fontFamilyFallback)
        if (fallback.contains(u"CJK"_s) || fallback.contains(u"SC"_s)) {
            // The match is case-sensitive and the first hit wins, so the order of the fallback
            // list decides which family is named. With no hit the label ends after the first
            // family.
            cjk = fallback;
            break;
        }
    QString label = used + dsText(u"typoBuiltIn");
    if (!cjk.isEmpty())
        label += u" · "_s + dsText(u"typoCjk") + u' ' + cjk;
    return label;
}

} // namespace

QString dsTypeRoleLabel(const QString &role, const NolkTypeScale &scale)
{
    QString label;
    QString weight;
    for (const QJsonValue &value : dsDataList(u"typeRoles")) {
        const QJsonObject entry = value.toObject();
        if (entry.value(u"role"_s).toString() == role) {
            // The loop doesn't stop at a match, so the last of several entries with the same role
            // gives the label and weight. A role missing from the data leaves both empty.
            label = entry.value(u"label"_s).toString();
            weight = entry.value(u"weight"_s).toString();
        }
    }
    const NolkTextStyle *style = dsTypeStyle(role, scale);
    // Rounded to whole pixels, so 17.5 prints as "18px". An unknown role or a style without a size
    // prints "?".
    const QString size = style && style->fontSize ? QString::number(std::lround(*style->fontSize)) : u"?"_s;
    if (role == u"rhythmInterface"_s) {
        // Two fixed decimals, so a height of 1.5 reads "1.50".
        const QString height = style && style->height ? QString::number(*style->height, 'f', 2) : u"?"_s;
        return label + u" · "_s + size + u"px · "_s + dsText(u"typoLineHeight") + u' ' + height;
    }
    // The scale's own weight comes first. The weight named in the data is used only when the scale
    // lacks the role, and "?" only when the data gives none either.
    const QString numeric = style ? QString::number(style->fontWeight)
                                  : (weight.isEmpty() ? u"?"_s : QString::number(nolkFontWeightOf(dsWeightOf(weight))));
    return label + u" · "_s + size + u"px · "_s + numeric;
}

int dsTypeRoleCount()
{
    return int(dsDataList(u"typeRoles").size());
}

QWidget *dsTypographySection(const QWidget *context)
{
    // One copy of the scale serves every row, so the labels and the line heights below agree with
    // each other.
    const NolkTypeScale scale = nolkType(context);
    const NolkSpaceMetrics space = nolkSpace(context);
    QList<QWidget *> roles;
    for (const QJsonValue &value : dsDataList(u"typeRoles")) {
        const QJsonObject entry = value.toObject();
        const QString role = entry.value(u"role"_s).toString();
        // The specimen is drawn from the entry's variant and weight, while its label looks up the
        // role in the scale. A change to an entry's role therefore needs its variant and weight
        // changed with it.
        auto *specimen = new NolkText(dsText(u"typoSpecimen"), dsVariantOf(entry.value(u"variant"_s).toString()),
                                      NolkTextTone::primary, dsWeightOf(entry.value(u"weight"_s).toString()));
        roles.append(dsScaleRow(context, entry.value(u"token"_s).toString(), dsTypeRoleLabel(role, scale), specimen));
    }
    QList<QWidget *> weights;
    for (const auto &[name, weight] : QList<std::pair<QString, NolkTextWeight>> {
             {u"regular"_s, NolkTextWeight::regular},
             {u"medium"_s, NolkTextWeight::medium},
             {u"semibold"_s, NolkTextWeight::semibold},
             {u"bold"_s, NolkTextWeight::bold},
         })
        weights.append(dsScaleRow(
            context, name, QString::number(nolkFontWeightOf(weight)),
            new NolkText(dsText(u"typoWeightSpecimen"), NolkTextVariant::bodyLarge, NolkTextTone::primary, weight)));
    const NolkTextStyle mono = AppTheme::monoLabel();
    // Printed without decimals, so a spacing of 1.6 reads "2px"; an unset spacing reads as zero.
    const QString wordmark = scale.displayBrand.letterSpacing
        ? QString::number(*scale.displayBrand.letterSpacing, 'f', 0) + u"px"_s
        : u"0px"_s;
    // The line heights use the default number format, which drops trailing zeros: 1.50 appears
    // here as "1.5", unlike in dsTypeRoleLabel.
    const QList<QWidget *> families {
        dsScaleRow(context, u"font.family.ui"_s, dsFamilyLabel(scale.bodyDefault),
                   new NolkText(dsText(u"typoUiSpecimen"), NolkTextVariant::titleSmall, NolkTextTone::primary,
                                NolkTextWeight::regular)),
        dsScaleRow(context, u"font.family.mono"_s, dsFamilyLabel(mono),
                   new NolkMonoLabel(u"MONO · SOURCE 17A · 42.5 PX"_s, NolkTextTone::primary, NolkTextWeight::medium)),
        dsScaleRow(context, u"font.lineHeight.tight"_s, QString::number(scale.rhythmTight)),
        dsScaleRow(context, u"font.lineHeight.heading"_s, QString::number(scale.rhythmHeading)),
        dsScaleRow(context, u"font.lineHeight.body"_s, QString::number(scale.rhythmBody)),
        dsScaleRow(context, u"font.lineHeight.relaxed"_s, QString::number(scale.rhythmReading)),
        dsScaleRow(context, u"font.letterSpacing.wordmark"_s, wordmark),
    };
    // The monospaced sample comes first and is fixed in code; the samples after it follow the
    // order of "toneSpecimens" in the data.
    QList<QWidget *> tones {new NolkMonoLabel(u"space.section.spacious · shape.overlay.dialog"_s, NolkTextTone::primary,
                                              NolkTextWeight::medium)};
    for (const QJsonValue &value : dsDataList(u"toneSpecimens")) {
        const QJsonObject entry = value.toObject();
        tones.append(new NolkText(entry.value(u"text"_s).toString(), NolkTextVariant::body,
                                  dsToneOf(entry.value(u"tone"_s).toString()), NolkTextWeight::regular));
    }
    // Only the number is taken from the category; the title and description are the section's own
    // texts. The reference is used at once, before a locale change could rebuild the list behind
    // it.
    const DsCategory &category = dsCategoryByKey(u"typography"_s);
    const int related = int(space.stackRelated());
    return dsSectionBody(
        context,
        {
            dsSectionHeader(context, category.number, dsText(u"typoTitle"), dsText(u"typoDescription")),
            dsShowcase(context, dsText(u"typoScale"), dsText(u"typoScaleCaption"), dsColumn(roles, 0)),
            dsShowcase(context, dsText(u"typoWeights"), {}, dsColumn(weights, 0)),
            dsShowcase(context, dsText(u"typoFamilies"), {}, dsColumn(families, related)),
            dsShowcase(context, dsText(u"typoTones"), {}, dsColumn(tones, related)),
        });
}

} // namespace nolk
