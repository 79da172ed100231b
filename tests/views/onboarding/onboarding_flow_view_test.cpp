/*
 * Checks the two-column onboarding frame and the page that leads through its steps. The layout
 * tests build a DesktopOnboardingLayout directly with a blank content widget and look at scaling,
 * step clamping, mirroring and keyboard access. The flow tests hand OnboardingFlowPage a factory
 * that records each step it is asked for, then call the recorded callbacks as a real step would.
 * The last test uses the page's own steps instead.
 */
#include "app/pages/onboarding/desktop_onboarding_layout.h"
#include "app/pages/onboarding/onboarding_flow_page.h"
#include "app/providers/settings/onboarding_providers.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "tests/views/onboarding/onboarding_view_test_support.h"

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using OnboardingLayoutTest = OnboardingViewTest;

// Builds a layout without a parent, so the caller decides who owns it: show() hands it to the
// window, and the tests that don't show it keep it in a unique_ptr. The labels are passed apart
// from the total so that the two can disagree. An empty onSkip yields a layout without a skip
// link.
DesktopOnboardingLayout *layoutAt(int step, int total, QStringList labels, std::function<void()> onSkip = {})
{
    DesktopOnboardingLayout::Params params;
    params.currentStep = step;
    params.totalSteps = total;
    params.stepLabels = std::move(labels);
    params.title = u"Title"_s;
    params.description = u"Description"_s;
    params.content = new QWidget;
    NolkDesktopActionGroup::Params actions;
    actions.primaryLabel = u"Continue"_s;
    actions.onPrimary = [] {};
    params.actions = makeOnboardingActions(actions);
    params.onSkip = std::move(onSkip);
    return new DesktopOnboardingLayout(std::move(params));
}

TEST_F(OnboardingLayoutTest, TheRowScalesDownToFitAndNeverUp)
{
    // The row is 320 + 120 + 700 = 1140 wide and 640 high, with a margin of 32 on each side. The
    // scale is the smaller of the two ratios, held between 0 and 1. For 1024 x 880 the width gives
    // 960 / 1140, about 0.84, and the height 816 / 640, so the width wins. For 50 x 50 the margins
    // alone exceed the space, and the result is 0 instead of a negative scale.
    const struct {
        QSizeF available;
        qreal scale;
    } cases[] = {
        {{1280, 800}, 1.0}, // room to spare: drawn as it is
        {{2560, 1440}, 1.0}, // never scaled up
        {{1204, 704}, 1.0}, // exactly the row and its margins
        {{1024, 880}, (1024.0 - 64) / 1140}, // the width decides
        {{1440, 600}, (600.0 - 64) / 640}, // the height decides
        {{50, 50}, 0.0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(DesktopOnboardingLayout::scaleFor(c.available, 32), c.scale)
            << c.available.width() << "x" << c.available.height();

    DesktopOnboardingLayout *layout = show(layoutAt(1, 4, fullOnboardingStepLabels()));
    root->resize(1024, 700);
    settle();
    const qreal scale = layout->scale();
    EXPECT_LT(scale, 1.0);
    // Sizes are whole pixels, so each may be off by one from the exact product. The gap is
    // measured between two rounded edges and is therefore allowed two.
    EXPECT_NEAR(layout->card()->width(), 700 * scale, 1);
    EXPECT_NEAR(layout->card()->height(), 640 * scale, 1);
    EXPECT_NEAR(layout->intro()->width(), 320 * scale, 1);
    EXPECT_NEAR(layout->card()->x() - layout->intro()->width(), 120 * scale, 2);
    EXPECT_NEAR(layout->row()->geometry().center().x(), layout->width() / 2.0, 1) << "centred";

    // Growing the window again must bring back the exact natural size, so no rounding from the
    // smaller scale may linger.
    root->resize(1600, 1000);
    settle();
    EXPECT_DOUBLE_EQ(layout->scale(), 1.0);
    EXPECT_EQ(layout->card()->size(), QSize(700, 640));
}

TEST_F(OnboardingLayoutTest, TheStepListAndProgressFollowTheClampedStep)
{
    const QStringList labels = fullOnboardingStepLabels();
    // Step 2 of 4 fills segments 0 and 1, because the bar counts the current step as filled, while
    // the list marks step 1 alone as done.
    DesktopOnboardingLayout *second = show(layoutAt(2, 4, labels));
    EXPECT_EQ(second->counter()->text(), u"2/4"_s);
    ASSERT_EQ(second->progressBar()->segmentCount(), 4);
    EXPECT_TRUE(second->progressBar()->segmentFilled(0));
    EXPECT_TRUE(second->progressBar()->segmentFilled(1));
    EXPECT_FALSE(second->progressBar()->segmentFilled(2));
    const QList<OnboardingStepLabelRow *> rows = second->stepRows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.at(0)->statusText(), u"Done"_s);
    EXPECT_TRUE(rows.at(0)->showsCheckMark());
    EXPECT_EQ(rows.at(1)->statusText(), u"In progress"_s);
    EXPECT_FALSE(rows.at(1)->showsCheckMark());
    EXPECT_EQ(rows.at(2)->statusText(), u"Later"_s);
    EXPECT_EQ(rows.at(3)->statusText(), u"Later"_s);
    // The current step is announced.
    EXPECT_TRUE(rows.at(1)->semantics().liveRegion);
    EXPECT_FALSE(rows.at(2)->semantics().liveRegion);
    EXPECT_EQ(rows.at(1)->semantics().label, u"2. Connect your calendar, In progress"_s);

    // Steps outside 1 to 4 are pulled to the nearest end: 0 and -3 show as 1, and 9 shows as 4.
    // The counter, the rows and the bar must agree on the clamped value, not on the one passed in.
    const struct {
        int step;
        int shown;
    } clamps[] = {{0, 1}, {-3, 1}, {9, 4}};
    for (const auto &c : clamps) {
        // Not shown and without a parent, so the test has to delete it itself.
        std::unique_ptr<DesktopOnboardingLayout> layout(layoutAt(c.step, 4, labels));
        EXPECT_EQ(layout->shownStep(), c.shown) << c.step;
        EXPECT_EQ(layout->counter()->text(), QString::number(c.shown) + u"/4"_s);
        EXPECT_EQ(layout->stepRows().at(c.shown - 1)->state(), OnboardingStepLabelState::current);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(layout->progressBar()->segmentFilled(k), k < c.shown);
    }

    // With three labels for four steps, the rows follow the labels and the bar follows the total;
    // neither is cut or padded to match the other.
    std::unique_ptr<DesktopOnboardingLayout> short_(layoutAt(1, 4, labels.mid(0, 3)));
    EXPECT_EQ(short_->stepRows().size(), 3) << "one row a label";
    EXPECT_EQ(short_->progressBar()->segmentCount(), 4) << "one segment a step";
}

TEST_F(OnboardingLayoutTest, UnderRightToLeftTheColumnsSwapAndTheStepBarRunsFromTheRight)
{
    DesktopOnboardingLayout *layout = show(layoutAt(2, 4, fullOnboardingStepLabels(), [] {}));
    root->resize(1024, 700);
    settle();
    // The left-to-right geometry is the reference for the mirrored one and for the way back at the
    // end.
    const QRect row = layout->row()->geometry();
    const QRect intro = layout->intro()->geometry();
    const QRect card = layout->card()->geometry();
    OnboardingProgressBar *bar = layout->progressBar();
    EXPECT_LT(bar->segmentRect(0).left(), bar->segmentRect(1).left());

    root->setLayoutDirection(Qt::RightToLeft);
    settle();
    EXPECT_EQ(layout->row()->geometry(), row) << "a centred row keeps its place";
    // QRect::right() is left + width - 1, so the mirror of a left edge is row width - 1 - left. In
    // a row 1140 wide, an intro at 0 to 319 ends up at 820 to 1139.
    EXPECT_EQ(layout->intro()->geometry().right(), row.width() - 1 - intro.left());
    EXPECT_EQ(layout->card()->geometry().left(), row.width() - 1 - card.right());
    EXPECT_GT(layout->intro()->x(), layout->card()->geometry().right()) << "the intro column at the right";
    EXPECT_EQ(layout->card()->size(), card.size());
    const qreal scale = layout->scale();
    EXPECT_NEAR(layout->intro()->x() - layout->card()->geometry().right(), 120 * scale, 2);
    // The first segment is the rightmost, and the filled ones lead.
    EXPECT_NEAR(bar->segmentRect(0).right(), bar->width(), 1e-6);
    EXPECT_GT(bar->segmentRect(0).left(), bar->segmentRect(1).right());
    EXPECT_GT(bar->segmentRect(2).left(), bar->segmentRect(3).right());
    EXPECT_NEAR(bar->segmentRect(3).left(), 0, 1e-6);
    // The step rows' badges and the skip link start at the right too.
    const OnboardingStepLabelRow *first = layout->stepRows().at(0);
    // The badge is the first item of the row's layout, and that is the item which moves to the
    // right edge under mirroring.
    const QWidget *badge = first->layout()->itemAt(0)->widget();
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->geometry().right(), first->width() - 1);
    const QRect skip = layout->skipLink()->geometry();
    // Compares the free room on both sides of the link: more on its left than on its right means
    // it sits at the right.
    EXPECT_GT(skip.left(), layout->intro()->width() - skip.right()) << "the skip link at the right";

    // Switching back must restore the recorded rectangles exactly, so mirroring leaves no drift
    // behind.
    root->setLayoutDirection(Qt::LeftToRight);
    settle();
    EXPECT_EQ(layout->intro()->geometry(), intro);
    EXPECT_EQ(layout->card()->geometry(), card);
    EXPECT_LT(bar->segmentRect(0).left(), bar->segmentRect(1).left());
}

TEST_F(OnboardingLayoutTest, TheSkipLinkIsAButtonTheKeyboardReaches)
{
    int skipped = 0;
    DesktopOnboardingLayout *layout = show(layoutAt(1, 4, fullOnboardingStepLabels(), [&] { ++skipped; }));
    ASSERT_TRUE(layout->skipLink());
    QAccessibleInterface *link = access(layout->skipLink());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->role(), QAccessible::Button);
    EXPECT_EQ(link->text(QAccessible::Name), u"Skip this step"_s);
    EXPECT_GE(layout->skipLink()->height(), 1);
    // Focus and the space key stand in for a keyboard user; no mouse event is involved in running
    // the callback.
    layout->skipLink()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(layout->skipLink(), Qt::Key_Space);
    settle();
    EXPECT_EQ(skipped, 1);
    std::unique_ptr<DesktopOnboardingLayout> without(layoutAt(1, 4, fullOnboardingStepLabels()));
    EXPECT_FALSE(without->skipLink());
}

using OnboardingFlowTest = OnboardingViewTest;

TEST_F(OnboardingFlowTest, TheFlowRunsItsStepsForwardAndFinishingDismissesIt)
{
    QList<int> built;
    QList<OnboardingStepParams> given;
    // Stands in for the real steps: it notes the step number and the parameters, so the test can
    // fire onNext and onSkip itself, and names each view after its step.
    const OnboardingFlowPage::StepFactory steps = [&](ProviderContainer &, int step, OnboardingStepParams params) {
        built.append(step);
        given.append(params);
        auto *view = new QWidget;
        view->setObjectName(u"step-"_s + QString::number(step));
        return view;
    };
    OnboardingFlowPage *page = show(new OnboardingFlowPage(*container, steps));
    ASSERT_EQ(built, QList<int> {1});
    EXPECT_EQ(given.first().totalSteps, 4);
    EXPECT_EQ(given.first().stepLabels, fullOnboardingStepLabels());
    EXPECT_FALSE(given.first().embedded);

    // Each callback belongs to the step built last, and settling in between lets the page build
    // the next step before given.last() is read again.
    given.last().onNext();
    settle();
    given.last().onSkip(); // skipping moves on the same way
    settle();
    given.last().onNext();
    settle();
    EXPECT_EQ(built, (QList<int> {1, 2, 3, 4}));
    EXPECT_EQ(page->step(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(given.at(i).currentStep, i + 1);
    // Reaching the last step is not enough to dismiss the flow for this session; finishing it is.
    EXPECT_FALSE(container->read(onboardingSessionDismissedProvider));

    // The last step's next finishes instead of moving on; there is no way back.
    given.last().onNext();
    settle();
    EXPECT_EQ(page->step(), 4);
    EXPECT_EQ(built.size(), 4);
    EXPECT_TRUE(container->read(onboardingSessionDismissedProvider));
    EXPECT_EQ(page->currentStepView()->objectName(), u"step-4"_s);
}

TEST_F(OnboardingFlowTest, TheDefaultFlowOpensOnTheVoiceStepAndItsControlsAreNamedButtons)
{
    OnboardingFlowPage *page = show(new OnboardingFlowPage(*container));
    ASSERT_EQ(page->currentStepView()->objectName(), u"voice-onboarding-step"_s);
    const QList<NolkButton *> buttons = page->findChildren<NolkButton *>();
    // Without this check the loop below would pass on a page that has no buttons at all.
    ASSERT_FALSE(buttons.isEmpty());
    for (NolkButton *button : buttons) {
        QAccessibleInterface *a11y = access(button);
        ASSERT_TRUE(a11y);
        EXPECT_EQ(a11y->role(), QAccessible::Button);
        EXPECT_FALSE(a11y->text(QAccessible::Name).isEmpty());
        EXPECT_NE(button->focusPolicy() & Qt::TabFocus, 0) << button->objectName().toStdString();
    }
}

} // namespace
} // namespace nolk::test
