/*
 * Checks the way of an inline formula in the minutes from its single-dollar source to its layout.
 * The first test covers the text step alone, which rewrites `$x$` as `\(x\)` for the chat's
 * markdown. The others show the read view and look for each formula as one object replacement
 * character in a QTextDocument, in running text and in table cells. The shared MathFormulaRenderer
 * answers later, so they wait until a formula is no longer pending before they judge it.
 */
#include "app/services/math/math_formula_renderer.h"
#include "app/services/meeting/minutes/meeting_minutes_read_blocks.h"
#include "app/widgets/business/markdown/chat_markdown_math.h"
#include "app/widgets/business/meeting_minutes_markdown.h"
#include "app/widgets/business/meeting_minutes_table.h"
#include "runtime/ui/selection_area.h"
#include "tests/support/coro_wait.h"

#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Only the first case and the list item change; the other five must come back as they went in.
// `$a\)b$` is left alone because `\(a\)b\)` would already close after `a`.
TEST(MeetingMinutesFormulaTest, SingleDollarFormulasAreWrittenForTheChatAndNothingElse)
{
    const struct {
        const char *name;
        QString markdown;
        QString expected;
    } cases[] = {
        {"two inline formulas", u"Cold start: $t_{cold} = 420\\,ms$, a $31\\%$ gain."_s,
         u"Cold start: \\(t_{cold} = 420\\,ms\\), a \\(31\\%\\) gain."_s},
        {"a lone dollar", u"It costs $5."_s, u"It costs $5."_s},
        {"escaped dollars", u"From \\$5 to \\$6"_s, u"From \\$5 to \\$6"_s},
        {"code spans and fences", u"`$x$`\n\n```\n$y$\n```"_s, u"`$x$`\n\n```\n$y$\n```"_s},
        {"a block formula stays for the chat", u"$$\\frac{a}{b}$$"_s, u"$$\\frac{a}{b}$$"_s},
        {"in a list item, after wide text", u"- 冷启动 $\\sqrt{x}$ 完"_s, u"- 冷启动 \\(\\sqrt{x}\\) 完"_s},
        {"one that holds the chat's closer", u"$a\\)b$"_s, u"$a\\)b$"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(meetingMinutesInlineFormulasForChat(c.markdown), c.expected);
    }
}

// The demo meeting's performance topic, as the read view of its minutes shows it.
TEST(MeetingMinutesFormulaViewTest, TheReadViewDrawsInlineFormulasThroughTheFormulaView)
{
    MeetingMinutesMarkdown view(u"Cold start: $t_{cold} = 420\\,ms$ (was 610 ms), a $31\\%$ gain."_s);
    view.resize(640, 200);
    view.show();
    QApplication::processEvents();
    const QList<SelectableText *> pieces = view.findChildren<SelectableText *>();
    ASSERT_EQ(pieces.size(), 1);
    const QTextDocument &document = *pieces.first()->document();
    QList<int> formulas;
    const QString text = document.toPlainText();
    // An index in the plain text is also the position in the document, so it can be handed to
    // chatMarkdownFormulaShowsLayout below.
    for (int i = 0; i < text.size(); ++i)
        if (text.at(i) == QChar::ObjectReplacementCharacter)
            formulas.append(i);
    ASSERT_EQ(formulas.size(), 2) << text.toStdString();
    EXPECT_FALSE(text.contains(u'$')) << "no formula shows as its source";
    // Markdown reads `\,` as an escaped comma, so a formula treated as plain text would show
    // "420,ms".
    EXPECT_FALSE(text.contains(u"420,ms"_s));
    const QStringList tex {u"t_{cold} = 420\\,ms"_s, u"31\\%"_s};
    // A failed formula ends this wait as well; the layout check that follows tells the two apart.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(tex.begin(), tex.end(), [](const QString &t) {
            return MathFormulaRenderer::instance().formula(t).status != MathFormulaRenderer::Status::pending;
        });
    }));
    for (int at : formulas)
        EXPECT_TRUE(chatMarkdownFormulaShowsLayout(document, at)) << "KaTeX lays out the formula at " << at;
    EXPECT_EQ(view.markdown(), u"Cold start: $t_{cold} = 420\\,ms$ (was 610 ms), a $31\\%$ gain."_s)
        << "the minutes keep their own text";
}

TEST(MeetingMinutesFormulaViewTest, ATableCellDrawsItsFormulaAndKeepsCodeAndPrices)
{
    MeetingMinutesMarkdown view(u"| Metric | Value |\n| --- | --- |\n| gain | $31\\%$ |\n| `$x$` | $5 |"_s);
    view.resize(640, 300);
    view.show();
    QApplication::processEvents();
    auto *table = view.findChild<MeetingMinutesTable *>();
    ASSERT_NE(table, nullptr);
    QStringList cells;
    // Counted over all cells. Only `$31\%$` is a formula: `$x$` stands in code and `$5` has no
    // closing dollar.
    int formulas = 0;
    for (SelectableText *cell : table->findChildren<SelectableText *>()) {
        const QString text = cell->document()->toPlainText();
        cells.append(text);
        formulas += int(text.count(QChar::ObjectReplacementCharacter));
    }
    EXPECT_EQ(formulas, 1) << cells.join(u" | "_s).toStdString();
    EXPECT_TRUE(cells.contains(u"$x$"_s)) << "code keeps its dollars";
    EXPECT_TRUE(cells.contains(u"$5"_s)) << "a lone dollar is text";
    ASSERT_TRUE(waitUntil([] {
        return MathFormulaRenderer::instance().formula(u"31\\%"_s).status != MathFormulaRenderer::Status::pending;
    }));
    // The wait ends on any status but pending, so ready has to be checked on its own.
    EXPECT_EQ(MathFormulaRenderer::instance().formula(u"31\\%"_s).status, MathFormulaRenderer::Status::ready);
}

} // namespace
} // namespace nolk::test
