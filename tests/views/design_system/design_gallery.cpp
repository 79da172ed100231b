/*
 * Builds a page that shows the base widgets side by side in their variants, sizes and states, and
 * a grid of mixed controls of any length. Small helpers make rows, columns, buttons and titled
 * cards; one builder per topic combines them into a body, and the DesignGallery constructor wraps
 * each body in a card and puts it in a two-column grid. Widgets are created without a parent and
 * pass to Qt ownership once a layout or surface takes them, so a builder's result must be placed
 * somewhere. Handlers are mostly empty lambdas: they make a control active without any effect.
 */
#include "tests/views/design_system/design_gallery.h"

#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_otp_field.h"
#include "app/widgets/base/nolk_segmented_control.h"
#include "app/widgets/base/nolk_single_select_list.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_switch.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_snack_bar.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/composer/attachment_menu_item.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk::test {

namespace {

// Lays the widgets out at their own width from the left. The trailing stretch takes the spare
// width, and the vertical centring keeps controls of different heights on one line. A widget that
// needs more room must bring its own minimum width, as the progress bars do.
QWidget *row(std::initializer_list<QWidget *> widgets, int spacing = 8)
{
    auto *w = new QWidget;
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget *child : widgets)
        l->addWidget(child, 0, Qt::AlignVCenter);
    l->addStretch(1);
    return w;
}

// Passing false for action leaves the button without a press handler. That is how the samples
// labelled as disabled are made; no enabled flag is set here.
NolkButton *button(const QString &label, NolkButtonVariant variant, NolkControlSize size = NolkControlSize::sm,
                   bool action = true)
{
    auto *b = new NolkButton(label);
    b->setVariant(variant);
    b->setSize(size);
    if (action)
        b->setOnPressed([] {});
    return b;
}

// Takes over the body: it goes into a content widget under the title, and the card surface then
// takes that content. The caller must not place the body anywhere else.
NolkSurface *section(const QString &title, QWidget *body)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(
        new NolkText(title, NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold));
    column->addWidget(body);
    return new NolkSurface(NolkSurfaceVariant::card, content);
}

// Unlike row(), this sets no alignment and adds no stretch, so children may fill the full width.
// Full-width buttons and banners depend on that.
QWidget *column(std::initializer_list<QWidget *> widgets, int spacing = 10)
{
    auto *w = new QWidget;
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget *child : widgets)
        l->addWidget(child);
    return w;
}

QWidget *buttons()
{
    // Each entry fills one grid column: active in row 0, without a handler in row 1 and loading in
    // row 2. A new variant needs just one more entry here.
    const std::pair<NolkButtonVariant, QString> variants[] {
        {NolkButtonVariant::primary, u"Primary"_s},     {NolkButtonVariant::accent, u"Accent"_s},
        {NolkButtonVariant::secondary, u"Secondary"_s}, {NolkButtonVariant::tonal, u"Tonal"_s},
        {NolkButtonVariant::ghost, u"Ghost"_s},         {NolkButtonVariant::danger, u"Danger"_s},
        {NolkButtonVariant::confirm, u"Confirm"_s},     {NolkButtonVariant::inactive, u"Inactive"_s}};
    auto *grid = new QWidget;
    auto *g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(8);
    g->setVerticalSpacing(8);
    int c = 0;
    for (const auto &[variant, label] : variants) {
        g->addWidget(button(label, variant), 0, c);
        g->addWidget(button(u"禁用"_s, variant, NolkControlSize::sm, false), 1, c);
        // The loading sample keeps its handler, so loading is the one thing that differs from the
        // button in row 0.
        auto *loading = button(label, variant);
        loading->setLoading(true);
        g->addWidget(loading, 2, c);
        ++c;
    }
    auto *withIcon = button(u"发送"_s, NolkButtonVariant::primary, NolkControlSize::md);
    withIcon->setLeadingIcon(u"assets/icons/nolk/send-right.svg"_s);
    auto *trailing = button(u"下一步"_s, NolkButtonVariant::secondary, NolkControlSize::md);
    trailing->setTrailingIcon(NolkIcons::chevronRight);
    // Four sizes of one variant come first, for comparison, then a leading and a trailing icon at
    // medium size.
    auto *sizes = row({button(u"xs"_s, NolkButtonVariant::primary, NolkControlSize::xs),
                       button(u"sm"_s, NolkButtonVariant::primary, NolkControlSize::sm),
                       button(u"md"_s, NolkButtonVariant::primary, NolkControlSize::md),
                       button(u"lg"_s, NolkButtonVariant::primary, NolkControlSize::lg), withIcon, trailing});
    auto *full = button(u"继续使用邮箱登录"_s, NolkButtonVariant::secondary, NolkControlSize::lg);
    full->setFullWidth(true);
    full->setLeadingIcon(u"assets/icons/nolk/mail-envelope.svg"_s);
    auto *iconButtons = row({new NolkIconButton(u"assets/icons/nolk/search.svg"_s, u"Search"_s),
                             new NolkIconButton(u"assets/icons/nolk/copy.svg"_s, u"Copy"_s),
                             new NolkIconButton(NolkIcons::close, u"Close"_s)});
    // The list follows the order in which row() added the buttons: search, copy, close. Index 1 is
    // therefore copy, shown selected, and index 2 is close, shown loading. Reordering the row
    // moves these states to other buttons, and fewer than three buttons would put at(2) out of
    // range.
    const auto buttonsOf = iconButtons->findChildren<NolkIconButton *>();
    for (NolkIconButton *b : buttonsOf)
        b->setOnPressed([] {});
    buttonsOf.at(1)->setSelected(true);
    buttonsOf.at(2)->setLoading(true);
    return column({grid, sizes, full, iconButtons});
}

QWidget *selection()
{
    auto *checks
        = row({new NolkCheckbox(true, u"已同意"_s, [](bool) {}), new NolkCheckbox(false, u"记住我"_s, [](bool) {})});
    auto *disabled = new NolkCheckbox(true, u"不可用"_s, [](bool) {});
    // Here the disabled state is set explicitly, since the checkbox has a change handler like the
    // others. The switch further down does the same.
    disabled->setEnabledState(false);
    auto *circle = new NolkCheckbox(true, u"圆形"_s, [](bool) {});
    circle->setShape(NolkCheckboxShape::circle);
    auto *auth = new NolkCheckbox(false, u"我已阅读并同意服务条款与隐私政策"_s, [](bool) {});
    auth->setSize(NolkCheckboxSize::auth);
    auto *checks2 = row({disabled, circle, auth});
    auto *offSwitch = new NolkSwitch(false, u"通知"_s, false, [](bool) {});
    auto *onSwitch = new NolkSwitch(true, u"通知"_s, false, [](bool) {});
    auto *offDisabled = new NolkSwitch(true, u"通知"_s, false, [](bool) {});
    offDisabled->setEnabledState(false);
    auto *labelled = new NolkSwitch(true, u"自动转写"_s, true, [](bool) {});
    labelled->setMinimumWidth(200);
    auto *switches = row({offSwitch, onSwitch, offDisabled, labelled});

    using Seg = NolkSegmentedControl<QString>;
    // The three segmented controls share these options and differ only in size and chosen value.
    // The month option is disabled in each of them, while day and week are the values used as
    // selected, so no control starts on a disabled segment.
    const auto segParams = [](NolkSegmentedSize size, const QString &value) {
        Seg::Params p;
        p.value = value;
        p.options = {u"日"_s, u"周"_s, u"月"_s};
        p.labelOf = [](const QString &s) { return s; };
        p.enabledOf = [](const QString &s) { return s != u"月"; };
        p.onChanged = [](const QString &) {};
        p.size = size;
        return p;
    };
    auto *standard = new Seg(segParams(NolkSegmentedSize::standard, u"日"_s));
    // The standard control would otherwise get only its natural width, because row() gives the
    // spare space to its stretch.
    standard->setMinimumWidth(320);
    auto *segs = row({standard, new Seg(segParams(NolkSegmentedSize::compact, u"周"_s)),
                      new Seg(segParams(NolkSegmentedSize::auth, u"日"_s))});

    // The five chips show selected, with an icon, compact and selected, compact with the soft
    // look, and one without a handler. The last is labelled as disabled and is the only chip with
    // no press callback.
    auto *chip1 = new NolkChip(u"全部"_s, false);
    chip1->setSelected(true);
    chip1->setOnPressed([] {});
    auto *chip2 = new NolkChip(u"会议"_s, false);
    chip2->setOnPressed([] {});
    chip2->setIcon(u"assets/icons/nolk/calendar.svg"_s);
    auto *chip3 = new NolkChip(u"紧凑"_s, true);
    chip3->setSelected(true);
    chip3->setOnPressed([] {});
    auto *chip4 = new NolkChip(u"柔和"_s, true);
    chip4->setAppearance(NolkChipAppearance::soft);
    chip4->setOnPressed([] {});
    auto *chip5 = new NolkChip(u"禁用"_s, false);
    // Both kinds of mark, single and multi, each on and then off. They are bare marks with no
    // handler, grouped in a nested row so that they stay together after the chips.
    auto *marks = row({new NolkSelectionMark(NolkSelectionMarkKind::single, true),
                       new NolkSelectionMark(NolkSelectionMarkKind::single, false),
                       new NolkSelectionMark(NolkSelectionMarkKind::multi, true),
                       new NolkSelectionMark(NolkSelectionMarkKind::multi, false)});
    auto *chips = row({chip1, chip2, chip3, chip4, chip5, marks});
    // The chosen value is 1, English. Values here equal positions, so a change in order must keep
    // the two apart. Japanese is the one entry that carries the extra flag.
    auto *list = new NolkSingleSelectList<int>(
        {{0, u"简体中文"_s}, {1, u"English"_s}, {2, u"日本語"_s, true}, {3, u"한국어"_s}}, 1, [](const int &) {},
        u"Language"_s, NolkSingleSelectDensity::compact);
    // Caps the list, which would otherwise stretch across the card because column() lets its
    // children fill the width.
    list->setMaximumWidth(360);
    return column({checks, checks2, switches, segs, chips, list});
}

QWidget *status()
{
    // The five tones appear once each as badges, followed by status dots with the flag both on and
    // off, two glyphs and a spinner. The texts mix Chinese and English, so both scripts can be
    // compared at badge size.
    auto *badges = row({new NolkBadge(u"Neutral"_s, NolkTone::neutral), new NolkBadge(u"Accent"_s, NolkTone::accent),
                        new NolkBadge(u"成功"_s, NolkTone::success), new NolkBadge(u"警告"_s, NolkTone::warning),
                        new NolkBadge(u"危险"_s, NolkTone::danger),
                        new NolkStatusDot(u"离线"_s, NolkStatusDotStatus::inactive, true),
                        new NolkStatusDot(u"已连接"_s, NolkStatusDotStatus::success, true),
                        new NolkStatusDot(u"Warn"_s, NolkStatusDotStatus::warning, false),
                        new NolkStatusDot(u"Err"_s, NolkStatusDotStatus::danger, false),
                        new NolkStatusGlyph(u"assets/icons/nolk/feedback-check.svg"_s, NolkTone::success, false),
                        new NolkStatusGlyph(NolkIcons::warning, NolkTone::warning, true), new NolkSpinner});
    auto *strip = new NolkStatusStrip(u"网络不稳定"_s, u"正在重新连接"_s, u"重试"_s);
    // The banner takes a ready-made button as its action, so its look is set here through button()
    // and not by the banner.
    auto *banner = new NolkBanner(u"录音已保存"_s, NolkTone::success, u"可以在会议列表中找到这段录音。"_s,
                                  u"assets/icons/nolk/info.svg"_s,
                                  button(u"查看"_s, NolkButtonVariant::tonal, NolkControlSize::xs));
    auto *alert = new NolkInlineAlert(u"上传失败"_s, NolkTone::danger, u"请检查网络后重试"_s, NolkIcons::warning);
    // The second value, 1.3, is above 1 on purpose of showing an overfull bar next to the ordinary
    // 0.42 and 0.7. The third bar has no label.
    auto *progress = row({new NolkProgress(0.42, NolkProgressTone::accent, u"上传中"_s),
                          new NolkProgress(1.3, NolkProgressTone::success, u"完成"_s),
                          new NolkProgress(0.7, NolkProgressTone::warning)},
                         16);
    // The bars are found again through their row because they were created inline. The minimum of
    // 180 px is needed since the stretch in row() would leave them at their natural width.
    const auto bars = progress->findChildren<NolkProgress *>();
    for (NolkProgress *p : bars)
        p->setMinimumWidth(180);
    auto *skeletons = column({new NolkSkeleton(240.0), new NolkSkeleton(160.0, 12.0)}, 6);
    return column({badges, strip, banner, alert, progress, skeletons});
}

QWidget *layoutAndText()
{
    // One line per text role, from display down to mono. The body line mixes Latin, Japanese and
    // Korean, so it also shows how fonts are substituted within a single string and whether the
    // baseline holds.
    auto *texts = column(
        {new NolkText(u"Nolk 设计系统"_s, NolkTextVariant::display, NolkTextTone::primary, NolkTextWeight::semibold),
         new NolkText(u"标题 Title"_s, NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold),
         new NolkText(u"正文 Body text in the body role, 日本語 한국어."_s, NolkTextVariant::body,
                      NolkTextTone::secondary, NolkTextWeight::regular),
         new NolkText(u"Caption · 说明文字"_s, NolkTextVariant::caption, NolkTextTone::tertiary,
                      NolkTextWeight::regular),
         new NolkText(u"Danger text"_s, NolkTextVariant::label, NolkTextTone::danger, NolkTextWeight::medium),
         new NolkMonoLabel(u"mono 12:45:07.123"_s, NolkTextTone::meta)},
        4);
    auto *header = new NolkHeader(u"会议纪要"_s, u"昨天 14:00 · 45 分钟"_s);
    // The menu holds ordinary ghost buttons, built with the same helper as the button samples.
    auto *menu
        = new NolkMenu({button(u"重命名"_s, NolkButtonVariant::ghost), button(u"删除"_s, NolkButtonVariant::ghost)});
    auto *outline = new NolkSurface(
        NolkSurfaceVariant::outline,
        new NolkText(u"Outline surface"_s, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular));
    auto *subtle = new NolkSurface(
        NolkSurfaceVariant::subtle,
        new NolkText(u"Subtle surface"_s, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular));
    // The long description is there to wrap, and the final 240 is the width in pixels that its own
    // text mentions. A shorter text would no longer show the wrapping.
    auto *empty = new NolkEmptyState({u"assets/icons/nolk/folder.svg"_s, u"暂无文件"_s,
                                      u"上传的文件会显示在这里，长一些的说明会在两百四十像素处换行。"_s, nullptr,
                                      NolkEmptyStateLayout::list, std::nullopt, false, 240});
    auto *surfaces = row({outline, subtle, menu, empty}, 16);
    return column({texts, new NolkSectionLabel(u"分组标题"_s), header, new NolkDivider(Qt::Horizontal), surfaces});
}

QWidget *textFields()
{
    // Fields are set by designated initialisers, which C++ requires in the order of declaration;
    // those left out keep their defaults. New options in these samples have to follow that order.
    auto *labelled = new NolkTextField(
        {.label = u"昵称"_s, .hint = u"输入昵称"_s, .supportingText = u"最多 20 个字"_s, .text = u"Nolk 用户"_s});
    // The name lets code holding the gallery find this particular field among the others with
    // findChild().
    labelled->setObjectName(u"gallery-field-labelled"_s);
    // Both a supporting text and an error text are given. The supporting text reads "will not be
    // shown", because the error is expected to take its place.
    auto *error = new NolkTextField({.label = u"邮箱"_s,
                                     .hint = u"name@example.com"_s,
                                     .supportingText = u"不会显示"_s,
                                     .errorText = u"邮箱格式不正确"_s,
                                     .keyboardType = NolkInputType::emailAddress,
                                     .text = u"name@"_s});
    auto *clear = new NolkIcon(NolkIcons::close);
    // The icon is made first and handed over as the trailing widget, so it must not be placed in a
    // layout as well.
    auto *compact = new NolkTextField({.hint = u"紧凑"_s, .trailing = clear, .size = NolkTextFieldSize::compact});
    auto *auth = new NolkTextField({.hint = u"登录邮箱"_s, .size = NolkTextFieldSize::auth});
    // Arabic followed by Latin puts both writing directions in one line, which shows how the field
    // orders and aligns mixed text.
    auto *rectangular
        = new NolkTextField({.hint = u"矩形"_s, .shape = NolkTextFieldShape::rectangular, .text = u"مرحبا Nolk"_s});
    auto *disabled = new NolkTextField({.hint = u"不可用"_s, .enabled = false, .text = u"只读内容"_s});
    auto *search = new NolkSearchField(u"搜索会议"_s);
    auto *area = new NolkTextArea({.label = u"备注"_s, .hint = u"写点什么"_s, .minLines = 3});
    // Four lines go into an area with a minimum of three; the last one says that it scrolls. The
    // third is Arabic, so a right-to-left line sits between left-to-right ones.
    area->setText(u"第一行\nSecond line\nالسطر الثالث\n第四行会滚动"_s);
    auto *inlineName = new NolkInlineTextField(u"标题"_s, u"添加标题"_s);
    inlineName->setText(u"周会"_s);
    // Left without text so that its hint shows, between a filled field and one that cannot be
    // edited.
    auto *inlinePlace = new NolkInlineTextField(u"地点"_s, u"添加地点"_s);
    auto *inlineOff = new NolkInlineTextField(u"备注"_s, u"不可编辑"_s, false);
    auto *grid = new QWidget;
    auto *g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(16);
    g->setVerticalSpacing(10);
    g->addWidget(labelled, 0, 0);
    g->addWidget(error, 0, 1);
    g->addWidget(compact, 1, 0);
    g->addWidget(auth, 1, 1);
    g->addWidget(rectangular, 2, 0);
    g->addWidget(disabled, 2, 1);
    g->addWidget(search, 3, 0);
    // The text area spans rows 3 and 4 on the right, beside the search field and the inline
    // fields. Anything added at row 4, column 1 would overlap it.
    g->addWidget(area, 3, 1, 2, 1);
    g->addWidget(column({inlineName, inlinePlace, inlineOff}, 0), 4, 0);
    return grid;
}

QWidget *codeAndToasts()
{
    // The three code fields show a partly entered code, a six-digit one in the large size, and a
    // four-digit one with two digits filled and an error below.
    auto *code = new NolkOtpField({.value = u"123"_s});
    auto *large = new NolkOtpField({.value = u"123456"_s, .large = true});
    auto *wrong = new NolkOtpField({.value = u"98"_s, .length = 4, .errorText = u"验证码错误，请重试"_s});
    auto *codes = column({code, large, wrong});
    // Toasts are put in the layout like ordinary widgets instead of being raised over a window, so
    // several can be seen at once. They vary in tone, icon and action, and only those with an
    // action label get a callback.
    auto *plain = new NolkToast({.message = u"已复制到剪贴板"_s, .iconAsset = u"assets/icons/nolk/copy.svg"_s});
    auto *withAction = new NolkToast({.message = u"网络已断开"_s, .actionLabel = u"重试"_s, .onAction = [] {}});
    auto *success = new NolkToast({.message = u"录音已保存"_s,
                                   .tone = NolkTone::success,
                                   .iconAsset = u"assets/icons/nolk/feedback-check.svg"_s});
    auto *warning = new NolkToast({.message = u"空间不足"_s, .tone = NolkTone::warning});
    auto *danger = new NolkToast({.message = u"上传失败"_s,
                                  .tone = NolkTone::danger,
                                  .iconAsset = NolkIcons::warning,
                                  .actionLabel = u"重试"_s,
                                  .onAction = [] {}});
    auto *accent = new NolkToast({.message = u"新版本可用"_s, .tone = NolkTone::accent});
    // Three rows of two keep each toast near its natural width; placed straight into column() they
    // could be stretched.
    auto *toasts = column({row({plain, withAction}), row({success, warning}), row({danger, accent})});
    auto *snack = new NolkSnackBar(u"邮件已发送，请查收后继续。"_s, u"重新发送"_s, [] {});
    // Has neither an action label nor a callback, to show the bar with its message alone.
    auto *snackPlain = new NolkSnackBar(u"Couldn't sign in with Google. Try again."_s);
    return column({codes, toasts, snack, snackPlain}, 14);
}

// The composer's attachment menu rows: a plain entry, and the connectors
// entry with its chevron, highlighted as while its side panel is open.
QWidget *attachmentMenuRows()
{
    auto *file = new AttachmentMenuItem(
        {.iconAsset = u"assets/icons/nolk/paperclip.svg"_s, .label = u"添加文件"_s, .onTap = [] {}});
    // Being highlighted is just a flag here: no side panel exists on this page, and a tap does
    // nothing.
    auto *connectors = new AttachmentMenuItem({.iconAsset = u"assets/icons/nolk/connector.svg"_s,
                                               .label = u"连接器"_s,
                                               .onTap = [] {},
                                               .hasSubmenu = true,
                                               .highlighted = true});
    // The same kind of entry without the highlight, placed outside the menu surface so that the
    // two states can be compared.
    auto *closed = new AttachmentMenuItem({.iconAsset = u"assets/icons/nolk/connector.svg"_s,
                                           .label = u"Connectors"_s,
                                           .onTap = [] {},
                                           .hasSubmenu = true});
    auto *menu = new NolkSurface(NolkSurfaceVariant::elevated, column({file, connectors}, 2));
    return row({menu, closed}, 24);
}

} // namespace

// Sections fill the grid two to a row, and the seventh stands alone in the last one. The builders
// return widgets without a parent; adding each card to this grid makes the gallery its owner, so
// deleting the gallery deletes the samples.
DesignGallery::DesignGallery(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"design-gallery"_s);
    // Makes the page paint its own background even as a child widget. No colour is set, so the one
    // in the inherited palette is used.
    setAutoFillBackground(true);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(20);
    grid->addWidget(section(u"Buttons"_s, buttons()), 0, 0);
    grid->addWidget(section(u"Selection"_s, selection()), 0, 1);
    grid->addWidget(section(u"Status"_s, status()), 1, 0);
    grid->addWidget(section(u"Layout and text"_s, layoutAndText()), 1, 1);
    grid->addWidget(section(u"Text fields"_s, textFields()), 2, 0);
    grid->addWidget(section(u"Code, toasts and snack bar"_s, codeAndToasts()), 2, 1);
    grid->addWidget(section(u"Attachment menu rows"_s, attachmentMenuRows()), 3, 0);
}

// The host belongs to the given parent; with a null parent the caller has to delete it. A count of
// zero or less gives an empty host. The content depends only on the index, so equal counts build
// the same controls in the same order.
QWidget *makeMixedControls(int count, QWidget *parent)
{
    auto *host = new QWidget(parent);
    auto *grid = new QGridLayout(host);
    grid->setSpacing(6);
    // Ten columns against a cycle of eight kinds shift the pattern by two on each row: row 0
    // starts with a button and row 1, at i = 10, with a switch. Columns therefore hold mixed
    // kinds.
    const int columns = 10;
    for (int i = 0; i < count; ++i) {
        QWidget *w = nullptr;
        switch (i % 8) {
        // Buttons come at i = 0, 8, 16 and so on, so i / 8 numbers them and the remainder walks
        // through eight variants, starting again at i = 64. The cast relies on the variants being
        // numbered 0 to 7 without gaps.
        case 0: w = button(u"按钮"_s, static_cast<NolkButtonVariant>(i / 8 % 8)); break;
        case 1: {
            // Chips come at i = 1, 9, 17, 25, 33, so the second argument is true for one in three,
            // such as 9 and 33.
            auto *chip = new NolkChip(u"标签"_s, i % 3 == 0);
            chip->setSelected(i % 2 == 0);
            chip->setOnPressed([] {});
            w = chip;
            break;
        }
        case 2: w = new NolkSwitch(i % 2 == 0, u"开关"_s, false, [](bool) {}); break;
        case 3: w = new NolkCheckbox(i % 2 == 0, u"选项"_s, [](bool) {}); break;
        // Badges are 8 apart and there are five tones, which share no factor, so every tone gets
        // its turn: i = 4, 12, 20, 28, 36 give 4, 2, 0, 3, 1. The cast needs tones numbered 0 to
        // 4.
        case 4: w = new NolkBadge(u"状态"_s, static_cast<NolkTone>(i % 5)); break;
        case 5: {
            auto *b = new NolkIconButton(u"assets/icons/nolk/search.svg"_s, u"Search"_s);
            b->setOnPressed([] {});
            w = b;
            break;
        }
        case 6:
            w = new NolkText(u"文字 text"_s, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
            break;
        // Only a remainder of 7 arrives here, so each pass through the loop has a widget to add.
        // It is the one case that nests a widget inside another.
        default:
            w = new NolkSurface(
                NolkSurfaceVariant::card,
                new NolkText(u"卡片"_s, NolkTextVariant::label, NolkTextTone::primary, NolkTextWeight::medium));
            break;
        }
        // Fills row by row: i = 23 lands in row 2, column 3. The grid also makes the host the
        // widget's parent.
        grid->addWidget(w, i / columns, i % columns);
    }
    return host;
}

} // namespace nolk::test
