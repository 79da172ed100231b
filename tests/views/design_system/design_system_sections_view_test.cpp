/*
 * Drives the design system page from the outside and checks what its sections show and how their
 * demo controls answer. The page tests select a category by key, let posted events and layouts run
 * with settle(), then find widgets inside the current section by object name and compare their
 * state. Input goes in as synthetic mouse presses and key clicks, so a control is tested through
 * its own event handling. A plain test without a page checks the functions that turn a theme
 * foundation into printed numbers. Widgets belong to the section on show, so they are looked up
 * again after a change of category or style.
 */
#include "app/pages/dev/design_system/design_system_foundations.h"
#include "app/pages/dev/design_system/design_system_taxonomy.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_segmented_control.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_switch.h"
#include "app/widgets/base/overlays/nolk_popover.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/composite/nolk_identity.h"
#include "tests/views/design_system/design_system_page_test_support.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>

namespace nolk::test {
namespace {

// Adds lookups by object name and small state readers to the page fixture. The lookups go through
// m_page, so a test has to open a page before it calls them.
class DesignSystemSectionsTest : public DesignSystemPageTest {
protected:
    // Calls openPage() on each use. A test that needs to stay on one page while it changes
    // category calls selectCategory() and settle() itself, as the settings and composer test does.
    QWidget *openSection(const QString &key)
    {
        m_page = openPage();
        m_page->selectCategory(key);
        settle();
        return m_page->section();
    }
    template<typename T = QWidget>
    T *in(const QString &key) const
    {
        // findChild searches the whole subtree and gives null when no widget matches both the name
        // and the type T. Where a later line dereferences the result, an ASSERT in between turns a
        // missing widget into a readable failure.
        return m_page->section()->findChild<T *>(key);
    }
    // The object name is built from the chip's displayed text and not from its text key, so the
    // key is resolved through dsText() first.
    NolkChip *chip(QStringView textName) const { return in<NolkChip>(u"ds-chip-"_s + dsText(textName)); }
    // The selected state is optional; a chip that reports none counts as not selected.
    static bool selected(const NolkChip *chip) { return chip->semantics().selected.value_or(false); }
    // Returns the index of the first selected segment, or -1 when none is selected. An expected 0
    // therefore fails on a control without a selection.
    static int chosenSegment(const NolkSegmentedControlBase *control)
    {
        for (int i = 0; i < control->count(); ++i)
            if (control->segment(i)->isSelected())
                return i;
        return -1;
    }
    // The direction a two-part showcase takes when it is offered `width`.
    static QBoxLayout::Direction directionAt(QWidget *pair, int width)
    {
        // The direction is read straight after the resize, without settle(), because a layout pass
        // of the parent could give the pair its old width back. The pair must therefore choose its
        // direction while it handles the resize itself.
        pair->resize(width, pair->height());
        return static_cast<QBoxLayout *>(pair->layout())->direction();
    }

    // A switch takes presses on its track only.
    static void toggle(NolkSwitch *control) { click(control, control->switchRect().center().toPoint()); }

    // Null until a test opens a page; in() and chip() dereference it unchecked.
    DesignSystemPage *m_page = nullptr;
};

// Brightness is the outer loop, so the sections are visited one after another on the same page
// under light and then again under dark.
TEST_F(DesignSystemSectionsTest, EveryInteractiveSectionRendersInBothBrightnesses)
{
    m_page = openPage();
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        m_page->selectBrightness(brightness);
        for (const QString &key :
             {u"controls"_s, u"inputs"_s, u"selection"_s, u"detail"_s, u"conversation"_s, u"settings"_s}) {
            m_page->selectCategory(key);
            settle();
            QWidget *section = m_page->section();
            // The controls section is headed by a text of its own, while the other five show the
            // title of their taxonomy category.
            const QString title = key == u"controls"_s ? dsText(u"controlsTitle") : dsCategoryByKey(key).title;
            EXPECT_TRUE(texts(section).contains(title)) << key.toStdString();
            // Reads the theme from the scope that applies to the section, which shows that the
            // brightness chosen on the page reaches the widgets inside it.
            EXPECT_EQ(NolkThemeScope::of(section)->brightness(), brightness);
            // A lower bound, not an exact size: it catches a section that collapses or comes up
            // nearly empty without tying the test to its layout.
            EXPECT_GT(section->height(), 400) << key.toStdString();
            EXPECT_FALSE(section->grab().isNull());
            // Every section but the controls ends with its category's inventory.
            if (key != u"controls"_s) {
                EXPECT_EQ(section->findChildren<QWidget *>(u"ds-inventory-card"_s).size(),
                          dsCategoryByKey(key).inventory.size())
                    << key.toStdString();
            }
        }
    }
}

// Changes each kind of control away from its starting state, then switches the style and expects
// the starting state back.
TEST_F(DesignSystemSectionsTest, ControlsShareOneChipAndOneSegmentAndStartOverOnAStyleChange)
{
    openSection(u"controls"_s);
    EXPECT_TRUE(selected(chip(u"controlsChipRecording")));
    click(chip(u"controlsChipUnread"));
    EXPECT_TRUE(selected(chip(u"controlsChipUnread")));
    EXPECT_FALSE(selected(chip(u"controlsChipRecording"))) << "one selection across both rows";
    // The selection moves for a second time, so the test also covers leaving a chip that was
    // itself chosen by a click.
    click(chip(u"controlsChipCalendar"));
    EXPECT_FALSE(selected(chip(u"controlsChipUnread")));
    EXPECT_TRUE(selected(chip(u"controlsChipCalendar")));

    auto *standard = in<NolkSegmentedControlBase>(u"ds-segments-standard"_s);
    auto *compact = in<NolkSegmentedControlBase>(u"ds-segments-compact"_s);
    EXPECT_EQ(chosenSegment(compact), 0);
    // Just the standard control is pressed. The compact one has to follow through the state they
    // share.
    click(standard->segment(1));
    EXPECT_EQ(chosenSegment(standard), 1);
    EXPECT_EQ(chosenSegment(compact), 1) << "the compact control mirrors the standard one";

    auto *agreement = in<NolkCheckbox>(u"ds-agreement"_s);
    auto *transcribe = in<NolkSwitch>(u"ds-auto-transcribe"_s);
    click(agreement);
    toggle(transcribe);
    EXPECT_FALSE(agreement->value());
    EXPECT_FALSE(transcribe->value());
    const QList<NolkCompactContactRow *> before = in(u"ds-contacts"_s)->findChildren<NolkCompactContactRow *>();
    click(before.last());
    settle();
    // Rows are collected again after the click and filtered by visibility, so a row that is hidden
    // but still a child of the list does not count towards the two expected.
    QList<NolkCompactContactRow *> rows;
    for (NolkCompactContactRow *row : in(u"ds-contacts"_s)->findChildren<NolkCompactContactRow *>())
        if (row->isVisible())
            rows.append(row);
    ASSERT_EQ(rows.size(), 2);
    // The fallbacks are opposite on purpose: true where false is expected and false where true is
    // expected. A row that reports no selected state fails either check.
    EXPECT_FALSE(rows.first()->semantics().selected.value_or(true));
    EXPECT_TRUE(rows.last()->semantics().selected.value_or(false));

    // From here the widgets are found again by name instead of through agreement, transcribe or
    // standard, because those pointers may not outlive the style change.
    m_page->selectStyle(NolkThemeStyle::paper);
    settle();
    EXPECT_TRUE(selected(chip(u"controlsChipRecording")));
    EXPECT_FALSE(selected(chip(u"controlsChipCalendar")));
    EXPECT_EQ(chosenSegment(in<NolkSegmentedControlBase>(u"ds-segments-compact"_s)), 0);
    EXPECT_TRUE(in<NolkCheckbox>(u"ds-agreement"_s)->value());
    EXPECT_TRUE(in<NolkSwitch>(u"ds-auto-transcribe"_s)->value());
}

TEST_F(DesignSystemSectionsTest, InertControlsTakeNoPress)
{
    openSection(u"controls"_s);
    auto *disabled = in<NolkButton>(u"ds-button-disabled"_s);
    auto *loading = in<NolkButton>(u"ds-button-loading"_s);
    auto *trash = in<NolkIconButton>(u"ds-icon-delete"_s);
    EXPECT_TRUE(disabled->isBlocked());
    EXPECT_TRUE(loading->isBlocked());
    EXPECT_TRUE(loading->loading());
    EXPECT_TRUE(trash->isBlocked());
    click(disabled);
    click(trash);
    // The selected category stands for the page's state here: after the presses on the disabled
    // and the delete button the page is still on the controls.
    EXPECT_EQ(m_page->selectedKey(), u"controls"_s);
}

// Checks the link in both directions: the checkbox turns both off, then the switch turns both back
// on.
TEST_F(DesignSystemSectionsTest, SelectionCheckboxAndSwitchShareOneFlag)
{
    openSection(u"selection"_s);
    auto *sync = in<NolkCheckbox>(u"ds-sync"_s);
    auto *density = in<NolkSwitch>(u"ds-density"_s);
    ASSERT_TRUE(sync && density);
    EXPECT_TRUE(sync->value() && density->value());
    click(sync);
    EXPECT_FALSE(sync->value());
    EXPECT_FALSE(density->value());
    toggle(density);
    EXPECT_TRUE(sync->value());
    EXPECT_TRUE(density->value());
}

TEST_F(DesignSystemSectionsTest, DetailReviewIsUnconfirmedByAnyEdit)
{
    openSection(u"detail"_s);
    auto *confirmed = in<NolkCheckbox>(u"ds-confirmed"_s);
    auto *low = in(u"ds-low-confidence"_s);
    auto *review = in<QLineEdit>(u"ds-review"_s);
    EXPECT_EQ(review->text(), u"Nolk Desktop"_s);
    EXPECT_FALSE(confirmed->value());
    // isVisibleTo(m_page) asks whether the label would show if the page did, so the answer does
    // not depend on the state of the window around the page.
    EXPECT_TRUE(low->isVisibleTo(m_page));
    click(confirmed);
    EXPECT_TRUE(confirmed->value());
    EXPECT_FALSE(low->isVisibleTo(m_page));
    // The edit is typed as a key event. QLineEdit emits textEdited for typing but not for
    // setText(), so this follows the path a user's edit takes.
    review->setFocus();
    QTest::keyClicks(review, u"x"_s);
    EXPECT_FALSE(confirmed->value());
    EXPECT_TRUE(low->isVisibleTo(m_page));
}

// Pins the breakpoint from both sides: 720 is the first width with two columns and 719 the last
// with one.
TEST_F(DesignSystemSectionsTest, TwoCardShowcasesStandSideBySideFrom720)
{
    for (const auto &[key, pair] : QList<std::pair<QString, QString>> {{u"detail"_s, u"ds-detail-cards"_s},
                                                                       {u"settings"_s, u"ds-settings-stages"_s}}) {
        openSection(key);
        QWidget *cards = in(pair);
        ASSERT_TRUE(cards) << key.toStdString();
        EXPECT_EQ(directionAt(cards, 720), QBoxLayout::LeftToRight) << key.toStdString();
        EXPECT_EQ(directionAt(cards, 719), QBoxLayout::TopToBottom) << key.toStdString();
        // Going wide, narrow and wide again shows that the pair also returns to a row after it has
        // been stacked.
        EXPECT_EQ(directionAt(cards, 900), QBoxLayout::LeftToRight) << key.toStdString();
    }
}

TEST_F(DesignSystemSectionsTest, SettingsAutoSyncSwitchTogglesAndComposerShowsItsText)
{
    openSection(u"settings"_s);
    auto *autoSync = in<NolkSwitch>(u"ds-auto-sync"_s);
    EXPECT_TRUE(autoSync->value());
    toggle(autoSync);
    EXPECT_FALSE(autoSync->value());

    // Changes category on the same page, so pointers into the settings section, such as autoSync,
    // are not used past this point.
    m_page->selectCategory(u"conversation"_s);
    settle();
    auto *input = in<QPlainTextEdit>(u"ds-composer-input"_s);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->toPlainText(), dsText(u"composerText"));
    EXPECT_EQ(input->placeholderText(), dsText(u"composerHint"));
    // Height with the sample text, taken as the baseline for growth.
    const int twoLines = input->height();
    // Five lines are already more than the three that fit, so this height is the cap. Seven lines
    // must then give the same height, with the rest reached by scrolling.
    input->setPlainText(u"1\n2\n3\n4\n5"_s);
    settle();
    EXPECT_GT(input->height(), twoLines) << "grows to three lines";
    const int threeLines = input->height();
    input->setPlainText(u"1\n2\n3\n4\n5\n6\n7"_s);
    settle();
    EXPECT_EQ(input->height(), threeLines) << "then scrolls";
    EXPECT_EQ(m_page->section()->findChild<QWidget *>(u"ds-ai-message"_s)->findChildren<NolkIconButton *>().size(), 8);
}

// Needs no page: the number and role functions take their input as arguments.
TEST(DesignSystemMetricsTest, PrintsLiveValuesByTheNumberRule)
{
    struct Case {
        qreal value;
        QString text;
    };
    // At most one decimal is printed, and none for a whole number: 12 gives "12", 42.5 gives
    // "42.5". 12.25 is exact in binary and so a true tie; it must round up to "12.3", where
    // rounding to even would give "12.2".
    for (const Case &c : QList<Case> {
             {12, u"12"_s}, {42.5, u"42.5"_s}, {12.5, u"12.5"_s}, {0, u"0"_s}, {9999, u"9999"_s}, {12.25, u"12.3"_s}})
        EXPECT_EQ(dsPixelNumber(c.value), c.text);
    const QList<NolkFoundationRole> spacing = dsFoundationRoles(DsRoleFamily::spacing);
    // The counts are asserted before spacing.first() is used, since first() on an empty list is
    // not allowed.
    ASSERT_EQ(spacing.size(), 12);
    ASSERT_EQ(dsFoundationRoles(DsRoleFamily::radius).size(), 10);
    ASSERT_EQ(dsFoundationRoles(DsRoleFamily::geometry).size(), 6);
    // A local value that the test may alter. The label is checked with its default inset of 12
    // first, then the field is set to 12.5 and the role must report the new number, which shows
    // that values are read from the foundation passed in.
    NolkFoundation foundation = NolkFoundation::fallback();
    EXPECT_EQ(dsMetaLabel(spacing.first(), dsRoleValue(DsRoleFamily::spacing, spacing.first().token, foundation)),
              dsText(u"roleInsetControl") + u" · 12px"_s);
    foundation.spaceInsetControl = 12.5;
    EXPECT_EQ(dsRoleValue(DsRoleFamily::spacing, u"space.inset.control"_s, foundation), 12.5);
    EXPECT_EQ(dsRoleValue(DsRoleFamily::spacing, u"space.reset.none"_s, foundation), 0);
    EXPECT_EQ(dsRoleValue(DsRoleFamily::radius, u"shape.special.status-pill"_s, foundation), 9999);
    EXPECT_EQ(dsRoleValue(DsRoleFamily::geometry, u"geometry.navigation.shell"_s, foundation), 68);
    // A token outside the family yields 0, the same number as the real role space.reset.none, so
    // the result alone does not tell a caller whether the token was found.
    EXPECT_EQ(dsRoleValue(DsRoleFamily::spacing, u"shape.container.card"_s, foundation), 0) << "another family's token";
}

TEST_F(DesignSystemSectionsTest, MetricsDrawBarsAndRadiiFromThePreviewedFoundation)
{
    openSection(u"metrics"_s);
    const QList<QWidget *> bars = m_page->section()->findChildren<QWidget *>(u"ds-spacing-bar"_s);
    ASSERT_EQ(bars.size(), 12);
    // The expected width comes from the theme that applies to the page, not from a fixed number;
    // the cast drops any fraction because widget widths are whole pixels.
    EXPECT_EQ(bars.at(0)->width(), int(nolkSpace(m_page).insetControl()));
    // Index 8 is the reset role, whose value is 0. The bar is held at 1 so that the row still has
    // something to see.
    EXPECT_EQ(bars.at(8)->width(), 1) << "the reset row shows a bar 1 wide";
    QStringList radii;
    // findChildren returns widgets in child order, so the index into radii relies on the rows
    // being created in role order.
    for (const NolkMonoLabel *value : m_page->section()->findChildren<NolkMonoLabel *>(u"ds-radius-value"_s))
        radii.append(value->text());
    ASSERT_EQ(radii.size(), 10);
    EXPECT_EQ(radii.at(8), dsText(u"roleIdentityAvatar") + u" · 9999px"_s);
    QStringList values;
    for (const NolkMonoLabel *value : m_page->section()->findChildren<NolkMonoLabel *>(u"ds-scale-value"_s))
        values.append(value->text());
    EXPECT_TRUE(values.contains(u"42.5px"_s)) << "the title bar keeps its half pixel";
    EXPECT_TRUE(values.contains(u"1380px"_s));
    EXPECT_EQ(m_page->section()->findChild<QWidget *>(u"ds-shadows"_s)->findChildren<NolkSurface *>().size(), 4);
}

TEST_F(DesignSystemSectionsTest, IconGridShowsAll160AndMarksWhatTheSetLacks)
{
    // The three groups add up to the 160 tiles expected below: 128 + 27 + 5.
    ASSERT_EQ(dsIconAssets(DsIconGroup::monochrome).size(), 128);
    ASSERT_EQ(dsIconAssets(DsIconGroup::brand).size(), 27);
    ASSERT_EQ(dsIconAssets(DsIconGroup::device).size(), 5);
    openSection(u"icons"_s);
    int shown = 0;
    int missing = 0;
    for (const QString &key : {u"ds-icons-mono"_s, u"ds-icons-brand"_s, u"ds-icons-device"_s}) {
        QWidget *grid = in(key);
        ASSERT_TRUE(grid);
        // Direct children only, so that a widget nested inside a tile cannot be counted as another
        // tile.
        shown += int(grid->findChildren<QWidget *>(u"ds-icon"_s, Qt::FindDirectChildrenOnly).size());
        missing += int(grid->findChildren<QWidget *>(u"ds-icon-missing"_s, Qt::FindDirectChildrenOnly).size());
    }
    EXPECT_EQ(shown + missing, 160);
    // Counted from the asset list and not from the grid. The test thus accepts any number of
    // lacking icons, as long as the grid marks exactly that many.
    int lacking = 0;
    for (const DsIconGroup group : {DsIconGroup::monochrome, DsIconGroup::brand, DsIconGroup::device})
        for (const QString &asset : dsIconAssets(group))
            lacking += dsIconExists(asset) ? 0 : 1;
    EXPECT_EQ(missing, lacking);
    // A lacking icon says so in its name; brand marks keep their colours, the others follow the text colour.
    for (QWidget *tile : m_page->section()->findChildren<QWidget *>(u"ds-icon-missing"_s))
        EXPECT_TRUE(tile->accessibleName().startsWith(dsText(u"iconsMissingName", {QString()})));
    for (QWidget *tile : in(u"ds-icons-brand"_s)->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(tile->property("tinted").toBool()) << tile->accessibleName().toStdString();
    for (QWidget *tile : in(u"ds-icons-device"_s)->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(tile->property("tinted").toBool()) << tile->accessibleName().toStdString();
    // findChild by name gives the first match in child order, so this also fixes which icon leads
    // the first grid.
    EXPECT_EQ(m_page->section()->findChild<QWidget *>(u"ds-icon"_s)->accessibleName(), u"album"_s);
}

// Covers the seven remaining kit sections, which have no inventory check here; the absence of the
// generic specimen caption shows that each has content of its own.
TEST_F(DesignSystemSectionsTest, EveryKitSectionRendersInBothBrightnesses)
{
    m_page = openPage();
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        m_page->selectBrightness(brightness);
        for (const QString &key :
             {u"overview"_s, u"metrics"_s, u"icons"_s, u"actions"_s, u"status"_s, u"overlays"_s, u"navigation"_s}) {
            m_page->selectCategory(key);
            settle();
            QWidget *section = m_page->section();
            EXPECT_EQ(NolkThemeScope::of(section)->brightness(), brightness);
            EXPECT_FALSE(section->grab().isNull()) << key.toStdString();
            EXPECT_FALSE(texts(section).contains(dsText(u"specimenCaption")))
                << key.toStdString() << " has its own section, not the generic one";
        }
    }
}

TEST_F(DesignSystemSectionsTest, OverlayDemosStayOnThePage)
{
    openSection(u"overlays"_s);
    QWidget *tiers = in(u"ds-dialog-tiers"_s);
    ASSERT_TRUE(tiers);
    EXPECT_EQ(tiers->findChildren<QWidget *>(u"ds-tier-card"_s).size(), 3);
    // Three cards need more room than a pair, so this row stacks below 900 instead of below 720.
    EXPECT_EQ(directionAt(tiers, 900), QBoxLayout::LeftToRight);
    EXPECT_EQ(directionAt(tiers, 899), QBoxLayout::TopToBottom);
    // The tiers are pictures of real panels: nothing in them takes a press or the focus.
    for (QWidget *scaled : tiers->findChildren<QWidget *>(u"ds-scaled-panel"_s)) {
        // This attribute on the panel also keeps the mouse from its children, but focus policy is
        // set per widget, so each descendant is checked for that separately.
        EXPECT_TRUE(scaled->testAttribute(Qt::WA_TransparentForMouseEvents));
        for (QWidget *part : scaled->findChildren<QWidget *>())
            EXPECT_EQ(part->focusPolicy(), Qt::NoFocus);
    }

    auto *toggle = in<NolkButton>(u"ds-drawer-toggle"_s);
    auto *drawer = in<NolkDrawer>(u"ds-drawer"_s);
    EXPECT_TRUE(drawer->isOpen());
    // The button's accessible name states what a press would do next: close while the drawer is
    // open, open once it is closed.
    EXPECT_EQ(accessible(toggle)->text(QAccessible::Name), dsText(u"drawerClose"));
    // Closes the drawer with the button inside it, not with the toggle, to show that the toggle's
    // name follows the drawer's state whichever way it changes.
    click(drawer->findChild<NolkIconButton *>());
    EXPECT_FALSE(drawer->isOpen());
    EXPECT_EQ(accessible(toggle)->text(QAccessible::Name), dsText(u"drawerOpen"));
    // isOpen() is false at once, but the width takes time to reach 0. QTRY_COMPARE keeps the event
    // loop running until it does, so the next press starts from a fully closed drawer.
    QTRY_COMPARE(drawer->currentWidth(), 0.0);
    click(toggle);
    EXPECT_TRUE(drawer->isOpen());

    // Toasts are listed without reference to a page, so leftovers from earlier would end up in the
    // list compared below.
    dismissAllNolkToasts();
    auto *popover = in<NolkPopover>(u"ds-popover"_s);
    click(popover->anchor());
    ASSERT_TRUE(popover->isOpen());
    const QList<NolkPopoverItem *> items = popover->panel()->findChildren<NolkPopoverItem *>();
    ASSERT_EQ(items.size(), 3);
    EXPECT_TRUE(items.last()->action().destructive);
    click(items.last());
    settle();
    EXPECT_FALSE(popover->isOpen());
    QStringList toasts;
    for (NolkToast *toast : nolkToastsOnScreen())
        toasts.append(toast->messageText()->text());
    // Comparing the whole list shows that the destructive item raised exactly one toast, carrying
    // the delete text.
    EXPECT_EQ(toasts, QStringList {dsText(u"controlsDelete")});
    // Leaves no toast on screen for a test that runs afterwards.
    dismissAllNolkToasts();
}

TEST_F(DesignSystemSectionsTest, UnavailableLinkIsDrawnDisabledAndTakesNoPress)
{
    openSection(u"actions"_s);
    auto *link = in<NolkTextLink>(u"ds-link-unavailable"_s);
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->isInteractive());
    EXPECT_DOUBLE_EQ(link->currentOpacity(), 0.42);
    // The other links are gathered by excluding the unavailable one, so a new link in this section
    // changes the count of three.
    QList<NolkTextLink *> enabled;
    for (NolkTextLink *each : m_page->section()->findChildren<NolkTextLink *>())
        if (each != link)
            enabled.append(each);
    ASSERT_EQ(enabled.size(), 3);
    for (NolkTextLink *each : enabled)
        EXPECT_TRUE(each->isInteractive());
}

// The ten product sections have to show both their category title and one inventory card for each
// entry in the taxonomy.
TEST_F(DesignSystemSectionsTest, EveryProductSectionRendersInBothBrightnesses)
{
    m_page = openPage();
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        m_page->selectBrightness(brightness);
        for (const QString &key :
             {u"shell"_s, u"layout"_s, u"lists"_s, u"workspaces"_s, u"recording"_s, u"time-task"_s,
              u"knowledge-people"_s, u"resources-device"_s, u"auth-onboarding"_s, u"share-billing"_s}) {
            m_page->selectCategory(key);
            settle();
            QWidget *section = m_page->section();
            EXPECT_EQ(NolkThemeScope::of(section)->brightness(), brightness);
            EXPECT_TRUE(texts(section).contains(dsCategoryByKey(key).title)) << key.toStdString();
            EXPECT_FALSE(texts(section).contains(dsText(u"specimenCaption"))) << key.toStdString();
            EXPECT_EQ(section->findChildren<QWidget *>(u"ds-inventory-card"_s).size(),
                      dsCategoryByKey(key).inventory.size())
                << key.toStdString();
            EXPECT_FALSE(section->grab().isNull());
        }
    }
}

TEST_F(DesignSystemSectionsTest, ProductPairsStandSideBySideFrom720AndTheShellKeepsItsSize)
{
    for (const auto &[key, pair] :
         QList<std::pair<QString, QString>> {{u"time-task"_s, u"ds-time-pair"_s},
                                             {u"knowledge-people"_s, u"ds-knowledge-pair"_s},
                                             {u"resources-device"_s, u"ds-resources-pair"_s}}) {
        openSection(key);
        QWidget *parts = in(pair);
        ASSERT_TRUE(parts) << key.toStdString();
        EXPECT_EQ(directionAt(parts, 720), QBoxLayout::LeftToRight) << key.toStdString();
        EXPECT_EQ(directionAt(parts, 719), QBoxLayout::TopToBottom) << key.toStdString();
    }
    openSection(u"shell"_s);
    // The root goes from wide to narrow while the half window must stay at 690 by 430, so its size
    // may not depend on the space offered.
    for (const int width : {1280, 900}) {
        m_root->resize(width, 800);
        settle();
        EXPECT_EQ(in(u"ds-half-window"_s)->size(), QSize(690, 430));
    }
}

TEST_F(DesignSystemSectionsTest, SpecimensCarryTheirSampleFacts)
{
    openSection(u"time-task"_s);
    const QList<QWidget *> events = m_page->section()->findChildren<QWidget *>(u"ds-event-row"_s);
    ASSERT_EQ(events.size(), 2);
    EXPECT_TRUE(events.at(0)->findChildren<NolkBadge *>().isEmpty()) << "10:30 has no badge";
    ASSERT_EQ(events.at(1)->findChildren<NolkBadge *>().size(), 1);
    EXPECT_EQ(events.at(1)->findChildren<NolkBadge *>().first()->semantics().label, u"agent"_s);

    m_page->selectCategory(u"resources-device"_s);
    settle();
    QStringList connected;
    // first() requires a badge in each connector tile. Comparing the collected names as a list
    // proves both which connector is connected and that no other is.
    for (QWidget *tile : m_page->section()->findChildren<QWidget *>(u"ds-connector"_s))
        if (tile->findChildren<NolkBadge *>().first()->semantics().label == dsText(u"statusConnected"))
            connected.append(tile->accessibleName());
    EXPECT_EQ(connected, QStringList {u"Google Calendar"_s});

    m_page->selectCategory(u"recording"_s);
    settle();
    EXPECT_TRUE(in(u"ds-turn-flag"_s)) << "the transcript turn is flagged";
    EXPECT_TRUE(in(u"ds-voice-sheet"_s)->isVisibleTo(m_page));
}

// Presses the buttons that are visible and not blocked, then checks four places where an effect
// could appear: the section itself, its texts, the toasts and a modal dialog.
TEST_F(DesignSystemSectionsTest, SpecimenButtonsChangeNothing)
{
    dismissAllNolkToasts();
    for (const QString &key : {u"conversation"_s, u"time-task"_s, u"auth-onboarding"_s, u"share-billing"_s}) {
        openSection(key);
        QWidget *section = m_page->section();
        const QStringList before = texts(section);
        for (NolkButton *button : section->findChildren<NolkButton *>())
            if (button->isVisibleTo(m_page) && !button->isBlocked())
                click(button);
        for (NolkIconButton *button : section->findChildren<NolkIconButton *>())
            if (button->isVisibleTo(m_page) && !button->isBlocked())
                click(button);
        settle();
        // Compares pointers, so a section rebuilt with identical content would still fail.
        EXPECT_EQ(m_page->section(), section) << key.toStdString();
        EXPECT_EQ(texts(section), before) << key.toStdString();
        EXPECT_TRUE(nolkToastsOnScreen().isEmpty()) << key.toStdString();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << key.toStdString();
    }
}

TEST_F(DesignSystemSectionsTest, TheKeyboardMovesThroughASectionInReadingOrder)
{
    for (const QString &key : {u"controls"_s, u"selection"_s, u"settings"_s, u"actions"_s, u"overlays"_s}) {
        openSection(key);
        QWidget *section = m_page->section();
        QList<QPoint> centres;
        QStringList names;
        // The focus chain is a ring through the whole window, so the walk starts at the section
        // and ends when it comes round again. Widgets outside the section, hidden ones and those
        // that Tab skips are passed over on the way.
        for (QWidget *w = section->nextInFocusChain(); w && w != section; w = w->nextInFocusChain()) {
            if (!section->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(m_page))
                continue;
            // Centres are mapped into the section's coordinates, since positions relative to
            // different parents could not be compared.
            centres.append(w->mapTo(section, w->rect().center()));
            names.append(w->objectName());
        }
        // With fewer than two stops the loop below would compare nothing and the test would pass
        // without checking the order.
        ASSERT_GE(centres.size(), 2) << key.toStdString();
        for (qsizetype i = 1; i < centres.size(); ++i) {
            const QPoint a = centres.at(i - 1);
            const QPoint b = centres.at(i);
            // Centres up to 10 pixels apart in height count as one row, which allows for controls
            // of different heights. From (200, 50) to (40, 56) is the same row and fails because x
            // goes back; from (200, 50) to (40, 90) is a new row further down and passes.
            const bool sameRow = std::abs(a.y() - b.y()) <= 10;
            EXPECT_TRUE(sameRow ? b.x() > a.x() : b.y() > a.y())
                << key.toStdString() << ": " << names.at(i - 1).toStdString() << " then " << names.at(i).toStdString();
        }
    }
}

} // namespace
} // namespace nolk::test
