/*
 * Shows the design catalogue as a fixed sidebar beside a scrolled pane that holds one section at a
 * time. The selected key, style and brightness are the whole state. Each select method stores its
 * new value, then has the sidebar widgets follow it and a new section built. A change of style or
 * brightness also installs the page's theme before that, because section builders read spacing and
 * colours through the page. The tiles, chips and mode control are made once in the constructor and
 * only updated later, whereas the section is thrown away on each change.
 */
#include "app/pages/dev/design_system/design_system_page.h"

#include "app/pages/dev/design_system/design_system_blocks.h"
#include "app/pages/dev/design_system/design_system_colors.h"
#include "app/pages/dev/design_system/design_system_foundations.h"
#include "app/pages/dev/design_system/design_system_interactive.h"
#include "app/pages/dev/design_system/design_system_overlays.h"
#include "app/pages/dev/design_system/design_system_specimens.h"
#include "app/pages/dev/design_system/design_system_taxonomy.h"
#include "app/pages/dev/design_system/design_system_typography.h"
#include "app/pages/meeting/record/meeting_record_wrap_layout.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_segmented_control.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/media/nolk_style_media.h"
#include "runtime/ui/navigator.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

using namespace Qt::StringLiterals;

namespace nolk {

// One category in the sidebar: its number and label, filled while selected.
class DsNavTile final : public NolkPressable {
public:
    // Builds the row with the category's label twice, once regular and once semibold, and lets
    // setSelected show one of the two. The key is copied, so the tile does not depend on the
    // category object after construction.
    DsNavTile(const DsCategory &category, QWidget *parent = nullptr)
        : NolkPressable(parent)
        , m_key(category.key)
    {
        setObjectName(u"ds-nav-"_s + category.key);
        setSemanticLabel(category.number + u' ' + category.label);
        setIsButton(true);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover, true);
        auto *row = new QHBoxLayout(this);
        m_number = new NolkMonoLabel(category.number, NolkTextTone::tertiary, NolkTextWeight::medium);
        m_label
            = new NolkText(category.label, NolkTextVariant::caption, NolkTextTone::primary, NolkTextWeight::regular);
        m_selectedLabel
            = new NolkText(category.label, NolkTextVariant::caption, NolkTextTone::primary, NolkTextWeight::semibold);
        // Both copies need the same limits, or a long label could wrap differently once its tile
        // is selected.
        for (NolkText *label : {m_label, m_selectedLabel}) {
            label->setMaxLines(2);
            label->setEllipsis(true);
        }
        row->addWidget(m_number);
        row->addWidget(m_label, 1);
        row->addWidget(m_selectedLabel, 1);
        // Needs the row layout created above, since applyMetrics writes to layout() without a null
        // check.
        applyMetrics();
        // Hides the semibold copy; without this call both labels would show until the page first
        // applies its selection.
        setSelected(false);
    }

    const QString &key() const { return m_key; }
    // Keeps four things in step: the flag that paintControl reads, the base class's state, the
    // number's colour and the visible label. The colour goes in as a pointer to a NolkColors
    // member, not as a fixed colour.
    void setSelected(bool selected)
    {
        m_selected = selected;
        setSelectedState(selected);
        m_number->setColorRole(selected ? &NolkColors::actionAccent : &NolkColors::textTertiary);
        m_label->setVisible(!selected);
        m_selectedLabel->setVisible(selected);
        update();
    }
    bool isSelected() const { return m_selected; }

protected:
    // Margins and minimum height are stored in the layout and widget as plain integers, so they
    // have to be computed again when the theme changes. The event still goes on to the base class
    // afterwards.
    bool event(QEvent *event) override
    {
        if (nolkIsThemeEvent(event))
            applyMetrics();
        return NolkPressable::event(event);
    }
    // Selection wins over hover, so a selected tile keeps its accent fill under the pointer. An
    // idle tile gets the transparent colour and shows the sidebar behind it.
    void paintControl(QPainter &painter, bool hovered, bool) override
    {
        const NolkColors colors = nolk(this);
        const QColor fill
            = m_selected ? colors.actionAccentSoft : (hovered ? colors.backgroundSubtle : colors.backgroundTransparent);
        const qreal radius = nolkShape(this).containerCard();
        // Leaves a strip of inlineTight unpainted at the bottom. The tile column has no spacing,
        // so this strip is the visible gap between tiles. The focus ring uses the same box and
        // stays clear of it.
        const QRectF box = QRectF(rect()).adjusted(0, 0, 0, -nolkSpace(this).inlineTight());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, radius, radius);
        paintFocusRing(painter, box, radius);
    }

private:
    // The bottom margin is larger by inlineTight, so the text is centred in the painted box and
    // not in the whole widget. With inlineTight at 4, the minimum height is 40 and the box inside
    // it is 36. The cast holds because the constructor installs a QHBoxLayout.
    void applyMetrics()
    {
        const NolkSpaceMetrics space = nolkSpace(this);
        const int inset = int(space.insetControl());
        const int related = int(space.stackRelated());
        layout()->setContentsMargins(inset, related, inset, related + int(space.inlineTight()));
        static_cast<QHBoxLayout *>(layout())->setSpacing(related);
        setMinimumHeight(36 + int(space.inlineTight()));
    }

    QString m_key;
    bool m_selected = false;
    NolkMonoLabel *m_number = nullptr;
    NolkText *m_label = nullptr;
    NolkText *m_selectedLabel = nullptr;
};

namespace {

// The sidebar's fill: the chrome colour of the previewed theme.
class DsSidebar final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Looks the colour up on each paint instead of storing it, so a repaint after a theme change
    // is enough.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), nolk(this).backgroundChrome);
    }
};

} // namespace

// The order matters. The theme goes in first because buildSidebar reads its spacing from the page,
// and the scroll area must exist before replaceSection puts a widget into it. applySelection comes
// after the sidebar, which fills the lists of tiles and chips it walks.
DesignSystemPage::DesignSystemPage(QWidget *parent)
    : QWidget(parent)
    , m_selectedKey(u"overview"_s)
{
    setObjectName(kKey.toString());
    NolkThemeScope::install(this, NolkTheme::cached(m_brightness, m_style));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildSidebar());
    row->addWidget(new NolkDivider(Qt::Vertical));
    m_content = new QScrollArea;
    m_content->setObjectName(kContentKey.toString());
    m_content->setFrameShape(QFrame::NoFrame);
    m_content->setWidgetResizable(true);
    m_content->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without this the viewport would paint its palette colour over the canvas that paintEvent
    // draws.
    m_content->viewport()->setAutoFillBackground(false);
    row->addWidget(m_content, 1);
    applySelection();
    replaceSection();
}

DesignSystemPage::~DesignSystemPage() = default;

// A pushed page is handed to the navigator. The window has no parent, so WA_DeleteOnClose is what
// frees it, and the returned pointer must not be used once that window has closed.
DesignSystemPage *DesignSystemPage::open(QWidget *context)
{
    if (Navigator *navigator = Navigator::of(context)) {
        auto *page = new DesignSystemPage;
        navigator->push(kKey.toString(), page);
        return page;
    }
    auto *page = new DesignSystemPage;
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->resize(1280, 800);
    page->show();
    return page;
}

// Stacks the header, the category list and the appearance controls, and fills m_tiles, m_chips and
// m_mode on the way. It must run once only, as a second run would append to the lists again. The
// sidebar is returned without a parent; the constructor's layout adopts it.
QWidget *DesignSystemPage::buildSidebar()
{
    auto *sidebar = new DsSidebar;
    sidebar->setFixedWidth(280);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget;
    auto *headerColumn = new QVBoxLayout(header);
    const int gutter = int(space.pageGutter());
    headerColumn->setContentsMargins(gutter, gutter, gutter, int(space.insetControl()));
    headerColumn->setSpacing(int(space.stackRelated()));
    auto *top = new QHBoxLayout;
    top->setSpacing(int(space.stackRelated()));
    auto *back = new NolkIconButton(u"assets/icons/nolk/back.svg"_s, dsText(u"back"));
    back->setObjectName(u"ds-back"_s);
    back->setToolTip(dsText(u"back"));
    back->setFocusPolicy(Qt::StrongFocus);
    // Pops when there is a page below, and otherwise closes the page if it is a window of its own.
    // An embedded page that cannot pop does nothing. Either call may end the page's life, so
    // nothing in the handler runs after it.
    back->setOnPressed([this] {
        if (Navigator *navigator = Navigator::of(this); navigator && navigator->canPop())
            navigator->pop();
        else if (isWindow())
            close();
    });
    top->addWidget(back);
    top->addWidget(new NolkMonoLabel(u"NOLK APP DS"_s, NolkTextTone::accent, NolkTextWeight::medium), 1);
    headerColumn->addLayout(top);
    headerColumn->addWidget(
        new NolkText(u"Design System"_s, NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold));
    headerColumn->addWidget(
        new NolkText(dsText(u"subtitle"), NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular));
    column->addWidget(header);
    column->addWidget(new NolkDivider(Qt::Horizontal));

    auto *list = new QScrollArea;
    list->setObjectName(u"ds-categories"_s);
    list->setFrameShape(QFrame::NoFrame);
    list->setWidgetResizable(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->viewport()->setAutoFillBackground(false);
    auto *tiles = new QWidget;
    auto *tileColumn = new QVBoxLayout(tiles);
    const int inset = int(space.insetControl());
    tileColumn->setContentsMargins(inset, inset, inset, inset);
    tileColumn->setSpacing(0);
    // Walks the taxonomy once per group, so groups appear in the order listed here and categories
    // keep their taxonomy order within a group. A group added to the enum needs an entry here too,
    // or its categories get no tile.
    for (const DsGroup group :
         {DsGroup::foundations, DsGroup::interaction, DsGroup::structure, DsGroup::capability, DsGroup::workflow}) {
        auto *heading = new NolkMonoLabel(dsGroupHeading(group), NolkTextTone::tertiary, NolkTextWeight::medium);
        heading->setContentsMargins(int(space.stackRelated()), int(space.stackRelated()), int(space.stackRelated()),
                                    int(space.inlineTight()));
        heading->setHeading(true);
        tileColumn->addWidget(heading);
        for (const DsCategory &category : dsTaxonomy()) {
            if (category.group != group)
                continue;
            auto *tile = new DsNavTile(category);
            // Copied for the handler, which runs long after the loop's reference has gone.
            const QString key = category.key;
            tile->setOnPressed([this, key] { selectCategory(key); });
            m_tiles.append(tile);
            tileColumn->addWidget(tile);
        }
        tileColumn->addSpacing(int(space.stackRelated()));
    }
    tileColumn->addStretch(1);
    // setWidget switches the widget's background fill on, so the call that turns it off has to
    // come after this one.
    list->setWidget(tiles);
    // The scroll area would fill it from the palette, which the application's style
    // sheet keeps at the application's colours: the sidebar paints the chrome.
    tiles->setAutoFillBackground(false);
    column->addWidget(list, 1);
    column->addWidget(new NolkDivider(Qt::Horizontal));

    auto *appearance = new QWidget;
    appearance->setMaximumHeight(320);
    auto *appearanceColumn = new QVBoxLayout(appearance);
    appearanceColumn->setContentsMargins(inset, inset, inset, inset);
    appearanceColumn->setSpacing(int(space.stackRelated()));
    appearanceColumn->addWidget(new NolkSectionLabel(u"THEME"_s, 0.0));
    auto *chips = new QWidget;
    auto *chipWrap = new MeetingRecordWrapLayout(int(space.stackRelated()), int(space.stackRelated()), chips);
    // m_chips takes the order of NolkThemeStyles::values(), and applySelection relies on it to
    // match chips with styles by index. Skipping or sorting styles here would mark the wrong chip.
    for (const NolkThemeStyle style : NolkThemeStyles::values()) {
        auto *chip = new NolkChip(NolkThemeStyles::label(style), true);
        chip->setObjectName(u"ds-theme-"_s + NolkThemeStyles::name(style));
        chip->setAppearance(NolkChipAppearance::outline);
        chip->setFocusPolicy(Qt::StrongFocus);
        chip->setOnPressed([this, style] { selectStyle(style); });
        m_chips.append(chip);
        chipWrap->addWidget(chip);
    }
    appearanceColumn->addWidget(chips);
    appearanceColumn->addWidget(new NolkSectionLabel(u"MODE"_s, space.stackRelated()));
    NolkSegmentedControl<Brightness>::Params mode;
    mode.value = m_brightness;
    mode.options = {Brightness::Dark, Brightness::Light};
    mode.labelOf = [](Brightness b) { return dsText(b == Brightness::Dark ? u"dark" : u"light"); };
    mode.onChanged = [this](const Brightness &b) { selectBrightness(b); };
    mode.size = NolkSegmentedSize::compact;
    m_mode = new NolkSegmentedControl<Brightness>(std::move(mode));
    m_mode->setObjectName(u"ds-mode"_s);
    appearanceColumn->addWidget(m_mode, 0, Qt::AlignLeft);
    column->addWidget(appearance);
    return sidebar;
}

// Choosing the current category again returns early, which keeps the section with its state and
// scroll position. The key is not checked here: an unknown one selects no tile and ends in the
// fallback of replaceSection.
void DesignSystemPage::selectCategory(const QString &key)
{
    if (key == m_selectedKey)
        return;
    m_selectedKey = key;
    applySelection();
    replaceSection();
}

// The theme must change before replaceSection, because the new section takes its measures and
// colours while it is being built.
void DesignSystemPage::selectStyle(NolkThemeStyle style)
{
    if (style == m_style)
        return;
    m_style = style;
    applyTheme();
    applySelection();
    replaceSection();
}

// The value is stored before applySelection sets the mode control. Should that control report the
// change back, the call ends at the comparison above instead of building a second section.
void DesignSystemPage::selectBrightness(Brightness brightness)
{
    if (brightness == m_brightness)
        return;
    m_brightness = brightness;
    applyTheme();
    applySelection();
    replaceSection();
}

// takeWidget hands the holder over to the caller, so it is deleted here along with the section
// inside it. m_section is cleared because it pointed into that holder. The pane stays empty until
// the caller runs replaceSection.
void DesignSystemPage::applyTheme()
{
    // The old section goes first: it is replaced anyway and need not follow the new theme.
    delete m_content->takeWidget();
    m_section = nullptr;
    NolkThemeScope::install(this, NolkTheme::cached(m_brightness, m_style));
}

// Pushes the stored state out to the sidebar and is safe to repeat. Chip i stands for style i of
// values(): if the third style is current, only the chip at index 2 is selected.
void DesignSystemPage::applySelection()
{
    for (DsNavTile *tile : std::as_const(m_tiles))
        tile->setSelected(tile->key() == m_selectedKey);
    for (qsizetype i = 0; i < m_chips.size(); ++i)
        m_chips.at(i)->setSelected(NolkThemeStyles::values().value(i) == m_style);
    if (m_mode)
        m_mode->setValue(m_brightness);
    update();
}

void DesignSystemPage::replaceSection()
{
    // A new section for every change, so it starts from its own state at the top.
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    const int spacious = int(nolkSpace(this).sectionSpacious());
    column->setContentsMargins(spacious, spacious, spacious, spacious);
    using Builder = QWidget *(*)(const QWidget *);
    // Filled on the first call and then shared, which works because the entries are plain
    // functions that get the page as an argument. A key here has to equal the taxonomy key:
    // "time-task", for instance, leads to dsTimeTaskSection.
    static const QList<std::pair<QString, Builder>> sections {
        {u"overview"_s, dsOverviewSection},
        {u"metrics"_s, dsMetricsSection},
        {u"icons"_s, dsIconsSection},
        {u"actions"_s, dsActionsSection},
        {u"status"_s, dsStatusSection},
        {u"overlays"_s, dsOverlaysSection},
        {u"navigation"_s, dsNavigationSection},
        {u"shell"_s, dsShellSection},
        {u"layout"_s, dsLayoutSection},
        {u"lists"_s, dsListsSection},
        {u"workspaces"_s, dsWorkspacesSection},
        {u"recording"_s, dsRecordingSection},
        {u"time-task"_s, dsTimeTaskSection},
        {u"knowledge-people"_s, dsKnowledgePeopleSection},
        {u"resources-device"_s, dsResourcesDeviceSection},
        {u"auth-onboarding"_s, dsAuthOnboardingSection},
        {u"share-billing"_s, dsShareBillingSection},
        {u"typography"_s, dsTypographySection},
        {u"controls"_s, dsControlsSection},
        {u"inputs"_s, dsInputsSection},
        {u"selection"_s, dsSelectionSection},
        {u"detail"_s, dsDetailSection},
        {u"conversation"_s, dsConversationSection},
        {u"settings"_s, dsSettingsSection},
    };
    m_section = nullptr;
    // Colours stand outside the table because their builder also takes the style and so does not
    // fit the Builder signature.
    if (m_selectedKey == u"colors"_s)
        m_section = dsColorsSection(this, m_style);
    for (const auto &[key, build] : sections)
        if (!m_section && key == m_selectedKey)
            m_section = build(this);
    // Categories with no builder of their own get the general product section.
    if (!m_section)
        m_section = dsProductCategorySection(this, dsCategoryByKey(m_selectedKey));
    // The name carries the whole state, so the shell section in light mode starts with
    // "ds-section-shell-" and ends with "-light". Code that finds sections by name depends on this
    // form.
    m_section->setObjectName(u"ds-section-"_s + m_selectedKey + u'-' + NolkThemeStyles::name(m_style) + u'-'
                             + (m_brightness == Brightness::Dark ? u"dark"_s : u"light"_s));
    m_section->setMaximumWidth(1280);
    column->addWidget(m_section, 0, Qt::AlignHCenter);
    // Setting a widget destroys the one before it, which is how the old section goes when only the
    // category changes. It also switches the holder's background fill on, hence the order of the
    // next call.
    m_content->setWidget(holder);
    // The page paints the previewed canvas; the palette fill would be the application's.
    holder->setAutoFillBackground(false);
    // The scroll bar belongs to the pane and outlives the section, so it could otherwise keep the
    // old offset.
    m_content->verticalScrollBar()->setValue(0);
}

// Covers the whole page, and shows in the content pane because neither its viewport nor the holder
// fills its background.
void DesignSystemPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), NolkStyleMediaContext::nolkScaffoldCanvasColor(this));
}

} // namespace nolk
