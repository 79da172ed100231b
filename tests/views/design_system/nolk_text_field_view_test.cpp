/*
 * Checks the text fields: which Qt edit they wrap, how size and shape options become box geometry,
 * and how focus, errors, typing and writing direction change what is shown. Fields are built from
 * a parameter struct with named members, so each case sets only what it is about and leaves the
 * rest at its default. Expected values come mostly from the theme's tokens. Cases that type or
 * look at focus first go through focus(), since key input and focus borders depend on an active
 * window.
 */
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include <vector>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Adds keyboard focus to the shared field fixture.
class TextFieldViewTest : public FieldViewTest {
protected:
    // Qt gives a widget focus only inside the active window, so the root is activated first.
    // settle() then lets the focus events arrive before a test reads borders or types.
    void focus(QWidget *w)
    {
        QApplication::setActiveWindow(m_root.get());
        w->setFocus();
        settle();
    }
};

TEST_F(TextFieldViewTest, LineCountsChooseTheEdit)
{
    struct Case {
        std::optional<int> maxLines;
        bool expands;
        bool singleLine;
    };
    // Only a limit of exactly 1 without expands gives a single line. No limit means multi-line,
    // and expands wins over a limit of 1, as the last row shows.
    const Case cases[] {{1, false, true}, {2, false, false}, {std::nullopt, false, false}, {1, true, false}};
    for (const Case &c : cases) {
        auto *field = add(new NolkTextField({.maxLines = c.maxLines, .expands = c.expands}));
        EXPECT_EQ(field->isSingleLine(), c.singleLine);
        // Exactly one kind of edit exists: lineEdit() is null for a multi-line field, so callers
        // have to check the kind first.
        EXPECT_EQ(field->lineEdit() != nullptr, c.singleLine);
        if (!c.singleLine) {
            ASSERT_TRUE(field->plainTextEdit());
            EXPECT_EQ(field->plainTextEdit()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            EXPECT_EQ(field->boxMinimumHeight(), 82);
            // An expanding field takes its height from the layout around it, so its real height is
            // checked only when it does not expand.
            if (!c.expands) {
                EXPECT_GE(field->box()->height(), 82);
            }
        }
    }
}

TEST_F(TextFieldViewTest, SizesAndShapes)
{
    // Compared with the tokens rather than with numbers, so the checks hold when the theme's scale
    // changes.
    const NolkFoundation &f = m_theme->foundation();
    auto *compact = add(new NolkTextField({.size = NolkTextFieldSize::compact}));
    EXPECT_TRUE(compact->isCompactSingleLine());
    EXPECT_EQ(compact->boxMinimumHeight(), f.geometryControlCompact);
    EXPECT_EQ(compact->boxPadding().left(), f.spaceInsetControl);
    EXPECT_EQ(compact->borderColor(), colors().borderStrong);
    EXPECT_EQ(compact->boxRadius(), f.shapeContainerCard);

    // Compact has no effect on a multi-line field.
    auto *compactMulti = add(new NolkTextField({.size = NolkTextFieldSize::compact, .maxLines = 3}));
    EXPECT_FALSE(compactMulti->isCompactSingleLine());
    // Right padding is 0 in a multi-line field, unlike the single-line one below, which has the
    // same inset on both sides. The cast is needed because QMargins holds whole numbers.
    EXPECT_EQ(compactMulti->boxPadding(), QMargins(int(f.spaceInsetCard), 0, 0, 0));
    EXPECT_EQ(compactMulti->borderColor(), colors().borderDefault);
    EXPECT_EQ(compactMulti->boxRadius(), f.shapeContainerCard);

    auto *auth = add(new NolkTextField({.size = NolkTextFieldSize::auth}));
    EXPECT_EQ(auth->boxMinimumHeight(), f.geometryNavigationMinimal);
    // The minimum is also the real height here: nothing inside the box pushes it taller.
    EXPECT_EQ(auth->box()->height(), f.geometryNavigationMinimal);

    auto *standard = add(new NolkTextField({}));
    EXPECT_EQ(standard->boxMinimumHeight(), 36);
    EXPECT_EQ(standard->boxRadius(), f.shapeStatusPill) << "fully rounded";
    EXPECT_EQ(standard->boxPadding(), QMargins(int(f.spaceInsetCard), 0, int(f.spaceInsetCard), 0));
    auto *rectangular = add(new NolkTextField({.shape = NolkTextFieldShape::rectangular}));
    EXPECT_EQ(rectangular->boxRadius(), f.shapeControlDefault);
    // An explicit radius wins over the one that the shape would choose.
    auto *given = add(new NolkTextField({.shape = NolkTextFieldShape::rectangular, .radius = 3.0}));
    EXPECT_EQ(given->boxRadius(), 3.0);
    auto *filled = add(new NolkTextField({.fillColor = QColor(Qt::yellow)}));
    EXPECT_EQ(filled->fillColor(), QColor(Qt::yellow));
    EXPECT_EQ(standard->fillColor(), colors().backgroundSurface);
}

TEST_F(TextFieldViewTest, FocusAndErrorBorders)
{
    auto *field = add(new NolkTextField({.label = u"昵称"_s, .supportingText = u"最多 20 个字"_s}));
    EXPECT_EQ(field->borderColor(), colors().borderDefault);
    focus(field->edit());
    EXPECT_TRUE(field->hasEditFocus());
    // The focus colour shows only while there is no error; the steps below go through the order of
    // precedence.
    EXPECT_EQ(field->borderColor(), colors().borderFocus);
    EXPECT_EQ(field->captionText()->text(), u"最多 20 个字"_s);
    EXPECT_EQ(field->captionText()->resolvedStyle().color, colors().textTertiary);

    // The error takes the caption's place instead of being added below it, and brings its own text
    // colour.
    field->setErrorText(u"昵称不能为空"_s);
    EXPECT_EQ(field->borderColor(), colors().statusDanger) << "error wins over focus";
    EXPECT_EQ(field->captionText()->text(), u"昵称不能为空"_s) << "only the error shows";
    EXPECT_EQ(field->captionText()->resolvedStyle().color, colors().statusDangerText);
    // Losing focus must not clear the error: the border stays in the danger colour until the error
    // itself is removed.
    field->edit()->clearFocus();
    settle();
    EXPECT_EQ(field->borderColor(), colors().statusDanger);

    // Removing the error brings back the supporting text. The border returns to the default and
    // not to the focus colour, because the focus was given up above.
    field->setErrorText(std::nullopt);
    EXPECT_EQ(field->borderColor(), colors().borderDefault);
    EXPECT_EQ(field->captionText()->text(), u"最多 20 个字"_s);
    // A property that was never set reads as false too, so this holds whether the flag is reset or
    // removed.
    EXPECT_FALSE(field->edit()->property("nolkError").toBool());
}

TEST_F(TextFieldViewTest, WithoutLabelOrCaptionTheBoxStandsAlone)
{
    auto *bare = add(new NolkTextField({.hint = u"搜索"_s}));
    // isVisibleTo() asks whether the child would show if the field did, so the answer does not
    // depend on the window being open.
    EXPECT_FALSE(bare->labelText()->isVisibleTo(bare));
    EXPECT_FALSE(bare->captionText()->isVisibleTo(bare));
    EXPECT_EQ(bare->height(), bare->box()->height());
    auto *labelled = add(new NolkTextField({.label = u"邮箱"_s}));
    // The only gap is the one between label and box: a hidden caption must not leave its spacing
    // behind.
    EXPECT_EQ(labelled->height(),
              labelled->labelText()->height() + m_theme->foundation().spaceStackRelated + labelled->box()->height());
}

TEST_F(TextFieldViewTest, EditIsEditableTextNamedByItsLabel)
{
    // Filled by the callbacks through references, in the order of the calls.
    std::vector<QString> changes, submits;
    auto *field = add(new NolkTextField({.label = u"邮箱"_s,
                                         .hint = u"name@example.com"_s,
                                         .errorText = u"邮箱格式不正确"_s,
                                         .onChanged = [&](const QString &t) { changes.push_back(t); },
                                         .onSubmitted = [&](const QString &t) { submits.push_back(t); }}));
    focus(field->edit());
    // Each key reports the whole text so far, so two keys give "a" and then "ab". Return submits
    // the text without reporting another change.
    QTest::keyClicks(field->edit(), u"ab"_s);
    QTest::keyClick(field->edit(), Qt::Key_Return);
    EXPECT_EQ(changes, (std::vector<QString> {u"a"_s, u"ab"_s}));
    EXPECT_EQ(submits, std::vector<QString> {u"ab"_s});
    QAccessibleInterface *a = accessible(field->edit());
    EXPECT_EQ(a->role(), QAccessible::EditableText);
    // The label, not the hint, names the edit, and the error becomes its description, so both are
    // heard when the edit gets focus.
    EXPECT_EQ(a->text(QAccessible::Name), u"邮箱"_s);
    EXPECT_EQ(a->text(QAccessible::Description), u"邮箱格式不正确"_s);
    EXPECT_EQ(a->text(QAccessible::Value), u"ab"_s);
    EXPECT_TRUE(a->state().editable);
    EXPECT_TRUE(a->state().focused);
    EXPECT_NE(a->textInterface(), nullptr);
    EXPECT_TRUE(a->actionInterface()
                && a->actionInterface()->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
}

TEST_F(TextFieldViewTest, FormattersAndDisabledField)
{
    std::vector<QString> changes;
    // A formatter gets the old text and the proposed one and returns what is to be kept; this one
    // ignores the old text.
    const auto upper = [](const QString &, const QString &next) { return next.toUpper(); };
    auto *field = add(
        new NolkTextField({.onChanged = [&](const QString &t) { changes.push_back(t); }, .inputFormatters = {upper}}));
    focus(field->edit());
    QTest::keyClicks(field->edit(), u"ab"_s);
    EXPECT_EQ(field->text(), u"AB"_s);
    // The callback sees the text after formatting, so it never disagrees with what the field
    // shows.
    EXPECT_EQ(changes.back(), u"AB"_s);

    auto *disabled = add(new NolkTextField({.enabled = false}));
    EXPECT_FALSE(disabled->edit()->isEnabled());
    // The dimming sits on the box, so a label or caption outside the box is not faded by it.
    auto *dim = qobject_cast<QGraphicsOpacityEffect *>(disabled->box()->graphicsEffect());
    ASSERT_TRUE(dim);
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.42);
    EXPECT_TRUE(accessible(disabled->edit())->state().disabled);
}

TEST_F(TextFieldViewTest, AdaptiveDirectionRule)
{
    // Ambient direction, text and result. A left-to-right interface stays so even for Arabic. In a
    // right-to-left one, digits, spaces and punctuation are skipped and the first other character
    // decides: "12  hello" turns left to right at the h. An emoji counts as such a character, so
    // it outweighs the Arabic after it. Text with nothing to decide by, such as "123 !?", keeps
    // the ambient direction.
    const std::tuple<Qt::LayoutDirection, const char16_t *, Qt::LayoutDirection> cases[] {
        {Qt::LeftToRight, u"مرحبا", Qt::LeftToRight},
        {Qt::RightToLeft, u"", Qt::RightToLeft},
        {Qt::RightToLeft, u"مرحبا", Qt::RightToLeft},
        {Qt::RightToLeft, u"hello", Qt::LeftToRight},
        {Qt::RightToLeft, u"12  hello", Qt::LeftToRight},
        {Qt::RightToLeft, u"12 مرحبا abc", Qt::RightToLeft},
        {Qt::RightToLeft, u"\U0001F600 مرحبا", Qt::LeftToRight},
        {Qt::RightToLeft, u"123 !?", Qt::RightToLeft},
        {Qt::RightToLeft, u"\u02C8x", Qt::LeftToRight},
        {Qt::RightToLeft, u"日本語", Qt::LeftToRight},
    };
    for (const auto &[ambient, text, expected] : cases)
        EXPECT_EQ(nolkAdaptiveInputTextDirection(ambient, QString::fromUtf16(text)), expected)
            << QString::fromUtf16(text).toStdString();

    // Input types that hold a field left to right whatever its text. Plain number is pinned, but
    // its signed and decimal forms are not, and neither is url.
    const std::pair<std::optional<NolkInputType>, bool> pins[] {
        {std::nullopt, false},
        {NolkInputType::text, false},
        {NolkInputType::phone, true},
        {NolkInputType::emailAddress, true},
        {NolkInputType::number, true},
        {NolkInputType::numberSigned, false},
        {NolkInputType::numberDecimal, false},
        {NolkInputType::visiblePassword, true},
        {NolkInputType::url, false},
    };
    for (const auto &[type, pinned] : pins)
        EXPECT_EQ(NolkTextField::pinnedLtr(false, type), pinned);
    // The force flag pins even a type that would follow its text.
    EXPECT_TRUE(NolkTextField::pinnedLtr(true, NolkInputType::text));
}

TEST_F(TextFieldViewTest, RightToLeftFieldsFollowTheirTextUnlessPinned)
{
    // Set before the fields are made, so that they start out in a right-to-left interface. It
    // applies to the whole application and has to be set back before the test ends.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    auto *email = add(new NolkTextField({.keyboardType = NolkInputType::emailAddress}));
    auto *forced = add(new NolkTextField({.forceLtr = true}));
    auto *plain = add(new NolkTextField({}));
    auto *area = add(new NolkTextArea({}));
    EXPECT_EQ(email->editDirection(), Qt::LeftToRight) << "pinned from the start";
    EXPECT_EQ(forced->editDirection(), Qt::LeftToRight);
    EXPECT_EQ(plain->editDirection(), Qt::RightToLeft);
    for (NolkTextField *field : {email, forced}) {
        // Arabic would turn an unpinned field right to left, so this tells a real pin from a mere
        // starting value.
        field->setText(u"مرحبا"_s);
        EXPECT_EQ(field->editDirection(), Qt::LeftToRight) << "stays left to right whatever is typed";
        EXPECT_EQ(field->edit()->layoutDirection(), Qt::LeftToRight);
        // AlignAbsolute stops Qt from mirroring the side: without it AlignLeft means the right
        // edge in a right-to-left widget.
        EXPECT_EQ(field->lineEdit()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft | Qt::AlignAbsolute);
    }
    // Spaces and digits are skipped, so the N decides.
    plain->setText(u"  42 Nolk"_s);
    EXPECT_EQ(plain->editDirection(), Qt::LeftToRight);
    EXPECT_EQ(plain->edit()->layoutDirection(), Qt::LeftToRight);
    plain->setText(u"مرحبا Nolk"_s);
    EXPECT_EQ(plain->editDirection(), Qt::RightToLeft);
    EXPECT_EQ(plain->lineEdit()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight | Qt::AlignAbsolute);
    // Empty text has nothing to decide by, so the field falls back to the interface's direction,
    // not to that of its last text.
    plain->setText(QString());
    EXPECT_EQ(plain->editDirection(), Qt::RightToLeft);
    area->setText(u"Minutes"_s);
    EXPECT_EQ(area->editDirection(), Qt::LeftToRight);

    // Back to a left-to-right interface: Arabic text keeps left to right.
    QApplication::setLayoutDirection(Qt::LeftToRight);
    // Lets the change of direction reach the fields before new text is set.
    settle();
    plain->setText(u"مرحبا"_s);
    EXPECT_EQ(plain->editDirection(), Qt::LeftToRight);
}

TEST_F(TextFieldViewTest, TextAreaSearchAndInlineFields)
{
    auto *area = add(new NolkTextArea({.label = u"备注"_s}));
    ASSERT_TRUE(area->plainTextEdit());
    EXPECT_EQ(area->params().minLines, 4);
    EXPECT_EQ(area->params().maxLines, 4) << "a fixed four-line box that scrolls";
    // Taken while the area is empty, then compared after seven lines are set: the box must scroll
    // rather than grow.
    const int fourLines = area->plainTextEdit()->height();
    area->setText(u"1\n2\n3\n4\n5\n6\n7"_s);
    settle();
    EXPECT_EQ(area->plainTextEdit()->height(), fourLines);
    auto *expanding = add(new NolkTextArea({.minLines = 2, .maxLines = 9, .expands = true}));
    // Expanding drops the line counts that were given, here 2 and 9, so the height is left to the
    // layout.
    EXPECT_FALSE(expanding->params().minLines.has_value());
    EXPECT_FALSE(expanding->params().maxLines.has_value());
    EXPECT_EQ(expanding->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

    auto *search = add(new NolkSearchField(u"搜索会议"_s));
    ASSERT_TRUE(search->lineEdit());
    EXPECT_EQ(search->lineEdit()->placeholderText(), u"搜索会议"_s);
    // The leading slot holds a general widget, so the cast also proves that an icon was put there.
    auto *icon = qobject_cast<NolkIcon *>(search->params().leading);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->asset(), u"assets/icons/nolk/search.svg"_s);
    EXPECT_EQ(icon->edge(), m_theme->foundation().iconControl);
    EXPECT_EQ(icon->effectiveColor(), colors().textTertiary);
    // With no label, the hint is what names the field.
    EXPECT_EQ(accessible(search->edit())->text(QAccessible::Name), u"搜索会议"_s);

    auto *inlineField = add(new NolkInlineTextField(u"地点"_s, u"添加地点"_s));
    // The label column has a fixed width, so fields stacked below each other line up whatever
    // their labels say.
    EXPECT_EQ(inlineField->labelText()->width(), m_theme->foundation().geometryNavigationShell);
    EXPECT_GE(inlineField->height(), m_theme->foundation().geometryMinimumTarget);
    EXPECT_EQ(accessible(inlineField->lineEdit())->text(QAccessible::Name), u"地点"_s);
    auto *disabled = add(new NolkInlineTextField(u"地点"_s, std::nullopt, false));
    EXPECT_FALSE(disabled->lineEdit()->isEnabled());
    // Here the effect is on the field itself, so the label fades together with the edit, unlike in
    // the boxed field above.
    auto *dim = qobject_cast<QGraphicsOpacityEffect *>(disabled->graphicsEffect());
    ASSERT_TRUE(dim);
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.42);
}

} // namespace
} // namespace nolk::test
