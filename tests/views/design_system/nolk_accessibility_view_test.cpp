/*
 * Operates and inspects the kit's controls through Qt's accessibility interfaces, so an action
 * takes the path a screen reader would use instead of a direct widget call. The fixture finds a
 * node by its accessible name and runs a named action on it, and the tests then read counters,
 * flags or text that the controls' callbacks changed. One table puts several kinds of control
 * through the same steps, and a recursive sweep over the galleries gathers its faults in one
 * record, so a single run reports them together. Lookups by name start at the fixture's root, so a
 * control has to be in that tree first.
 */
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_segmented_control.h"
#include "app/widgets/base/nolk_switch.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "tests/views/design_system/design_composite_gallery.h"
#include "tests/views/design_system/design_gallery.h"
#include "tests/views/design_system/design_overlay_gallery.h"
#include "tests/views/design_system/overlay_view_test_support.h"

#include <QtCore/QMap>
#include <QtWidgets/QLineEdit>

#include <functional>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Drives the tree as a screen reader does: by the accessibility interfaces alone.
class NolkAccessibilityViewTest : public OverlayViewTest {
protected:
    // Searches depth first, a parent before its children, so when two nodes share a name the one
    // met first wins. The comparison is exact and minds case. The result is null for a null node
    // or when nothing matches, and doAction accepts that null.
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
    // Walks the tree afresh on each call, so it also finds controls and dialogs added since the
    // last lookup.
    QAccessibleInterface *find(const QString &name) const { return findByName(accessible(m_root.get()), name); }
    // Tells whether the action was offered, not whether it had an effect, so callers check the
    // effect through a counter or a flag. A null node, a node without an action interface and an
    // action missing from actionNames() all give false. A test that expects false should therefore
    // know that the node exists.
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
    // No callback is set, and that alone makes the button unusable: it can still be found by name,
    // but offers no press.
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
    // Loading withdraws the press although the callback is still set, so saves stays at the 1 it
    // reached above.
    save->setLoading(true);
    EXPECT_FALSE(doAction(find(u"保存"_s), press));
    EXPECT_EQ(saves, 1);
    (void)blocked;
}

TEST_F(NolkAccessibilityViewTest, CheckboxesAndSwitchesToggleThroughTheBus)
{
    bool agreed = false;
    NolkCheckbox *checkbox = nullptr;
    // The lambda captures the pointer by reference because the control does not exist yet when the
    // lambda is built; it is assigned before a toggle can run. Calling setValue in the callback
    // plays the owner, who receives the wanted value and writes it back.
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

    // The same interface is kept across both actions, so its state has to follow the control and
    // not the moment of the lookup.
    QAccessibleInterface *box = find(u"同意协议"_s);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->role(), QAccessible::CheckBox);
    EXPECT_TRUE(box->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    EXPECT_TRUE(doAction(box, QAccessibleActionInterface::toggleAction()));
    EXPECT_TRUE(agreed);
    EXPECT_TRUE(box->state().checked);
    // A checkbox answers to press as well as to toggle, so the second action takes the value back:
    // false, true, false.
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
    // The answer comes later: result stays empty until a button ends the dialog, hence the wait
    // for has_value() before the read. The first star reaches the optional, the second the bool in
    // it.
    auto result = start(showNolkConfirmationDialog(window(), options));
    settle();
    EXPECT_NE(find(u"关闭对话框"_s), nullptr) << "the close button's default label";
    // The title and the message both begin with this label, so the button is found only because
    // findByName compares whole names.
    EXPECT_TRUE(doAction(find(u"删除"_s), QAccessibleActionInterface::pressAction()));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, true);
}

// One kit control as the bus sees it, for each kind of action it offers.
struct OperableCase {
    const char *name;
    QAccessible::Role role;
    QString action;
    // Builds a new control whose callback adds to the counter passed in. The callback keeps a
    // reference to that counter, so the counter has to outlive the control.
    std::function<NolkPressable *(int &used)> make;
};

TEST_F(NolkAccessibilityViewTest, EachKindOfControlIsOperatedAndDescribedThroughTheBus)
{
    const QString press = QAccessibleActionInterface::pressAction();
    const QString toggle = QAccessibleActionInterface::toggleAction();
    const QString showMenu = QAccessibleActionInterface::showMenuAction();
    const OperableCase cases[] = {
        {"button", QAccessible::Button, press,
         [](int &used) {
             auto *b = new NolkButton(u"发送"_s);
             b->setOnPressed([&used] { ++used; });
             return b;
         }},
        {"icon button", QAccessible::Button, press,
         [](int &used) {
             auto *b = new NolkIconButton(u"assets/icons/nolk/copy.svg"_s, u"复制"_s);
             b->setOnPressed([&used] { ++used; });
             return b;
         }},
        {"chip", QAccessible::Button, press,
         [](int &used) {
             auto *c = new NolkChip(u"全部"_s, false);
             c->setOnPressed([&used] { ++used; });
             return c;
         }},
        {"checkbox", QAccessible::CheckBox, toggle,
         [](int &used) { return new NolkCheckbox(false, u"记住我"_s, [&used](bool) { ++used; }); }},
        {"switch", QAccessible::CheckBox, toggle,
         [](int &used) { return new NolkSwitch(false, u"通知"_s, false, [&used](bool) { ++used; }); }},
        {"menu opener", QAccessible::Button, showMenu,
         [](int &used) {
             auto *b = new NolkIconButton(u"assets/icons/nolk/copy.svg"_s, u"更多"_s);
             // A closed expanded state makes this icon button offer showMenu. The offer ends when
             // the state turns true, as the test of busy and open states shows.
             b->setExpandedState(false);
             b->setOnPressed([&used] { ++used; });
             return b;
         }},
    };
    for (const OperableCase &c : cases) {
        SCOPED_TRACE(c.name);
        int used = 0;
        NolkPressable *control = add(c.make(used));
        // Focus needs a policy that accepts it and an active window; the focusable and focused
        // checks below rely on both.
        control->setFocusPolicy(Qt::TabFocus);
        QApplication::setActiveWindow(window());
        // The node is fetched once and asked again after setUsable(false), so the later checks
        // also show that its state is read live.
        QAccessibleInterface *node = accessible(control);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), c.role);
        EXPECT_FALSE(node->text(QAccessible::Name).isEmpty());
        EXPECT_FALSE(node->state().disabled);
        EXPECT_TRUE(node->state().focusable);
        EXPECT_TRUE(doAction(node, c.action)) << node->actionInterface()->actionNames().join(u',').toStdString();
        EXPECT_EQ(used, 1);
        // As from the keyboard: the control has the focus it acted with.
        EXPECT_TRUE(node->state().focused);
        // Being usable is separate from having a callback: the callback is still set here, yet the
        // action is withdrawn and used stays at 1.
        control->setUsable(false);
        EXPECT_TRUE(node->state().disabled);
        EXPECT_FALSE(doAction(node, c.action));
        EXPECT_EQ(used, 1);
        // The control goes while the counter its callback refers to is still alive. The node must
        // not be used after this, as Qt drops an interface together with its object.
        delete control;
    }
}

TEST_F(NolkAccessibilityViewTest, BusyOpenAndDisabledStatesReachTheBus)
{
    auto *save = add(new NolkButton(u"保存"_s));
    save->setOnPressed([] {});
    EXPECT_FALSE(accessible(save)->state().busy);
    save->setLoading(true);
    EXPECT_TRUE(accessible(save)->state().busy);
    EXPECT_TRUE(accessible(save)->state().disabled);

    auto *more = add(new NolkIconButton(u"assets/icons/nolk/copy.svg"_s, u"更多"_s));
    more->setOnPressed([] {});
    // False stands for a menu that is closed, not for having no menu: the node becomes expandable
    // as well as collapsed.
    more->setExpandedState(false);
    QAccessibleInterface *opener = accessible(more);
    EXPECT_TRUE(opener->state().expandable);
    EXPECT_TRUE(opener->state().collapsed);
    more->setExpandedState(true);
    EXPECT_TRUE(opener->state().expanded);
    EXPECT_FALSE(opener->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()))
        << "an open menu is not shown again";

    // A control Qt disables is disabled whatever the control says.
    auto *chip = add(new NolkChip(u"全部"_s, false));
    chip->setOnPressed([] {});
    chip->setEnabled(false);
    EXPECT_TRUE(accessible(chip)->state().disabled);
}

TEST_F(NolkAccessibilityViewTest, TextSetThroughTheBusReachesTheFieldAsTypingDoes)
{
    QStringList changes;
    NolkTextField::Params params;
    params.hint = u"name@company.com"_s;
    params.semanticLabel = u"邮箱"_s;
    // Records each reported change in order, so the list compared below shows both how often the
    // callback ran and with which text.
    params.onChanged = [&](const QString &text) { changes.append(text); };
    // The field keeps lower case, whoever writes into it.
    params.inputFormatters = {[](const QString &, const QString &next) { return next.toLower(); }};
    auto *field = add(new NolkTextField(std::move(params)));
    QAccessibleInterface *edit = findByName(accessible(m_root.get()), u"邮箱"_s);
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(edit->editableTextInterface(), nullptr);
    // The formatter also runs on text from the bus: Ada is stored as ada, and the callback
    // receives the formatted text.
    edit->editableTextInterface()->insertText(0, u"Ada"_s);
    EXPECT_EQ(field->text(), u"ada"_s);
    // Replaces the whole range, from 0 to the character count, which is 3 after ada. This must
    // report one change, not one for the removal and another for the insertion, so the list ends
    // with two entries.
    edit->editableTextInterface()->replaceText(0, edit->textInterface()->characterCount(), u"Ada@Example.com"_s);
    EXPECT_EQ(field->text(), u"ada@example.com"_s);
    EXPECT_EQ(changes, (QStringList {u"ada"_s, u"ada@example.com"_s}));
    // The owner's own change is no edit.
    field->setText(u"bob@example.com"_s);
    EXPECT_EQ(changes.size(), 2);

    // The state is read from the inner edit, so a field created with enabled = false has to pass
    // that on to it.
    auto *off = add(new NolkTextField(NolkTextField::Params {.hint = u"不可用"_s, .enabled = false}));
    EXPECT_TRUE(accessible(off->edit())->state().disabled);
}

// What a sweep over the galleries found wrong, and which kit controls it met.
struct GallerySweep {
    // Counts the controls met, keyed by class name with its namespace as the meta-object spells
    // it, such as nolk::NolkButton.
    QMap<QString, int> types;
    // One entry for each broken rule, so a single control can add several.
    QStringList faults;
    // Counts the fields the sweep wrote to, which leaves out disabled and read-only ones.
    int fields = 0;
};

// Checks one node and then its children. A fault is noted and the walk goes on, so one bad control
// does not hide the next. The sweep changes what it visits: the fields it writes to are left with
// new text.
void sweepControls(QAccessibleInterface *node, GallerySweep &out, int depth = 0)
{
    // An invisible node is skipped with everything below it, so closed parts are neither checked
    // nor counted. The depth limit ends the walk if the tree should lead back to itself; depth 64
    // is still visited, 65 is not.
    if (!node || depth > 64 || node->state().invisible)
        return;
    const QString press = QAccessibleActionInterface::pressAction();
    QObject *object = node->object();
    const QString type = object ? QString::fromLatin1(object->metaObject()->className()) : QString();
    const QString where = type + u" \""_s + node->text(QAccessible::Name) + u"\": "_s;
    const QStringList actions = node->actionInterface() ? node->actionInterface()->actionNames() : QStringList();
    // A node without an object falls through here, since qobject_cast returns null for null.
    if (auto *pressable = qobject_cast<NolkPressable *>(object)) {
        ++out.types[type];
        // Client is the role Qt gives a plain widget, so finding it means the control has set none
        // of its own.
        if (node->role() == QAccessible::Client)
            out.faults << where + u"no role"_s;
        // The two branches hold opposite rules: a usable control must offer press and not say it
        // is disabled, an unusable one must offer no press and say that it is.
        if (pressable->isInteractive()) {
            if (!actions.contains(press))
                out.faults << where + u"usable, no press"_s;
            if (node->state().checkable && !actions.contains(QAccessibleActionInterface::toggleAction()))
                out.faults << where + u"two states, no toggle"_s;
            if (node->state().disabled)
                out.faults << where + u"usable, said disabled"_s;
            // The name is trimmed first, so one made only of spaces counts as missing.
            if (node->text(QAccessible::Name).trimmed().isEmpty())
                out.faults << where + u"no name"_s;
        } else {
            if (actions.contains(press))
                out.faults << where + u"unusable, pressable"_s;
            if (!node->state().disabled)
                out.faults << where + u"unusable, not said disabled"_s;
        }
    }
    if (QAccessibleEditableTextInterface *editable = node->editableTextInterface();
        editable && !node->state().disabled && !node->state().readOnly) {
        ++out.fields;
        // Digits: the code fields keep nothing else.
        editable->replaceText(0, node->textInterface()->characterCount(), u"12"_s);
        if (node->text(QAccessible::Value) != u"12"_s)
            out.faults << where + u"text set through the bus not kept"_s;
        auto *line = qobject_cast<QLineEdit *>(object);
        // Climbs from the line edit to the nearest NolkTextField and stops there, to check that
        // the text reached the owner and not just the inner edit. An edit without such an ancestor
        // is judged by its accessible value alone.
        for (QObject *up = line ? line->parent() : nullptr; up; up = up->parent()) {
            if (auto *field = qobject_cast<NolkTextField *>(up)) {
                if (field->text() != u"12"_s)
                    out.faults << where + u"its field did not take the text"_s;
                break;
            }
        }
    }
    for (int i = 0; i < node->childCount(); ++i)
        sweepControls(node->child(i), out, depth + 1);
}

TEST_F(NolkAccessibilityViewTest, EveryGalleryControlIsPressableToggleableOrTypableThroughTheBus)
{
    auto *core = add(new DesignGallery);
    auto *overlays = add(new DesignOverlayGallery);
    add(new DesignCompositeGallery);
    m_root->resize(1500, 3600);
    // The sweep passes over invisible nodes, so the overlays must be open and settled first, or
    // their items would go uncounted.
    overlays->openOverlays();
    settle();
    GallerySweep sweep;
    sweepControls(accessible(m_root.get()), sweep);
    EXPECT_TRUE(sweep.faults.isEmpty()) << sweep.faults.join(u'\n').toStdString();
    QStringList met;
    for (auto it = sweep.types.cbegin(); it != sweep.types.cend(); ++it)
        met << it.key() + u" x"_s + QString::number(it.value());
    // A sweep that met no controls would report no faults either, so each class listed must have
    // been met at least once. The names have to match className() exactly, including the
    // namespace, so renaming or moving a class means changing it here too.
    for (const char *kind : {"nolk::NolkButton", "nolk::NolkIconButton", "nolk::NolkChip", "nolk::NolkSegment",
                             "nolk::NolkCheckbox", "nolk::NolkSwitch", "nolk::NolkSingleSelectRow",
                             "nolk::NolkPopoverItem", "nolk::NolkMainNavigationPopupMenuRow"})
        EXPECT_GT(sweep.types.value(QString::fromLatin1(kind)), 0)
            << kind << " not met in " << met.join(u", ").toStdString();
    EXPECT_GE(sweep.fields, 3) << "the galleries' text and code fields";
    (void)core;
}

} // namespace
} // namespace nolk::test
