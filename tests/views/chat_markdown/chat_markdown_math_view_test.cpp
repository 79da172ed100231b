/*
 * Checks how formulas in chat markdown are laid out, scrolled, copied, selected and refused. The
 * tests build a view, find its text pieces, then wait for the shared MathFormulaRenderer to answer
 * before they read layout, size or ink. The renderer is asked by TeX source, so the strings waited
 * on carry no delimiters and have doubled backslashes already repaired. In a piece's document a
 * formula is a single object character, yet it copies as its delimited source.
 */
#include "app/services/math/math_formula_renderer.h"
#include "app/widgets/business/markdown/chat_markdown.h"
#include "app/widgets/business/markdown/chat_markdown_math.h"
#include "tests/support/coro_wait.h"
#include "tests/views/chat_markdown/chat_markdown_view_test_support.h"

#include <QtGui/QImage>
#include <QtGui/QTextDocument>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class ChatMarkdownMathViewTest : public DesignViewTest {
protected:
    ChatMarkdown *show(const QString &text) { return add(new ChatMarkdown(text, false)); }

    // Every formula object of the piece, by its offset.
    static QList<int> formulaOffsets(const SelectableText *piece)
    {
        // In "Sum \(...\) done." the formula is one character after the four of "Sum ", so the
        // result is the single offset 4.
        QList<int> out;
        const QString text = piece->document()->toPlainText();
        for (int i = 0; i < text.size(); ++i) {
            if (text[i] == QChar::ObjectReplacementCharacter)
                out.append(i);
        }
        return out;
    }

    // Waits until KaTeX has answered for every formula of the piece.
    static bool settled(const SelectableText *piece, const QStringList &tex)
    {
        // A rejected formula counts as settled too, since only pending keeps the wait going;
        // callers check the outcome themselves. The piece is only tested for null, after the wait.
        return waitUntil([&] {
                   return std::all_of(tex.begin(), tex.end(), [](const QString &t) {
                       return MathFormulaRenderer::instance().formula(t).status != MathFormulaRenderer::Status::pending;
                   });
               })
            && piece;
    }

    // The darkest grey a piece paints: its text's ink.
    static int darkestInk(QWidget *piece)
    {
        // The minimum starts at 255, so a piece that paints nothing darker than white returns 255,
        // and a lower result means darker ink.
        const QImage image = piece->grab().toImage();
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        }
        return darkest;
    }
};

TEST_F(ChatMarkdownMathViewTest, AnInlineFormulaIsLaidOutInTheLineAndGrowsIt)
{
    ChatMarkdown *view = show(u"Sum \\(\\sum_{i=1}^{n} \\frac{i}{2}\\) done."_s);
    auto *piece = qobject_cast<SelectableText *>(view->blockViews().value(0));
    ASSERT_NE(piece, nullptr);
    const QList<int> offsets = formulaOffsets(piece);
    ASSERT_EQ(offsets.size(), 1);
    ASSERT_TRUE(settled(piece, {u"\\sum_{i=1}^{n} \\frac{i}{2}"_s}));
    EXPECT_TRUE(chatMarkdownFormulaShowsLayout(*piece->document(), offsets.first()));
    const MathFormulaRenderer::Formula formula
        = MathFormulaRenderer::instance().formula(u"\\sum_{i=1}^{n} \\frac{i}{2}"_s);
    ASSERT_EQ(formula.status, MathFormulaRenderer::Status::ready);
    // The factor is 19.36, which turns the layout's height into pixels: a layout 3 high needs a
    // line of at least int(58.08) - 1 = 57.
    const qreal em = 16 * 1.21;
    EXPECT_GE(piece->heightForWidth(view->width()), int(formula.layout->height() * em) - 1)
        << "the line is as tall as the formula";
    EXPECT_EQ(piece->copyText(), u"Sum \\(\\sum_{i=1}^{n} \\frac{i}{2}\\) done."_s)
        << "the formula copies as its source";
}

TEST_F(ChatMarkdownMathViewTest, ABlockFormulaIsCentredOnItsBandAndScrollsWhenWide)
{
    const QString wide = u"$$"_s + u"a+"_s.repeated(200) + u"b$$"_s;
    // Once the C++ escapes are read, the text has two backslashes before frac, while the wait
    // below asks for the form with one.
    ChatMarkdown *view = show(u"$$\\\\frac{1}{2}$$\n\n"_s + wide);
    ASSERT_EQ(view->blockViews().size(), 2);
    const QList<SelectableText *> formulas = view->findChildren<SelectableText *>(u"chat-markdown-latex"_s);
    ASSERT_EQ(formulas.size(), 2);
    // One wait covers both formulas, as the sources listed need not belong to the piece passed in.
    ASSERT_TRUE(settled(formulas[0], {u"\\frac{1}{2}"_s, u"a+"_s.repeated(200) + u"b"_s}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(chatMarkdownFormulaShowsLayout(*formulas[0]->document(), 0)) << "a doubled backslash is repaired";
    // A scroll area keeps its content inside a viewport widget, so the scroll area is the
    // formula's grandparent, not its parent.
    auto *scroll = qobject_cast<QScrollArea *>(formulas[1]->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(formulas[1]->width(), view->width()) << "a wide formula keeps its width";
    EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0) << "and scrolls sideways";
    EXPECT_EQ(scroll->width(), view->width());
}

TEST_F(ChatMarkdownMathViewTest, AWideFormulaAndAWideRejectedOneShowWholeAboveTheirScrollBar)
{
    const QString wide = u"a+"_s.repeated(200) + u"b"_s;
    // The second group is never closed, so the formula is rejected, yet its 200 repeats keep the
    // source shown in its place wider than the column.
    const QString rejected = u"\\frac{a}{"_s + u"b+"_s.repeated(200);
    ChatMarkdown *view = show(u"$$"_s + wide + u"$$\n\n$$"_s + rejected + u"$$\n\n$$x$$"_s);
    const QList<SelectableText *> formulas = view->findChildren<SelectableText *>(u"chat-markdown-latex"_s);
    ASSERT_EQ(formulas.size(), 3);
    ASSERT_TRUE(settled(formulas[0], {wide, rejected, u"x"_s}));
    ASSERT_EQ(MathFormulaRenderer::instance().formula(rejected).status, MathFormulaRenderer::Status::rejected);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto *scroll = qobject_cast<QScrollArea *>(formulas[i]->parentWidget()->parentWidget());
        ASSERT_NE(scroll, nullptr);
        // The viewport leaves out the scroll bar, so this holds only once the band has grown
        // enough for the bar to cover none of the formula.
        ASSERT_TRUE(waitUntil([&] { return scroll->viewport()->height() >= formulas[i]->height(); }))
            << "the formula shows whole: " << scroll->viewport()->height() << " < " << formulas[i]->height();
        // The third formula, a lone x, fits the column: its band must be exactly as tall as its
        // text, with no room kept for a bar.
        const bool overflows = i < 2;
        EXPECT_EQ(scroll->horizontalScrollBar()->isVisible(), overflows);
        EXPECT_EQ(scroll->height() - formulas[i]->height(),
                  overflows ? scroll->horizontalScrollBar()->sizeHint().height() : 0)
            << "the band grows by the bar, and only while it shows";
    }
    // Wide enough for the formulas, the bars go and the bands shrink back.
    view->resize(formulas[0]->width() + formulas[1]->width() + 100, view->height());
    // The new width is both wide formulas added together plus 100, so either one fits alone. Equal
    // heights then mean that the room for the bar has been given back.
    QWidget *band = formulas[0]->parentWidget()->parentWidget();
    ASSERT_TRUE(waitUntil([&] { return band->height() == formulas[0]->height(); }));
}

TEST_F(ChatMarkdownMathViewTest, WhatDoesNotParseShowsItsSourceDimmed)
{
    struct Case {
        QString text;
        QString tex;
    };
    // The first and last cases leave a brace group open; the middle one is well formed but uses a
    // command the renderer does not accept.
    const std::vector<Case> cases {
        {u"\\(\\frac{a}{b\\)"_s, u"\\frac{a}{b"_s},
        {u"\\(\\SI{3}{\\metre}\\)"_s, u"\\SI{3}{\\metre}"_s},
        {u"\\(x^{2\\)"_s, u"x^{2"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ChatMarkdown *view = show(c.text);
        auto *piece = qobject_cast<SelectableText *>(view->blockViews().value(0));
        ASSERT_NE(piece, nullptr);
        ASSERT_TRUE(settled(piece, {c.tex}));
        EXPECT_EQ(MathFormulaRenderer::instance().formula(c.tex).status, MathFormulaRenderer::Status::rejected);
        // Each case begins with its formula, so the formula's character is at offset 0.
        EXPECT_FALSE(chatMarkdownFormulaShowsLayout(*piece->document(), 0));
        EXPECT_EQ(piece->copyText(), c.text);
        // The same characters as plain text paint darker than the dimmed source.
        ChatMarkdown *plain = show(u"`x`"_s);
        auto *reference = qobject_cast<SelectableText *>(plain->blockViews().value(0));
        ASSERT_NE(reference, nullptr);
        // The source is set directly because, passed through the markdown view, it would become a
        // formula again. With the font matched as well, the two pieces differ in ink rather than
        // in glyphs.
        reference->setPlainText(c.text);
        reference->document()->setDefaultFont(piece->document()->defaultFont());
        // A higher grey is lighter: if the reference's darkest pixel is 30, the dimmed source must
        // stay above 50.
        EXPECT_GT(darkestInk(piece), darkestInk(reference) + 20);
    }
}

TEST_F(ChatMarkdownMathViewTest, ADragAcrossAFormulaSelectsItAsItsSource)
{
    // The view is placed by hand rather than through show(), because the selection is read from
    // the area that holds it.
    auto *area = new SelectionArea();
    auto *view = new ChatMarkdown(u"Sum \\(\\sum_{i=1}^{n} \\frac{i}{2}\\) done."_s, false);
    area->setContent(view);
    add(area);
    auto *piece = qobject_cast<SelectableText *>(view->blockViews().value(0));
    ASSERT_NE(piece, nullptr);
    ASSERT_TRUE(settled(piece, {u"\\sum_{i=1}^{n} \\frac{i}{2}"_s}));
    QCoreApplication::processEvents();
    // Offsets count the formula as one character, so the text is 11 long and the drag runs from 2
    // to 9: "m ", the whole formula, then " don".
    dragAcross(piece, pointAtOffset(piece, 2), piece, pointAtOffset(piece, piece->length() - 2));
    EXPECT_EQ(area->selectedText(), u"m \\(\\sum_{i=1}^{n} \\frac{i}{2}\\) don"_s);
}

TEST_F(ChatMarkdownMathViewTest, OnlySpacesBetweenTheDelimitersIsPlainText)
{
    ChatMarkdown *view = show(u"Empty \\(   \\) stays.\n\n$$  $$"_s);
    auto *piece = qobject_cast<SelectableText *>(view->blockViews().value(0));
    ASSERT_NE(piece, nullptr);
    EXPECT_TRUE(formulaOffsets(piece).isEmpty());
    EXPECT_EQ(piece->plainText(), u"Empty \\(   \\) stays."_s);
    // A block holding only spaces still gets its band, but the band shows the dollar signs as
    // typed and has no formula character.
    const QList<SelectableText *> bands = view->findChildren<SelectableText *>(u"chat-markdown-latex"_s);
    ASSERT_EQ(bands.size(), 1);
    EXPECT_TRUE(formulaOffsets(bands.first()).isEmpty());
    EXPECT_EQ(bands.first()->plainText(), u"$$  $$"_s);
}

} // namespace
} // namespace nolk::test
