/*
 * Drives a row of code cells through the line edit hidden behind them and checks what the cells,
 * the reports and the accessibility tree show. Each field comes from addOwned, whose callback logs
 * the code in reports and then writes it back with setValue, so the field runs under an owner that
 * accepts every change. The tests type, paste, tap or call setState, then read the result from the
 * field's getters. Checks that depend on focus need the root window active first and the events
 * settled afterwards.
 */
#include "app/widgets/base/nolk_otp_field.h"
#include "app/widgets/base/nolk_text.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <QtGui/QClipboard>
#include <QtWidgets/QLineEdit>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class OtpFieldViewTest : public FieldViewTest {
protected:
    // A field whose owner stores every report and passes it back, as the login page does.
    NolkOtpField *addOwned(NolkOtpField::Params params = {})
    {
        // The callback must be in the params before the field exists, so it captures a shared slot
        // that is filled after construction. The QPointer turns null when the field is destroyed,
        // and a report is then logged but not written back.
        auto owned = std::make_shared<QPointer<NolkOtpField>>();
        // Replaces any onChanged the caller put into params.
        params.onChanged = [this, owned](const QString &code) {
            reports.push_back(code);
            // Relies on setValue not reporting its own change; otherwise this lambda would call
            // itself again.
            if (*owned)
                (*owned)->setValue(code);
        };
        auto *field = add(new NolkOtpField(std::move(params)));
        *owned = field;
        return field;
    }
    void focus(NolkOtpField *field)
    {
        // A widget in an inactive window does not get the keyboard focus, so the window is
        // activated before the edit asks for it.
        QApplication::setActiveWindow(m_root.get());
        field->hiddenEdit()->setFocus();
        settle();
    }
    static void paste(NolkOtpField *field, const QString &text)
    {
        // The clipboard is shared by the whole process, so the text is set right before each
        // paste.
        QGuiApplication::clipboard()->setText(text);
        field->hiddenEdit()->paste();
    }

    // Codes from every addOwned field of one test, oldest first. Each test starts with an empty
    // list, but a loop inside a test has to clear it.
    std::vector<QString> reports;
};

TEST_F(OtpFieldViewTest, TypingKeepsDigitsOnlyAndStopsAtTheLength)
{
    NolkOtpField *field = addOwned();
    focus(field);
    // Six keys with three digits give three reports: a rejected key changes nothing and reports
    // nothing.
    QTest::keyClicks(field->hiddenEdit(), u"1a2 3-"_s);
    EXPECT_EQ(reports, (std::vector<QString> {u"1"_s, u"12"_s, u"123"_s}));
    EXPECT_EQ(field->value(), u"123"_s);
    // 4, 5 and 6 each report and 7 does not, which makes 3 + 3 = 6 reports in all.
    QTest::keyClicks(field->hiddenEdit(), u"4567"_s);
    EXPECT_EQ(field->value(), u"123456"_s) << "the seventh digit is cut off";
    EXPECT_EQ(reports.back(), u"123456"_s);
    EXPECT_EQ(reports.size(), 6u);
}

TEST_F(OtpFieldViewTest, PastingFiltersDigitsBeforeTheLengthLimit)
{
    // The limit counts digits, not pasted characters. "12-34 56" has eight characters; cutting it
    // to six before filtering would leave "12-34 " and keep only 1234.
    const std::tuple<const char *, const char *, bool> cases[] {
        {"12-34 56", "123456", true},
        {"12345678", "123456", true},
        {"验证码: 98 76", "9876", true},
        {"abc", "", false},
    };
    for (const auto &[pasted, kept, reported] : cases) {
        reports.clear();
        NolkOtpField *field = addOwned();
        focus(field);
        paste(field, QString::fromUtf8(pasted));
        EXPECT_EQ(field->hiddenEdit()->text(), QString::fromUtf8(kept)) << pasted;
        EXPECT_EQ(field->value(), QString::fromUtf8(kept)) << pasted;
        // Checks only whether a report came, not how many a paste makes; text without digits
        // leaves the code empty and reports nothing.
        EXPECT_EQ(!reports.empty(), reported) << pasted;
        if (reported) {
            EXPECT_EQ(reports.back(), QString::fromUtf8(kept));
        }
    }
}

TEST_F(OtpFieldViewTest, CurrentCellAndCaretFollowFocusAndValue)
{
    NolkOtpField *field = addOwned();
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(field->isCellCurrent(i) || field->showsCaret(i)) << "no focus, no current cell";
    EXPECT_FALSE(field->isCaretBlinking());
    focus(field);
    EXPECT_TRUE(field->isCellCurrent(0));
    EXPECT_TRUE(field->showsCaret(0));
    EXPECT_TRUE(field->isCaretBlinking());
    EXPECT_EQ(field->cellBorderColor(0), colors().borderFocus);
    EXPECT_EQ(field->cellBorderColor(1), colors().borderDefault);

    field->setValue(u"123"_s);
    EXPECT_EQ(field->cellCharacter(2), u'3');
    EXPECT_TRUE(field->cellCharacter(3).isNull());
    // The current cell is the one after the last digit: three digits fill cells 0 to 2 and make
    // cell 3 current.
    EXPECT_TRUE(field->isCellCurrent(3));
    EXPECT_TRUE(field->showsCaret(3));
    EXPECT_FALSE(field->isCellCurrent(2));

    field->setValue(u"123456"_s);
    // Six digits would point at cell 6, past the end, so the current cell stays at the last one,
    // 5.
    EXPECT_TRUE(field->isCellCurrent(5));
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(field->showsCaret(i)) << "a full code shows no caret";

    field->hiddenEdit()->clearFocus();
    settle();
    EXPECT_FALSE(field->isCaretBlinking());
    EXPECT_EQ(field->caretOpacity(), 0.0);
}

TEST_F(OtpFieldViewTest, ErrorTurnsEveryCellToDangerAndAFirstErrorWithAClearedCodeRefocuses)
{
    NolkOtpField *field = addOwned({.value = u"1234"_s});
    focus(field);
    field->setState(u"1234"_s, u"验证码错误"_s);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(field->cellBorderColor(i), colors().statusDanger);
    ASSERT_TRUE(field->errorLine()->isVisible());
    EXPECT_EQ(field->errorLine()->text(), u"验证码错误"_s);
    EXPECT_EQ(field->errorLine()->resolvedStyle().color, colors().statusDangerText);

    // Cleared while an error already shows: focus stays where it is.
    field->hiddenEdit()->clearFocus();
    // The code does become empty here, but one error replaces another, so this is not a first
    // error.
    field->setState(u""_s, u"再次错误"_s);
    settle();
    EXPECT_FALSE(field->hasCodeFocus());

    // Cleared together with a first error: back to the field.
    field->setState(u"5678"_s, std::nullopt);
    // The call before this one removed the error, so an error appears from none again while 5678
    // is cleared. Both conditions are needed to bring the focus back.
    field->setState(u""_s, u"验证码错误"_s);
    settle();
    EXPECT_TRUE(field->hasCodeFocus());
    EXPECT_TRUE(field->hiddenEdit()->text().isEmpty());
}

TEST_F(OtpFieldViewTest, OwnerValueReplacesTheEditText)
{
    NolkOtpField *field = addOwned();
    field->setValue(u"4321"_s);
    EXPECT_EQ(field->hiddenEdit()->text(), u"4321"_s);
    // The cursor goes behind the last digit, so further typing continues the code.
    EXPECT_EQ(field->hiddenEdit()->cursorPosition(), 4);
    EXPECT_TRUE(reports.empty()) << "the owner's own change is not reported back";
}

TEST_F(OtpFieldViewTest, TapFocusesAndAccessibleProgress)
{
    NolkOtpField *field = addOwned({.value = u"123"_s});
    // Only the window is activated, not the edit, so the focus checked below can come only from
    // the tap.
    QApplication::setActiveWindow(m_root.get());
    click(field->tapTarget());
    settle();
    EXPECT_TRUE(field->hasCodeFocus());
    QAccessibleInterface *target = accessible(field->tapTarget());
    EXPECT_EQ(target->role(), QAccessible::Button);
    EXPECT_EQ(target->text(QAccessible::Name), u"验证码，已输入 3 位，共 6 位"_s);
    QAccessibleInterface *edit = accessible(field->hiddenEdit());
    EXPECT_EQ(edit->role(), QAccessible::EditableText);
    EXPECT_EQ(edit->text(QAccessible::Value), u"123"_s);
    EXPECT_LE(field->hiddenEdit()->width(), 1);
    EXPECT_LE(field->hiddenEdit()->height(), 1);
}

TEST_F(OtpFieldViewTest, LayoutsLargeAndDefault)
{
    NolkOtpField *large = addOwned({.large = true});
    EXPECT_EQ(large->cellSize(), QSize(50, 58));
    EXPECT_EQ(large->cellSpacing(), 12);
    EXPECT_EQ(large->tapTarget()->width(), 360) << "six cells of 50 with 12 between them";
    NolkOtpField *small = addOwned({.length = 4});
    EXPECT_EQ(small->cellSize(), QSize(32, 48));
    // The width is n cells plus n - 1 gaps: 128 + 24 = 152 here, with the default gap of 8.
    EXPECT_EQ(small->tapTarget()->width(), 4 * 32 + 3 * 8);
    EXPECT_FALSE(small->errorLine()->isVisible());
}

} // namespace
} // namespace nolk::test
