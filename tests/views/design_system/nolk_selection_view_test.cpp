/*
 * Clicks, hovers and renders the selection controls and checks their sizes, colours, opacity and
 * accessibility state. The controls report through callbacks, which the tests collect in lists;
 * where a test needs the new value, it sets it itself, as an owner would. The switch also
 * animates, so its test runs Qt's animations from the runtime clock by way of a custom driver.
 * That driver has to be created after the fake clock and before the animation starts.
 */
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_segmented_control.h"
#include "app/widgets/base/nolk_single_select_list.h"
#include "app/widgets/base/nolk_switch.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <QtCore/QAnimationDriver>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Runs the toolkit's animations on the runtime clock, one 16 ms frame per
// tick, so that under a fake clock they move only when the test advances it.
class ClockAnimationDriver final : public QAnimationDriver {
public:
    ClockAnimationDriver()
    {
        m_frame.setInterval(16ms);
        // Each tick makes Qt read elapsed() and move the running animations to that time, so the
        // progress follows the clock and not the number of ticks.
        connect(&m_frame, &Timer::timeout, this, [this] { advance(); });
        // Takes the place of Qt's default driver until this object is destroyed.
        install();
    }
    qint64 elapsed() const override { return (Clock::current().monotonic() - m_startedAt).count(); }

protected:
    void start() override
    {
        // Set before the base class announces the start; otherwise elapsed() would still count
        // from the previous run.
        m_startedAt = Clock::current().monotonic();
        m_frame.start();
        QAnimationDriver::start();
    }
    void stop() override
    {
        // The ticks end before the base class reports the stop, so no frame arrives for a stopped
        // driver.
        m_frame.stop();
        QAnimationDriver::stop();
    }

private:
    Timer m_frame;
    std::chrono::milliseconds m_startedAt {0};
};

class SelectionViewTest : public DesignViewTest { };

TEST_F(SelectionViewTest, CheckboxTogglesThroughItsCaller)
{
    QList<bool> changes;
    // The callback gets the value asked for, the opposite of the current one, and the box itself
    // stays unchanged.
    auto *box = add(new NolkCheckbox(false, u"记住我"_s, [&](bool v) { changes.append(v); }));
    box->setFixedWidth(200);
    // The label is part of the control.
    click(box, QPoint(150, box->height() / 2));
    EXPECT_EQ(changes, QList<bool> {true});
    EXPECT_FALSE(box->value()) << "the caller owns the value";
    // Once the caller stores true, the next click asks for false.
    box->setValue(true);
    click(box);
    EXPECT_EQ(changes, (QList<bool> {true, false}));
    QAccessibleInterface *a = accessible(box);
    EXPECT_EQ(a->role(), QAccessible::CheckBox);
    EXPECT_TRUE(a->state().checked);
    EXPECT_EQ(a->text(QAccessible::Name), u"记住我"_s);

    box->setEnabledState(false);
    click(box);
    // Still the two earlier reports: a disabled box ignores the click.
    EXPECT_EQ(changes.size(), 2);
    EXPECT_DOUBLE_EQ(box->currentOpacity(), 0.42);
    EXPECT_TRUE(accessible(box)->state().disabled);
}

TEST_F(SelectionViewTest, CheckboxSizes)
{
    auto *auth = add(new NolkCheckbox(true, QString(), [](bool) {}));
    auth->setSize(NolkCheckboxSize::auth);
    EXPECT_EQ(auth->boxEdge(), 16);
    EXPECT_EQ(auth->checkIconEdge(), 12);
    EXPECT_EQ(auth->sizeHint().height(), 16);
    auth->resize(100, 16);
    EXPECT_NEAR(auth->markRect().center().x(), 50, 0.5) << "an empty label leaves the mark centred";

    auto *labelled = add(new NolkCheckbox(true, u"我已阅读并同意"_s, [](bool) {}));
    labelled->setSize(NolkCheckboxSize::auth);
    // Much taller than the 16 high mark, which would start at 12 if it were centred vertically.
    labelled->resize(300, 40);
    EXPECT_EQ(labelled->markRect().top(), 0) << "top-aligned with the label";

    auto *standard = add(new NolkCheckbox(false, u"x"_s, [](bool) {}));
    EXPECT_EQ(standard->boxEdge(), 20);
    EXPECT_EQ(standard->rowMinimumHeight(), 36);
    standard->setSize(NolkCheckboxSize::compact);
    EXPECT_EQ(standard->rowMinimumHeight(), 32);
}

TEST_F(SelectionViewTest, SwitchOnlyTheSwitchReacts)
{
    // The clock comes before the driver so that the driver's timer runs on it. They are destroyed
    // in reverse order, so the driver goes while the fake clock is still there.
    ScopedFakeClock clock;
    ClockAnimationDriver animations;
    QList<bool> changes;
    auto *sw = add(new NolkSwitch(false, u"通知"_s, true, [&](bool v) { changes.append(v); }));
    sw->setFixedWidth(240);
    EXPECT_EQ(sw->trackWidth(), 40);
    EXPECT_EQ(sw->trackHeight(), 28);
    EXPECT_EQ(sw->thumbDiameter(), 20);
    click(sw, QPoint(10, sw->height() / 2));
    EXPECT_TRUE(changes.isEmpty()) << "the label beside the switch does nothing";
    click(sw, sw->switchRect().center().toPoint());
    EXPECT_EQ(changes, QList<bool> {true});

    const qreal offThumb = sw->thumbRect().left();
    sw->setValue(true);
    // The thumb has its final position as soon as the value is set; only the fill takes time.
    EXPECT_GT(sw->thumbRect().left(), offThumb) << "the thumb jumps to the right";
    EXPECT_TRUE(sw->isAnimating()) << "the track fill blends";
    EXPECT_NE(sw->currentTrackFill(), colors().actionConfirm);
    // Qt starts the driver from the event loop, not inside setValue. Advancing the clock earlier
    // would let the time pass with no frame to use it.
    ASSERT_TRUE(waitUntil([&] { return animations.isRunning(); })) << "the blend runs on the animation clock";
    // With 16 ms frames, the first one at or after 180 ms is the twelfth, at 192 ms, so 200 ms
    // covers it.
    clock->advance(200ms);
    EXPECT_FALSE(sw->isAnimating()) << "done within 180 ms and a frame";
    EXPECT_EQ(sw->currentTrackFill(), colors().actionConfirm);
    EXPECT_TRUE(accessible(sw)->state().checked);
    EXPECT_NE(accessible(sw)->role(), QAccessible::Button);

    sw->setEnabledState(false);
    click(sw, sw->switchRect().center().toPoint());
    EXPECT_EQ(changes.size(), 1);
    EXPECT_DOUBLE_EQ(sw->currentOpacity(), 0.42);
}

TEST_F(SelectionViewTest, SegmentedControl)
{
    QStringList changes;
    using Seg = NolkSegmentedControl<QString>;
    // The same params are changed and used again for the compact control, so its options and
    // callbacks are those of the first one.
    Seg::Params params;
    params.value = u"day"_s;
    params.options = {u"day"_s, u"week"_s, u"month"_s};
    params.labelOf = [](const QString &s) { return s.toUpper(); };
    params.enabledOf = [](const QString &s) { return s != u"month"; };
    params.onChanged = [&](const QString &s) { changes.append(s); };
    params.size = NolkSegmentedSize::auth;
    auto *auth = add(new Seg(params));
    EXPECT_EQ(auth->size(), QSize(306, 38));
    EXPECT_EQ(auth->segment(0)->height(), 30);
    click(auth->segment(0));
    click(auth->segment(1));
    click(auth->segment(2));
    EXPECT_EQ(changes, (QStringList {u"day"_s, u"week"_s}))
        << "the selected one fires again; the disabled one not at all";
    EXPECT_DOUBLE_EQ(auth->segment(2)->currentOpacity(), 0.42);
    // The value given is still "day", so the first segment stays selected although "week" was
    // clicked and reported.
    EXPECT_TRUE(accessible(auth->segment(0))->state().selected);
    EXPECT_EQ(accessible(auth->segment(1))->text(QAccessible::Name), u"WEEK"_s);
    EXPECT_EQ(auth->segment(0)->currentFill(), colors().backgroundSurface);
    EXPECT_EQ(auth->segment(1)->currentFill(), colors().backgroundTransparent);

    params.size = NolkSegmentedSize::compact;
    auto *compact = add(new Seg(params));
    EXPECT_EQ(compact->height(), 32);
    EXPECT_EQ(compact->segment(0)->height(), 22);

    // New labels (a change of language) replace what the segments draw and say.
    params.labelOf = [](const QString &s) -> QString { return s + u"!"_s; };
    // Updates the existing control in place, so its segments have to refresh both the drawn text
    // and the accessible name.
    compact->setParams(params);
    EXPECT_EQ(compact->segment(1)->label(), u"week!"_s);
    EXPECT_EQ(accessible(compact->segment(1))->text(QAccessible::Name), u"week!"_s);
}

TEST_F(SelectionViewTest, Chip)
{
    // No press handler is set, and that alone disables the chip: it ignores hover and press and is
    // dimmed.
    auto *disabled = add(new NolkChip(u"禁用"_s, false));
    hover(disabled);
    press(disabled);
    EXPECT_FALSE(disabled->hovered());
    EXPECT_FALSE(disabled->pressed());
    EXPECT_DOUBLE_EQ(disabled->currentOpacity(), 0.42);

    int pressed = 0;
    auto *outline = add(new NolkChip(u"全部"_s, false));
    outline->setOnPressed([&] { ++pressed; });
    EXPECT_EQ(outline->currentFill(), colors().backgroundSurface);
    hover(outline);
    EXPECT_EQ(outline->currentFill(), colors().backgroundSubtle);
    click(outline);
    EXPECT_EQ(pressed, 1);

    auto *compact = add(new NolkChip(u"紧凑"_s, true));
    compact->setSelected(true);
    // An empty handler is enough to keep the chip enabled while its colours are checked.
    compact->setOnPressed([] {});
    EXPECT_EQ(compact->currentFill(), colors().textPrimary);
    EXPECT_EQ(compact->borderColor(), colors().textPrimary);
    EXPECT_EQ(compact->textTone(), NolkTextTone::inverse);
    EXPECT_EQ(compact->sizeHint().height(), 28);

    auto *soft = add(new NolkChip(u"柔和"_s, false));
    soft->setAppearance(NolkChipAppearance::soft);
    soft->setOnPressed([] {});
    EXPECT_EQ(soft->currentFill(), colors().backgroundSubtle);
    EXPECT_EQ(soft->borderColor(), colors().backgroundTransparent);
    hover(soft);
    EXPECT_EQ(soft->currentFill(), colors().actionAccentSoft);
}

TEST_F(SelectionViewTest, SingleSelectList)
{
    QList<int> selected;
    // Option 3 is marked disabled and 2 is the current value.
    auto *list = add(new NolkSingleSelectList<int>(
        {{1, u"一"_s}, {2, u"二"_s}, {3, u"三"_s, true}}, 2, [&](const int &v) { selected.append(v); }, u"语言"_s,
        NolkSingleSelectDensity::compact));
    EXPECT_EQ(accessible(list)->text(QAccessible::Name), u"语言"_s);
    EXPECT_TRUE(list->row(0)->isFirst());
    EXPECT_FALSE(list->row(1)->isFirst());
    EXPECT_EQ(list->row(1)->currentFill(), colors().actionAccentSoft);
    EXPECT_EQ(list->row(0)->height(), 44);
    click(list->row(1));
    click(list->row(2));
    click(list->row(0));
    // The current row reports again when clicked, the disabled one does not, and the order follows
    // the clicks.
    EXPECT_EQ(selected, (QList<int> {2, 1}));
    EXPECT_DOUBLE_EQ(list->row(2)->currentOpacity(), 0.42);
    hover(list->row(0));
    EXPECT_DOUBLE_EQ(list->row(0)->currentOpacity(), 0.88);
    // The first row has no top border: its top pixel is the row fill, not the border colour.
    EXPECT_NE(render(list->row(0)).pixel(10, 0), colors().borderDefault.rgba());
    // A later row draws the line that separates it from the one above. The colour matches at full
    // strength although this row is the disabled one.
    EXPECT_EQ(render(list->row(2)).pixel(10, 0), colors().borderDefault.rgba());
}

} // namespace
} // namespace nolk::test
