/*
 * Builds status, text and surface widgets of the design system and checks what they report and
 * paint: sizes, resolved colours, accessibility data and single pixels. Most cases put widgets
 * into the fixture's root with add() and compare them with the theme's own tokens, so a changed
 * token does not break them, while fixed sizes are written out as numbers. Cases about wrapping
 * build their own host and run the event loop before they read geometry, because heights that
 * depend on width settle only after layout. The shadow painter is tested without widgets, by
 * comparing whole images.
 */
#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_shadow_painter.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_style_painter.h"
#include "tests/views/design_system/design_gallery.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <QtGui/QPainter>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Adds nothing to DesignViewTest but a suite name of its own; the helpers and the theme come from
// the base.
class StatusViewTest : public DesignViewTest { };

TEST_F(StatusViewTest, ProgressClampsAndRounds)
{
    // Input, clamped fraction and shown text. 1.3 is cut to 1.0 and -0.2 to 0.0. Halves round up:
    // 0.125 is 12.5 percent and shows 13%, 0.005 is 0.5 percent and shows 1%, where truncating or
    // rounding to even would give 12% and 0%.
    const std::tuple<double, double, const char *> cases[] {
        {1.3, 1.0, "100%"}, {-0.2, 0.0, "0%"}, {0.125, 0.125, "13%"}, {0.005, 0.005, "1%"}, {0.5, 0.5, "50%"},
    };
    for (const auto &[value, fraction, text] : cases) {
        auto *p = add(new NolkProgress(value, NolkProgressTone::success, u"上传"_s));
        EXPECT_DOUBLE_EQ(p->fraction(), fraction);
        EXPECT_EQ(p->percentText(), QString::fromUtf8(text));
        EXPECT_EQ(p->barColor(), colors().statusSuccess);
        EXPECT_EQ(p->barRect().height(), 8);
    }
}

TEST_F(StatusViewTest, StatusDotAndGlyph)
{
    // The last argument decides whether the label is drawn. Without it the widget is just the 8 by
    // 8 dot, yet the label still serves as its accessible name, so the state is not told by colour
    // alone.
    auto *bare = add(new NolkStatusDot(u"已连接"_s, NolkStatusDotStatus::success, false));
    EXPECT_EQ(bare->sizeHint(), QSize(8, 8));
    EXPECT_EQ(bare->dotColor(), colors().statusSuccess);
    EXPECT_EQ(accessible(bare)->role(), QAccessible::Graphic);
    EXPECT_EQ(accessible(bare)->text(QAccessible::Name), u"已连接"_s);
    auto *labelled = add(new NolkStatusDot(u"离线"_s, NolkStatusDotStatus::inactive, true));
    // A loose bound on purpose: text width depends on the font, so this only shows that more than
    // the dot is counted in.
    EXPECT_GT(labelled->sizeHint().width(), 16);
    EXPECT_EQ(labelled->dotColor(), colors().textDisabled);

    // The flag picks the size pair: 72 with a 28 icon when true, 48 with a 20 icon when false.
    auto *large = add(new NolkStatusGlyph(u"assets/icons/nolk/info.svg"_s, NolkTone::accent, true, u"提示"_s));
    EXPECT_EQ(large->sizeHint(), QSize(72, 72));
    EXPECT_EQ(large->iconEdge(), 28);
    auto *small = add(new NolkStatusGlyph(u"assets/icons/nolk/info.svg"_s, NolkTone::accent, false));
    EXPECT_EQ(small->sizeHint(), QSize(48, 48));
    EXPECT_EQ(small->iconEdge(), 20);
    EXPECT_EQ(accessible(large)->text(QAccessible::Name), u"提示"_s);
}

TEST_F(StatusViewTest, StatusStrip)
{
    auto *plain = add(new NolkStatusStrip(u"网络不稳定"_s));
    EXPECT_EQ(plain->shownText(), u"网络不稳定"_s);
    // Without an action label no action widget is made, so callers must expect null here.
    EXPECT_EQ(plain->action(), nullptr);
    auto *full = add(new NolkStatusStrip(u"网络不稳定"_s, u"重连中"_s, u"重试"_s));
    // Both parts are joined by a spaced middle dot; the strip above, with one part, shows no
    // separator.
    EXPECT_EQ(full->shownText(), u"网络不稳定 · 重连中"_s);
    ASSERT_TRUE(full->action());
    QAccessibleInterface *a = accessible(full->action());
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), u"重试"_s);
    EXPECT_TRUE(a->state().disabled) << "announced as a button but cannot be clicked";
    // Rows count from 0, so height() - 1 is the last one, where the strip draws its border line.
    // The middle column keeps clear of the ends.
    EXPECT_EQ(render(full).pixel(full->width() / 2, full->height() - 1),
              NolkToneColors::resolve(colors(), NolkTone::warning).border.rgba());
}

TEST_F(StatusViewTest, BannerIsALiveRegion)
{
    auto *banner = add(new NolkBanner(u"已保存"_s, NolkTone::success));
    // Parts that are not given are not created: the accessors return null rather than an empty
    // widget.
    EXPECT_EQ(banner->icon(), nullptr);
    EXPECT_EQ(banner->messageText(), nullptr);
    EXPECT_EQ(banner->titleText()->resolvedStyle().fontWeight, 600);
    EXPECT_EQ(banner->titleText()->resolvedStyle().color, colors().statusSuccessText);
    // The live region flag and the alert role go together, so that a banner is announced when it
    // appears without taking the focus.
    EXPECT_TRUE(banner->semantics().liveRegion);
    EXPECT_EQ(accessible(banner)->role(), QAccessible::AlertMessage);
    auto *alert
        = add(new NolkInlineAlert(u"失败"_s, NolkTone::danger, u"请重试"_s, u"assets/icons/nolk/warning.svg"_s));
    // Stops the test here on null, since the next lines dereference the icon.
    ASSERT_TRUE(alert->icon());
    EXPECT_EQ(alert->icon()->edge(), 20);
    EXPECT_EQ(alert->icon()->effectiveColor(), colors().statusDangerText);
    EXPECT_EQ(alert->messageText()->resolvedStyle().color, colors().textSecondary);
}

TEST_F(StatusViewTest, EmptyStateLayouts)
{
    // One row of input and expected result. An empty layout or fill means the caller left it
    // unset, which is not the same as passing page or false.
    struct Case {
        std::optional<NolkEmptyStateLayout> layout;
        std::optional<bool> fill;
        qreal circle, icon;
        int padding;
        NolkTextVariant title;
        bool fills;
    };
    // Naming a layout makes the state fill its space, and leaving it out gives the page sizes
    // without filling. The last row shows that an explicit fill wins: page alone fills, page with
    // false does not.
    const Case cases[] {
        {NolkEmptyStateLayout::list, std::nullopt, 44, 20, 20, NolkTextVariant::label, true},
        {NolkEmptyStateLayout::page, std::nullopt, 48, 24, 24, NolkTextVariant::titleSmall, true},
        {std::nullopt, std::nullopt, 48, 24, 24, NolkTextVariant::titleSmall, false},
        {NolkEmptyStateLayout::page, false, 48, 24, 24, NolkTextVariant::titleSmall, false},
    };
    for (const Case &c : cases) {
        NolkEmptyState::Params params {u"assets/icons/nolk/folder.svg"_s, u"暂无"_s, u"说明"_s};
        params.layout = c.layout;
        params.fill = c.fill;
        auto *state = add(new NolkEmptyState(params));
        EXPECT_EQ(state->circleEdge(), c.circle);
        EXPECT_EQ(state->iconEdge(), c.icon);
        EXPECT_EQ(state->outerPadding(), c.padding);
        EXPECT_EQ(state->titleVariant(), c.title);
        EXPECT_EQ(state->fills(), c.fills);
        // Removes the state from the root's layout, so the next row is built without the previous
        // one beside it.
        delete state;
    }
    NolkEmptyState::Params longText {u"assets/icons/nolk/folder.svg"_s, u"暂无"_s,
                                     u"a long message that has to wrap at the default width of the text column"_s};
    auto *state = add(new NolkEmptyState(longText));
    // The message is longer than 240 pixels on one line, so the hint stays within the bound only
    // if the text column caps its width.
    EXPECT_LE(state->messageText()->sizeHint().width(), 240);
}

TEST_F(StatusViewTest, SqueezedEmptyStateKeepsEveryLineOfItsMessage)
{
    const QString message = u"上传的文件会显示在这里，长一些的说明会在两百四十像素处换行，挤窄时多出一行。"_s;
    // Six combinations. A host of 400 leaves room for the full 240 pixel column, while 200 and 150
    // are narrower than it and force the message onto more lines than its preferred width needs.
    for (const bool fills : {false, true}) {
        for (const int width : {400, 200, 150}) {
            // Made anew for each width, so no cached size hint from a wider layout can hide a
            // wrong height.
            QWidget host;
            NolkThemeScope::install(&host, m_theme);
            auto *column = new QVBoxLayout(&host);
            column->setContentsMargins(0, 0, 0, 0);
            auto *state = new NolkEmptyState({u"assets/icons/nolk/folder.svg"_s, u"暂无文件"_s, message, nullptr,
                                              NolkEmptyStateLayout::list, std::nullopt, fills, 240});
            column->addWidget(state);
            // The stretch takes the spare height of the 600 pixel host, so a state that does not
            // fill gets only the height it asks for. That is the case where asking for too little
            // cuts off a line.
            if (!fills)
                column->addStretch(1);
            host.resize(width, 600);
            host.show();
            // One pass may not be enough: a new width changes the wrapped height, which can post
            // another layout request. The rounds let that feedback settle before anything is
            // measured.
            for (int i = 0; i < 3; ++i) {
                QCoreApplication::processEvents();
                column->activate();
            }
            NolkText *text = state->messageText();
            ASSERT_TRUE(text);
            // Asked at the width the text really got, not at the hint's width, since the extra
            // line appears only there.
            const int needed = text->heightForWidth(text->width());
            EXPECT_GE(text->height(), needed) << "fills " << fills << ", width " << width;
            // Nothing above cuts the last line off either.
            const QRect inHost(text->mapTo(&host, QPoint(0, 0)), text->size());
            // Both rectangles are mapped to the host, as the text may sit several widgets deep and
            // its own position is relative to its direct parent.
            const QRect stateRect(state->mapTo(&host, QPoint(0, 0)), state->size());
            if (!fills) {
                // QRect::bottom() is top + height - 1, so 1 is added to get the edge: a state at 0
                // with height 100 has bottom 99 and may hold text down to 100.
                EXPECT_LE(inHost.top() + needed, stateRect.bottom() + 1) << "width " << width;
            }
            EXPECT_LE(text->width(), 240);
        }
    }
}

TEST_F(StatusViewTest, ClippedSurfaceHasSmoothRoundedCorners)
{
    auto *fill = new QWidget;
    // A plain QWidget paints no background of its own as a child; with this flag it fills itself
    // with the palette's Window colour, here red.
    fill->setAutoFillBackground(true);
    QPalette palette = fill->palette();
    palette.setColor(QPalette::Window, Qt::red);
    fill->setPalette(palette);
    auto *surface = new NolkSurface(NolkSurfaceVariant::subtle, fill);
    // With no padding the child reaches into the corners, where only the clip can cut it.
    surface->setPadding(QMargins());
    surface->setBorderRadius(16);
    surface->setClip(true);
    // The pixel positions below rely on this size: (60, 40) is the centre, far from any rounded
    // edge.
    surface->setFixedSize(120, 80);
    add(surface);
    const QImage image = render(surface);
    // As if the child were drawn through the shape: the surface's own box,
    // then the child over it, each cut by the same smooth rounded rectangle.
    QImage expected(surface->size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it has to be cleared before anything is blended onto
    // it.
    expected.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is converted and read.
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The order matters: at a half covered edge pixel the red is blended over the surface's
        // colour, which differs from red drawn alone.
        for (const QColor &color : {surface->fill(), QColor(Qt::red)}) {
            painter.setBrush(color);
            painter.drawRoundedRect(QRectF(surface->rect()), 16, 16);
        }
    }
    // Premultiplied, as painted: a faint edge pixel's own colour is too coarse to compare.
    const QImage shown = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    expected.convertTo(QImage::Format_ARGB32_Premultiplied);
    // Counted rather than expected pixel by pixel, so a failure gives one number instead of up to
    // 9600 messages. A difference of 1 per channel is allowed for rounding in blending and
    // conversion.
    int unlike = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb a = shown.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            if (std::abs(qAlpha(a) - qAlpha(b)) > 1 || std::abs(qRed(a) - qRed(b)) > 1
                || std::abs(qGreen(a) - qGreen(b)) > 1 || std::abs(qBlue(a) - qBlue(b)) > 1)
                ++unlike;
        }
    EXPECT_EQ(unlike, 0) << "pixels unlike the child cut by the rounded shape";
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corner is cut";
    EXPECT_EQ(image.pixel(60, 40), QColor(Qt::red).rgba()) << "the child inside";
    // Along the arc the edge is blended, not stepped.
    int partial = 0;
    // The corner's arc of radius 16 lies wholly inside this 16 by 16 square. A hard mask would
    // leave only alpha 0 or 255 there, so the count of pixels in between tells a smooth edge from
    // a stepped one.
    for (int x = 0; x < 16; ++x) {
        for (int y = 0; y < 16; ++y) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.red() > 0 && c.alpha() > 0 && c.alpha() < 255)
                ++partial;
        }
    }
    EXPECT_GT(partial, 4);
    // Turning the clip off must undo it on the child as well: a leftover effect or mask would go
    // on cutting it. With padding 0 the corner is then covered by the square child and opaque
    // again.
    surface->setClip(false);
    EXPECT_EQ(fill->graphicsEffect(), nullptr);
    EXPECT_TRUE(fill->mask().isEmpty()) << "nothing of the child is cut any more";
    EXPECT_EQ(qAlpha(render(surface).pixel(0, 0)), 255);
}

TEST_F(StatusViewTest, SkeletonAndBadge)
{
    auto *skeleton = add(new NolkSkeleton(120.0));
    EXPECT_EQ(skeleton->sizeHint(), QSize(120, 14)) << "height: the body font size";
    EXPECT_EQ(accessible(skeleton)->text(QAccessible::Name), S::current().commonContentLoading());
    // 0.68 * 255 is 173.4, so alpha values from 171 to 176 pass. The sample is the centre of the
    // 120 by 14 bar, away from its ends.
    EXPECT_NEAR(qAlpha(render(skeleton).pixel(60, 7)), 0.68 * 255, 3);

    auto *badge = add(new NolkBadge(u"新"_s, NolkTone::warning));
    const QImage image = render(badge);
    // Taken just below the top edge, so that it hits the background and not the character in the
    // middle.
    EXPECT_EQ(image.pixel(badge->width() / 2, 1),
              NolkToneColors::resolve(colors(), NolkTone::warning).background.rgba());
}

TEST_F(StatusViewTest, AWrappedTextInANarrowerColumnGetsEveryLineAndHugsThem)
{
    // A column narrower than the box it sits in, as a side panel lays out its
    // tagline: the box asks the column's height at the box's width.
    const QString line = u"The AI voice assistant that remembers and gets things done."_s;
    // The column's fixed width, and whether stretches above and below leave it only the height it
    // asks for. Without stretches it is handed the whole height of the box.
    struct Case {
        int column;
        bool stretches;
    };
    for (const Case c : {Case {220, true}, Case {220, false}, Case {140, true}}) {
        QWidget box;
        NolkThemeScope::install(&box, m_theme);
        auto *boxLayout = new QVBoxLayout(&box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        auto *column = new QWidget;
        column->setFixedWidth(c.column);
        auto *columnLayout = new QVBoxLayout(column);
        columnLayout->setContentsMargins(0, 0, 0, 0);
        auto *text = new NolkText(line, NolkTextVariant::bodyLarge, NolkTextTone::secondary, NolkTextWeight::regular);
        auto *below = new NolkText(u"Below"_s, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular);
        columnLayout->addWidget(text);
        columnLayout->addWidget(below);
        if (c.stretches)
            boxLayout->addStretch(1);
        boxLayout->addWidget(column);
        if (c.stretches)
            boxLayout->addStretch(1);
        // Far wider than any column here, so a height worked out at the box's width would count
        // too few lines.
        box.resize(600, 500);
        box.show();
        // Repeated because a wrapped height found in one pass can ask for another layout.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            boxLayout->activate();
        }
        const int needed = text->heightForWidth(text->width());
        // Guards the test itself: a single line is about 1.0 line heights, so more than 1.5 proves
        // there are at least two. If the text did not wrap, the checks below would show nothing.
        ASSERT_GT(needed, text->resolvedStyle().lineHeight() * 1.5) << "the text wraps at " << c.column;
        // Equal, not just large enough: too little cuts a line, too much leaves a gap above the
        // text below.
        EXPECT_EQ(text->height(), needed) << "column " << c.column << ", stretches " << c.stretches;
        EXPECT_GE(below->y(), text->y() + needed);
        // Widened past its one line, it gives the height back.
        column->setFixedWidth(560);
        // The new width has to travel through the same layout passes before the height is read
        // again.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            boxLayout->activate();
        }
        EXPECT_EQ(text->height(), text->heightForWidth(560)) << "column " << c.column;
        // Together with the check above this shows that the taller height was not kept as a
        // minimum.
        EXPECT_LT(text->height(), needed);
    }
}

// A line break in the text starts a line, however wide the text may be.
TEST_F(StatusViewTest, ALineBreakInTheTextStartsALine)
{
    NolkText text(u"We sent a link.\nOpen it here."_s, NolkTextVariant::body, NolkTextTone::secondary,
                  NolkTextWeight::regular);
    NolkThemeScope::install(&text, m_theme);
    // At 2000 pixels either sentence fits on one line, so a second line can come only from the
    // line break.
    const int oneLine
        = NolkText(u"We sent a link."_s, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular)
              .heightForWidth(2000);
    // Heights are whole pixels, so doubling may be off by one: if lines were 19.2 high and rounded
    // up, one would give 20 and two 39, not 40.
    EXPECT_NEAR(text.heightForWidth(2000), 2 * oneLine, 1) << "two lines";
    // The width follows the longer line, not the sum of both as it would if the break were treated
    // as a space.
    EXPECT_LT(text.sizeHint().width(),
              NolkTextPainter::measure(u"We sent a link. Open it here."_s, text.resolvedStyle(), -1).width());
}

TEST_F(StatusViewTest, TextToneAndRoles)
{
    auto *danger = add(new NolkText(u"错误"_s, NolkTextVariant::caption, NolkTextTone::danger, NolkTextWeight::medium));
    EXPECT_EQ(danger->resolvedStyle().color, colors().statusDangerText);
    EXPECT_EQ(danger->resolvedStyle().fontWeight, 500);
    // A colour set directly wins over the one the tone resolves to.
    danger->setColor(QColor(Qt::blue));
    EXPECT_EQ(danger->resolvedStyle().color, QColor(Qt::blue));
    auto *nav = add(new NolkText(u"x"_s, NolkTextVariant::nav, NolkTextTone::primary, NolkTextWeight::regular));
    auto *body = add(new NolkText(u"x"_s, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular));
    // The two variants differ in name only: with equal tone and weight they resolve to the same
    // style.
    EXPECT_EQ(nav->resolvedStyle(), body->resolvedStyle());
    EXPECT_EQ(accessible(body)->text(QAccessible::Name), u"x"_s);
    auto *mono = add(new NolkMonoLabel(u"12:00"_s, NolkTextTone::meta));
    EXPECT_EQ(mono->resolvedStyle().fontFamily, u"JetBrains Mono"_s);
    EXPECT_EQ(mono->resolvedStyle().fontWeight, 500);
    // Markup is shown as it is.
    auto *markup
        = add(new NolkText(u"<b>x</b>"_s, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular));
    // Eight characters if taken literally, but just one bold x if parsed as rich text, which could
    // not be four times as wide as a plain x.
    EXPECT_GT(markup->sizeHint().width(), body->sizeHint().width() * 4);
}

TEST_F(StatusViewTest, SurfacesDividerAndSectionLabel)
{
    auto *outline = add(new NolkSurface(NolkSurfaceVariant::outline, new QWidget));
    EXPECT_EQ(outline->effectivePadding(), QMargins(16, 16, 16, 16));
    EXPECT_EQ(outline->borderColor(), colors().borderDefault);
    EXPECT_TRUE(outline->shadow().isEmpty());
    auto *card = add(new NolkSurface(NolkSurfaceVariant::card, new QWidget));
    EXPECT_EQ(card->shadow(), m_theme->effects().card);
    EXPECT_EQ(card->radius(), 12);
    auto *elevated = add(new NolkSurface(NolkSurfaceVariant::elevated, new QWidget));
    EXPECT_EQ(elevated->fill(), colors().backgroundElevated);
    EXPECT_EQ(elevated->shadow(), m_theme->effects().floating);
    // Searched from the root, not from the surface: the shadow is a separate widget, found by its
    // object name at any depth.
    EXPECT_TRUE(m_root->findChild<QWidget *>(u"nolk-surface-shadow"_s)) << "the shadow underlay exists";

    auto *divider = add(new NolkDivider(Qt::Horizontal));
    // The divider's size comes from the root's layout, which would otherwise run only later, from
    // the event loop.
    m_root->layout()->activate();
    EXPECT_EQ(divider->height(), 1);
    // It has no length of its own to show, so a large width means that it stretches across the
    // column.
    EXPECT_GT(divider->width(), 400);
    EXPECT_EQ(render(divider).pixel(5, 0), colors().borderDefault.rgba());

    auto *section = add(new NolkSectionLabel(u"分组"_s));
    const QMargins margins = section->layout()->contentsMargins();
    EXPECT_EQ(margins.top(), 16);
    EXPECT_EQ(margins.bottom(), 8);
    EXPECT_EQ(margins.left(), 4);
    // The role sits on the label inside, not on the section widget that carries the margins.
    EXPECT_EQ(accessible(section->label())->role(), QAccessible::Heading);
}

// The middle of a shadow under an opaque surface is left out: once the
// surface is drawn over it, every pixel is as it would be; before, only the
// covered area differs. At one and two device pixels a point, antialiased
// or not, for a shadow that hangs below its box and one that reaches far.
TEST(NolkShadowPainterTest, ACoveredMiddleIsLeftOutWithTheSamePixels)
{
    // A faint shadow close to its box, and a stronger one with a larger offset and reach.
    const NolkShadowList card {NolkShadow {QColor(26, 25, 24, 15), QPointF(0, 1), 5, 0}};
    const NolkShadowList floating {NolkShadow {QColor(0, 0, 0, 87), QPointF(0, 4), 14, 0}};
    for (const qreal ratio : {1.0, 2.0})
        for (const bool antialiased : {false, true})
            for (const NolkShadowList &shadows : {card, floating}) {
                // Starts at half a pixel on purpose: at ratio 1 the left and right edges fall
                // inside a pixel, where rounding mistakes would show.
                const QRectF box(30.5, 24, 296, 400);
                const qreal radius = 12;
                // Inset by the radius on each side, so the rounded corners stay outside: x runs
                // from 42.5 to 314.5, y from 36 to 412.
                const QRectF covered = box.adjusted(radius, radius, -radius, -radius);
                // Paints the same scene with or without the middle, and with or without the
                // surface on top. An empty rectangle means that nothing is left out.
                const auto draw = [&](bool leaveOut, bool surface) {
                    // The pixel count grows with the ratio while the coordinates stay the same: at
                    // 2.0 the image has 800 by 960 pixels for the same 400 by 480 points.
                    QImage image(QSize(400, 480) * ratio, QImage::Format_ARGB32_Premultiplied);
                    image.setDevicePixelRatio(ratio);
                    image.fill(Qt::white);
                    QPainter painter(&image);
                    painter.setRenderHint(QPainter::Antialiasing, antialiased);
                    NolkShadowPainter::paint(painter, box, radius, shadows, leaveOut ? covered : QRectF());
                    if (surface)
                        painter.fillRect(covered, QColor(250, 250, 248));
                    return image;
                };
                // What users see: with the surface drawn, leaving out the middle makes no
                // difference in any pixel.
                EXPECT_EQ(draw(true, true), draw(false, true)) << ratio << antialiased;
                QImage outside = draw(true, false);
                QImage whole = draw(false, false);
                // The card's middle lies under the surface; the floating one hangs below it and is drawn.
                if (shadows == card)
                    EXPECT_NE(outside, whole);
                else
                    EXPECT_EQ(outside, whole);
                // Blackens the covered part in both images, so the comparison that follows sees
                // only what lies outside. toAlignedRect() grows to whole points, 42 to 315 across,
                // and so takes in the partly covered edge pixels too.
                for (QImage *image : {&outside, &whole})
                    QPainter(image).fillRect(covered.toAlignedRect(), Qt::black);
                EXPECT_EQ(outside, whole) << ratio << antialiased;
            }
}

TEST_F(StatusViewTest, ThemeChangeRepaintsFromTheNewTokens)
{
    auto *text = add(new NolkText(u"x"_s, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular));
    EXPECT_EQ(text->resolvedStyle().color, colors().textPrimary);
    const auto dark = NolkTheme::cached(Brightness::Dark, NolkThemeStyle::classic);
    // Installed on the root, not on the text: the widget below must pick up the new theme, with no
    // stale colour kept from the first read.
    NolkThemeScope::install(m_root.get(), dark);
    EXPECT_EQ(text->resolvedStyle().color, dark->colors().textPrimary);
}

TEST_F(StatusViewTest, GalleryBuildsUnderEveryStyle)
{
    for (const NolkThemeStyle style : {NolkThemeStyle::classic, NolkThemeStyle::material3}) {
        for (const Brightness b : {Brightness::Light, Brightness::Dark}) {
            DesignGallery gallery;
            NolkThemeScope::install(&gallery, NolkTheme::cached(b, style));
            gallery.resize(1500, 1100);
            // Grabbing paints the whole gallery, so a widget that cannot be drawn under one of the
            // four themes shows up here. The pixel near the corner is plain canvas.
            const QImage image = gallery.grab().toImage();
            EXPECT_EQ(image.pixel(5, 5), NolkTheme::cached(b, style)->colors().backgroundCanvas.rgba());
        }
    }
}

} // namespace
} // namespace nolk::test

namespace nolk::test {
namespace {

TEST_F(StatusViewTest, HeaderKeepsItsLinesInBothDirections)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        auto *header = add(new NolkHeader(u"会议纪要"_s, u"昨天 14:00"_s));
        // Set on the header alone, so the application's direction is left as it is for other
        // cases.
        header->setLayoutDirection(direction);
        // Geometry is valid only after the layout has run for the new direction.
        settle();
        EXPECT_GE(header->height(), 44);
        const qreal line = header->titleText()->resolvedStyle().lineHeight();
        EXPECT_GE(header->titleText()->height(), static_cast<int>(line)) << direction;
        // bottom() is the title's last row, so two lines set edge to edge give a value one less
        // than the subtitle's top.
        EXPECT_LE(header->titleText()->geometry().bottom(), header->subtitleText()->geometry().top()) << direction;
        delete header;
    }
}

} // namespace
} // namespace nolk::test
