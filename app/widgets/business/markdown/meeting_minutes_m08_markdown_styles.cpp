/*
 * Turns the theme that a widget sees into text styles and a whole markdown config. Nothing is kept
 * between calls, so a result holds the theme's values of that moment and a theme change needs a
 * new call. The config is gathered from the smaller style functions, so a change to body also
 * reaches paragraphs, links and headings of an unknown level.
 */
#include "app/widgets/business/markdown/meeting_minutes_m08_markdown_styles.h"

#include "app/theme/nolk_theme_context.h"

namespace nolk {

MeetingMinutesM08EditorTokens MeetingMinutesM08EditorTokens::of(const QWidget *context)
{
    return MeetingMinutesM08EditorTokens {nolkColors(context), nolkFoundation(context)};
}

NolkTextStyle MeetingMinutesM08MarkdownStyles::body(const QWidget *context)
{
    NolkTextStyle style = nolkText(context).bodyMedium;
    // A colour the theme's style brings stays; only a missing one is filled in.
    if (!style.color)
        style.color = nolkColors(context).textPrimary;
    return style;
}

NolkTextStyle MeetingMinutesM08MarkdownStyles::heading(const QWidget *context, int level)
{
    const NolkTypeScale type = nolkType(context);
    const NolkColors colors = nolkColors(context);
    switch (level) {
    case 1: return type.headingHero.withColor(colors.textPrimary);
    case 2: return type.headingPage.withColor(colors.textPrimary);
    case 3: return type.headingSection.withColor(colors.textPrimary);
    case 4: return type.headingSubsection.withColor(colors.textPrimary);
    // Levels 5 and 6 look the same: caption text told apart by its weight and the secondary
    // colour.
    case 5:
    case 6: return type.supportingCaption.withColor(colors.textSecondary).withWeight(600);
    // A level outside 1 to 6, such as 0 or 7, reads as plain body text.
    default: return body(context);
    }
}

NolkTextStyle MeetingMinutesM08MarkdownStyles::strong(const QWidget *context)
{
    const NolkTypeScale type = nolkType(context);
    // The weight follows the theme's displayBrand style, everything but weight and colour follows
    // bodyDefault.
    return type.bodyDefault.withColor(nolkColors(context).textPrimary).withWeight(type.displayBrand.fontWeight);
}

NolkTextStyle MeetingMinutesM08MarkdownStyles::blockquoteText(const QWidget *context)
{
    NolkTextStyle style = nolkType(context).bodyDefault.withColor(nolkColors(context).textPrimary);
    style.height = 1.6;
    return style;
}

NolkTextStyle MeetingMinutesM08MarkdownStyles::codeBlockTextStyle(const QWidget *context)
{
    const NolkTypeScale type = nolkType(context);
    NolkTextStyle style = type.supportingCaption.withColor(nolkColors(context).textPrimary);
    style.fontFamily = type.monoFamily;
    // The fallbacks came with the caption's own family, so they must not stay behind the mono one.
    style.fontFamilyFallback.clear();
    return style;
}

NolkTextStyle MeetingMinutesM08MarkdownStyles::inlineCodeStyle(const QWidget *context)
{
    return codeBlockTextStyle(context);
}

qreal MeetingMinutesM08MarkdownStyles::blockquotePadding(const QWidget *context)
{
    return nolkSpace(context).insetControl();
}

NolkMarkdownConfig MeetingMinutesM08MarkdownStyles::markdownWidgetConfigs(const QWidget *context)
{
    const NolkColors colors = nolkColors(context);
    const NolkSpaceMetrics space = nolkSpace(context);
    const NolkStrokeMetrics stroke = nolkStroke(context);
    NolkMarkdownConfig config;
    // Levels count from 1 and the array from 0: level 1 fills headings[0], level 6 headings[5].
    // Levels 1 and 2 get the stackRelated padding above, 3 to 6 inlineTight.
    for (int level = 1; level <= 6; ++level)
        config.headings[size_t(level - 1)]
            = {heading(context, level), level <= 2 ? space.stackRelated() : space.inlineTight()};
    config.paragraph = body(context);
    config.inlineCode = inlineCodeStyle(context);
    config.inlineCodeBackground = colors.backgroundMark;
    // Comment, keyword, string, function, constant, tag.
    config.codeBlock = {space.insetControl(),
                        colors.backgroundSubtle,
                        colors.borderSubtle,
                        nolkShape(context).containerCompact(),
                        codeBlockTextStyle(context),
                        {QColor(0x69, 0x69, 0x69), QColor(0x79, 0x28, 0xa1), QColor(0x00, 0x80, 0x00),
                         QColor(0x00, 0x7f, 0xaa), QColor(0xaa, 0x5d, 0x00), QColor(0xd9, 0x1e, 0x18)}};
    // Filled by position, as the other braced values here: swapping the two colours in the struct
    // would still compile but exchange them on screen.
    config.quote = {colors.borderSubtle, stroke.guideEmphasis(), colors.textPrimary, blockquotePadding(context)};
    config.link = body(context).withColor(colors.actionAccent);
    config.link.underline = true;
    config.rule = {stroke.dividerSubtle(), colors.borderSubtle};
    config.list = {18, space.inlineTight()};
    config.selectionBackground = colors.backgroundSelection;
    config.selectionForeground = colors.textSelection;
    // The table and checkbox colours are still invalid QColors here, so whoever draws those sets
    // them first.
    return config;
}

} // namespace nolk
