#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_dialogs.h"
#include "app/widgets/base/nolk_segmented_control.h"
#include "app/widgets/base/nolk_switch.h"
#include "tests/views/design_system/overlay_view_test_support.h"

#include <functional>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Drives the tree as a screen reader does: by the accessibility interfaces alone.
class NolkAccessibilityViewTest : public OverlayViewTest {
protected:
    static QAccessibleInterface *findByName(QAccessibleInterface *node, const QString &name)
    {
        if (!node)
            return nullptr;
        if (node->text(QAccessible::Name) == name)
            return node;
        for (int i = 0; i < node->childCount(); ++i) {
            if (QAccessibleInterface *found = findByName(node->child(i), name))
                return found;
        }
        return nullptr;
    }
    QAccessibleInterface *find(const QString &name) const { return findByName(accessible(m_root.get()), name); }
    static bool doAction(QAccessibleInterface *node, const QString &action)
    {
        QAccessibleActionInterface *actions = node ? node->actionInterface() : nullptr;
        if (!actions || !actions->actionNames().contains(action))
            return false;
        actions->doAction(action);
        return true;
    }
};

TEST_F(NolkAccessibilityViewTest, ButtonsChipsAndSegmentsArePressedThroughTheBus)
{
    int saves = 0, chips = 0;
    auto *save = add(new NolkButton(u"保存"_s));
    save->setOnPressed([&] { ++saves; });
    auto *icon = add(new NolkIconButton(u"assets/icons/nolk/copy.svg"_s, u"复制"_s));
    int copies = 0;
    icon->setOnPressed([&] { ++copies; });
    auto *chip = add(new NolkChip(u"全部"_s, false));
    chip->setOnPressed([&] { ++chips; });
    int segments = 0;
    auto *segment = add(new NolkSegment(u"周"_s, QString(), NolkSegmentedSize::standard));
    segment->setOnPressed([&] { ++segments; });
    auto *blocked = add(new NolkButton(u"提交"_s));

    const QString press = QAccessibleActionInterface::pressAction();
    EXPECT_TRUE(doAction(find(u"保存"_s), press));
    EXPECT_TRUE(doAction(find(u"复制"_s), press));
    EXPECT_TRUE(doAction(find(u"全部"_s), press));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(chips, 1);
    EXPECT_TRUE(doAction(find(u"周"_s), press));
    EXPECT_EQ(segments, 1);

    // A control that cannot be used offers no press.
    ASSERT_NE(find(u"提交"_s), nullptr);
    EXPECT_FALSE(doAction(find(u"提交"_s), press));
    save->setLoading(true);
    EXPECT_FALSE(doAction(find(u"保存"_s), press));
    EXPECT_EQ(saves, 1);
    (void)blocked;
}

TEST_F(NolkAccessibilityViewTest, CheckboxesAndSwitchesToggleThroughTheBus)
{
    bool agreed = false;
    NolkCheckbox *checkbox = nullptr;
    checkbox = add(new NolkCheckbox(false, u"同意协议"_s, [&](bool value) {
        agreed = value;
        checkbox->setValue(value);
    }));
    bool on = true;
    NolkSwitch *toggle = nullptr;
    toggle = add(new NolkSwitch(true, u"自动转写"_s, false, [&](bool value) {
        on = value;
        toggle->setValue(value);
    }));

    QAccessibleInterface *box = find(u"同意协议"_s);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->role(), QAccessible::CheckBox);
    EXPECT_TRUE(box->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    EXPECT_TRUE(doAction(box, QAccessibleActionInterface::toggleAction()));
    EXPECT_TRUE(agreed);
    EXPECT_TRUE(box->state().checked);
    EXPECT_TRUE(doAction(box, QAccessibleActionInterface::pressAction()));
    EXPECT_FALSE(agreed);

    EXPECT_TRUE(doAction(find(u"自动转写"_s), QAccessibleActionInterface::toggleAction()));
    EXPECT_FALSE(on);
    EXPECT_FALSE(find(u"自动转写"_s)->state().checked);
}

TEST_F(NolkAccessibilityViewTest, AConfirmationDialogIsAnsweredThroughTheBus)
{
    NolkConfirmationDialogOptions options;
    options.title = u"删除会议"_s;
    options.message = u"删除后无法恢复。"_s;
    options.confirmLabel = u"删除"_s;
    auto result = start(showNolkConfirmationDialog(window(), options));
    settle();
    EXPECT_NE(find(u"关闭对话框"_s), nullptr) << "the close button's default label";
    EXPECT_TRUE(doAction(find(u"删除"_s), QAccessibleActionInterface::pressAction()));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, true);
}

} // namespace
} // namespace nolk::test
