#include "app/pages/dev/design_system/design_system_taxonomy.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_segmented_control.h"
#include "app/widgets/base/nolk_switch.h"
#include "app/widgets/composite/nolk_identity.h"
#include "tests/views/design_system/design_system_page_test_support.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>

namespace nolk::test {
namespace {

class DesignSystemSectionsTest : public DesignSystemPageTest {
protected:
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
        return m_page->section()->findChild<T *>(key);
    }
    NolkChip *chip(QStringView textName) const { return in<NolkChip>(u"ds-chip-"_s + dsText(textName)); }
    static bool selected(const NolkChip *chip) { return chip->semantics().selected.value_or(false); }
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
        pair->resize(width, pair->height());
        return static_cast<QBoxLayout *>(pair->layout())->direction();
    }

    // A switch takes presses on its track only.
    static void toggle(NolkSwitch *control) { click(control, control->switchRect().center().toPoint()); }

    DesignSystemPage *m_page = nullptr;
};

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
            const QString title = key == u"controls"_s ? dsText(u"controlsTitle") : dsCategoryByKey(key).title;
            EXPECT_TRUE(texts(section).contains(title)) << key.toStdString();
            EXPECT_EQ(NolkThemeScope::of(section)->brightness(), brightness);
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

TEST_F(DesignSystemSectionsTest, ControlsShareOneChipAndOneSegmentAndStartOverOnAStyleChange)
{
    openSection(u"controls"_s);
    EXPECT_TRUE(selected(chip(u"controlsChipRecording")));
    click(chip(u"controlsChipUnread"));
    EXPECT_TRUE(selected(chip(u"controlsChipUnread")));
    EXPECT_FALSE(selected(chip(u"controlsChipRecording"))) << "one selection across both rows";
    click(chip(u"controlsChipCalendar"));
    EXPECT_FALSE(selected(chip(u"controlsChipUnread")));
    EXPECT_TRUE(selected(chip(u"controlsChipCalendar")));

    auto *standard = in<NolkSegmentedControlBase>(u"ds-segments-standard"_s);
    auto *compact = in<NolkSegmentedControlBase>(u"ds-segments-compact"_s);
    EXPECT_EQ(chosenSegment(compact), 0);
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
    QList<NolkCompactContactRow *> rows;
    for (NolkCompactContactRow *row : in(u"ds-contacts"_s)->findChildren<NolkCompactContactRow *>())
        if (row->isVisible())
            rows.append(row);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_FALSE(rows.first()->semantics().selected.value_or(true));
    EXPECT_TRUE(rows.last()->semantics().selected.value_or(false));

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
    EXPECT_EQ(m_page->selectedKey(), u"controls"_s);
}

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
    EXPECT_TRUE(low->isVisibleTo(m_page));
    click(confirmed);
    EXPECT_TRUE(confirmed->value());
    EXPECT_FALSE(low->isVisibleTo(m_page));
    review->setFocus();
    QTest::keyClicks(review, u"x"_s);
    EXPECT_FALSE(confirmed->value());
    EXPECT_TRUE(low->isVisibleTo(m_page));
}

TEST_F(DesignSystemSectionsTest, TwoCardShowcasesStandSideBySideFrom720)
{
    for (const auto &[key, pair] : QList<std::pair<QString, QString>> {{u"detail"_s, u"ds-detail-cards"_s},
                                                                       {u"settings"_s, u"ds-settings-stages"_s}}) {
        openSection(key);
        QWidget *cards = in(pair);
        ASSERT_TRUE(cards) << key.toStdString();
        EXPECT_EQ(directionAt(cards, 720), QBoxLayout::LeftToRight) << key.toStdString();
        EXPECT_EQ(directionAt(cards, 719), QBoxLayout::TopToBottom) << key.toStdString();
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

    m_page->selectCategory(u"conversation"_s);
    settle();
    auto *input = in<QPlainTextEdit>(u"ds-composer-input"_s);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->toPlainText(), dsText(u"composerText"));
    EXPECT_EQ(input->placeholderText(), dsText(u"composerHint"));
    const int twoLines = input->height();
    input->setPlainText(u"1\n2\n3\n4\n5"_s);
    settle();
    EXPECT_GT(input->height(), twoLines) << "grows to three lines";
    const int threeLines = input->height();
    input->setPlainText(u"1\n2\n3\n4\n5\n6\n7"_s);
    settle();
    EXPECT_EQ(input->height(), threeLines) << "then scrolls";
    EXPECT_EQ(m_page->section()->findChild<QWidget *>(u"ds-ai-message"_s)->findChildren<NolkIconButton *>().size(), 8);
}

} // namespace
} // namespace nolk::test
