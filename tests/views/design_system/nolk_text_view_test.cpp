// The design system's label keeps its laid-out text between measures and
// paints, and lays it out again when anything that moves a glyph changes.
#include "app/theme/design_style/nolk_font_fallbacks.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_style_painter.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGlyphRun>
#include <QtGui/QPainter>
#include <QtGui/QRawFont>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// One string exercises wrapping, a forced line break and font fallback: an English paragraph too
// long for one line at the widths used, then a Chinese sentence.
const QString kLong = u"The quarterly review shows steady growth in every region, with the strongest gains "
                      u"in the north, while costs stayed flat.\n季度复盘显示各地区均稳步增长。"_s;

// Each test sets two signals side by side: layoutsMade() tells whether the cache worked again, and
// the static calls of NolkTextPainter give the uncached answer. Both are needed, since a stale
// layout keeps the count flat and a needless one still yields the right pixels.
class NolkTextCacheTest : public DesignViewTest {
protected:
    NolkText *addText(const QString &text)
    {
        auto *label = add(new NolkText(text, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular));
        label->setFixedWidth(220);
        settle();
        return label;
    }
    // What the label shows, laid out afresh by the painter without a cache.
    static QImage freshPaint(const NolkText &label)
    {
        QImage image(label.size(), QImage::Format_ARGB32);
        // A new QImage holds uninitialised memory; without the fill, pixels that no glyph touches
        // would differ from run to run.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const NolkTextStyle style = label.resolvedStyle();
        NolkTextPainter::draw(painter, QRectF(label.rect()), label.text(), style, *style.color,
                              Qt::AlignLeft | Qt::AlignTop);
        return image;
    }
    static int freshHeight(const NolkText &label, int width)
    {
        // The painter measures in fractions while a widget's height is whole, so the value is
        // rounded up: 40.2 becomes 41 and the last line keeps its full height.
        return int(std::ceil(NolkTextPainter::measure(label.text(), label.resolvedStyle(), width).height()));
    }
};

TEST_F(NolkTextCacheTest, MeasuresAndPaintsAgainReuseTheLayout)
{
    NolkText *label = addText(kLong);
    // One round of what layouts and paints ask, so every width asked is kept.
    const auto round = [label] {
        label->heightForWidth(220);
        label->heightForWidth(160);
        label->sizeHint();
        label->minimumSizeHint();
        return render(label);
    };
    const QImage first = round();
    // Read only after a full round, so the layouts made while the label settled and those for
    // first-time widths are already counted, and the second round can demand exactly none.
    const int made = label->layoutsMade();
    EXPECT_GT(made, 0);
    const QImage again = round();
    EXPECT_EQ(label->layoutsMade(), made) << "nothing laid out again";
    EXPECT_EQ(again, first);
    EXPECT_EQ(first, freshPaint(*label)) << "the same pixels as a text laid out afresh";
    EXPECT_EQ(label->heightForWidth(160), freshHeight(*label, 160));
}

// Each case warms a new label, applies one change, and compares height and pixels with an uncached
// result before it looks at the count. The colour case is the counterpart: the pixels must change
// while the layout stays.
TEST_F(NolkTextCacheTest, EachChangeThatMovesAGlyphLaysTheTextOutAgain)
{
    struct Case {
        const char *name;
        std::function<void(NolkText &)> change;
        bool laysOut;
    };
    const Case cases[] = {
        {"text", [](NolkText &t) { t.setText(kLong + u" And more."_s); }, true},
        {"variant", [](NolkText &t) { t.setVariant(NolkTextVariant::title); }, true},
        {"decoration", [](NolkText &t) { t.setDecoration(true, false); }, true},
        {"application font",
         [](NolkText &) {
             // This case leaves its label alone: the change has to reach it through the
             // application font. Capitals swap the glyphs and their widths, so the old layout
             // cannot be right.
             QFont font = QApplication::font();
             font.setCapitalization(QFont::AllUppercase);
             QApplication::setFont(font);
         },
         true},
        {"colour alone", [](NolkText &t) { t.setColor(QColor(Qt::red)); }, false},
    };
    // The application font is shared by the whole process, so it is saved once here and put back
    // at the end of each pass, before the next label is made.
    const QFont appFont = QApplication::font();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NolkText *label = addText(kLong);
        // Asks for the sizes in advance. If a width were first asked after the change, its layout
        // would raise the count and the colour case would fail for no reason of its own.
        label->heightForWidth(220);
        label->sizeHint();
        const QImage before = render(label);
        const int made = label->layoutsMade();
        c.change(*label);
        settle();
        EXPECT_EQ(label->heightForWidth(220), freshHeight(*label, 220));
        const QImage after = render(label);
        EXPECT_NE(after, before) << "the change shows";
        EXPECT_EQ(after, freshPaint(*label));
        if (c.laysOut)
            EXPECT_GT(label->layoutsMade(), made);
        else
            EXPECT_EQ(label->layoutsMade(), made);
        QApplication::setFont(appFont);
        delete label;
    }
}

TEST_F(NolkTextCacheTest, ANewWidthIsLaidOutAtThatWidth)
{
    NolkText *label = addText(kLong);
    label->setMinimumWidth(0);
    label->setMaximumWidth(QWIDGETSIZE_MAX);
    const int wide = label->heightForWidth(400);
    const int made = label->layoutsMade();
    const int narrow = label->heightForWidth(120);
    EXPECT_EQ(label->layoutsMade(), made + 1);
    EXPECT_GT(narrow, wide);
    EXPECT_EQ(narrow, freshHeight(*label, 120));
    EXPECT_EQ(wide, freshHeight(*label, 400));
    // A paint at the label's own width after both: the pixels of that width.
    label->setFixedWidth(140);
    settle();
    EXPECT_EQ(render(label), freshPaint(*label));
}

// Works on the cache itself, because there the device pixel ratio is a plain argument. With text,
// style and width unchanged, a repeat at 1.0 leaves the count at 1, and 2.0 takes it to 2.
TEST_F(NolkTextCacheTest, ADevicePixelRatioChangeLaysTheTextOutAgain)
{
    NolkTextLayoutCache cache;
    const NolkTextStyle style = nolkVariantStyle(m_theme->typeScale(), NolkTextVariant::body);
    const QSizeF atOne = cache.measure(kLong, style, 1.0, 200, 0);
    EXPECT_EQ(cache.measure(kLong, style, 1.0, 200, 0), atOne);
    EXPECT_EQ(cache.layoutsMade(), 1);
    const QSizeF atTwo = cache.measure(kLong, style, 2.0, 200, 0);
    EXPECT_EQ(cache.layoutsMade(), 2);
    EXPECT_EQ(atTwo, NolkTextPainter::measure(kLong, style, 200));
    // Drawn on an image of ratio 2: laid out for it, the pixels of a fresh layout.
    const auto paint = [&](const std::function<void(QPainter &)> &draw) {
        // 400 by 200 device pixels at ratio 2 make 200 by 100 logical ones, the size of box. Its
        // width is also the 200 measured above, which lets the draw find the kept layout.
        QImage image(QSize(400, 200), QImage::Format_ARGB32);
        image.setDevicePixelRatio(2.0);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        draw(painter);
        return image;
    };
    const QRectF box(0, 0, 200, 100);
    const QImage cached
        = paint([&](QPainter &p) { cache.draw(p, box, kLong, style, Qt::black, Qt::AlignTop, 0, false); });
    const QImage fresh
        = paint([&](QPainter &p) { NolkTextPainter::draw(p, box, kLong, style, Qt::black, Qt::AlignTop, 0, false); });
    EXPECT_EQ(cached, fresh);
    EXPECT_EQ(cache.layoutsMade(), 2) << "the ratio-2 layout at that width was kept";
}

// Whether every glyph of the text is drawn, as the font's fallbacks resolve
// it (none is a missing glyph's box); the families that draw it go to families.
bool drawsEveryGlyph(const QString &text, const QFont &font, QStringList *families)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    bool drawn = !runs.isEmpty();
    for (const QGlyphRun &run : runs) {
        families->append(run.rawFont().familyName());
        // Glyph index 0 is the font's missing glyph. The loop goes on after finding one, so
        // families is complete for the failure message.
        for (const quint32 glyph : run.glyphIndexes())
            drawn = drawn && glyph != 0;
    }
    return drawn;
}

TEST(NolkTextEmojiTest, EmojiDrawFromAColourFontBehindTheInterfaceAndCodeFamilies)
{
    for (const auto &[family, fallbacks] : {std::pair {NolkFontSet::uiFamily(), NolkFontFallbacks::ui()},
                                            std::pair {NolkFontSet::monoFamily(), NolkFontFallbacks::mono()}}) {
        QFont font;
        font.setFamilies(QStringList {family} + fallbacks);
        font.setPixelSize(14);
        // A heart with its emoji selector may draw as text: Qt picks no font by the selector.
        const std::pair<QString, bool> cases[] {
            {u"\U0001F600"_s, true}, {u"ok \U0001F44D\U0001F3FD done"_s, true}, {u"\u2764\uFE0F"_s, false}};
        for (const auto &[text, inColour] : cases) {
            QStringList families;
            EXPECT_TRUE(drawsEveryGlyph(text, font, &families))
                << family.toStdString() << ": " << text.toStdString() << " drawn with "
                << families.join(u", "_s).toStdString();
            if (inColour) {
                // Asks for one match among several, since the words around the thumbs-up may come
                // from another family than the emoji.
                EXPECT_TRUE(families.contains(NolkFontFallbacks::emoji))
                    << "in colour, not a black glyph of a generic font: " << families.join(u", "_s).toStdString();
            }
        }
    }
}

// Thai draws from the set-up's Thai family and Hangul from the CJK one, in the
// interface and the code families alike; a wrapped Thai line breaks between
// words (Qt's dictionary word breaking), never inside one.
TEST(NolkTextScriptTest, ThaiAndHangulDrawFromTheSetUpFontsAndThaiWrapsBetweenWords)
{
    const QString thai = u"กำลังโหลดข้อมูลการประชุม"_s;
    for (const auto &[family, fallbacks, thaiFamily] :
         {std::tuple {NolkFontSet::uiFamily(), NolkFontFallbacks::ui(), NolkFontFallbacks::thai},
          std::tuple {NolkFontSet::monoFamily(), NolkFontFallbacks::mono(), NolkFontFallbacks::thaiMono}}) {
        QFont font;
        font.setFamilies(QStringList {family} + fallbacks);
        font.setPixelSize(14);
        QStringList families;
        EXPECT_TRUE(drawsEveryGlyph(thai, font, &families)) << families.join(u", "_s).toStdString();
        EXPECT_TRUE(families.contains(thaiFamily)) << families.join(u", "_s).toStdString();
        families.clear();
        EXPECT_TRUE(drawsEveryGlyph(u"불러오는 중…"_s, font, &families)) << families.join(u", "_s).toStdString();
        EXPECT_TRUE(std::any_of(families.cbegin(), families.cend(), [](const QString &name) {
            return name.startsWith(u"Noto Sans"_s);
        })) << families.join(u", "_s).toStdString();
    }

    // The word boundaries of a run without blanks: กำลัง|โหลด|ข้อมูล|การ|ประชุม.
    QList<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, thai);
    // toNextBoundary() gives -1 when it runs out, and the end of the text is itself a boundary;
    // the two conditions drop both. Offsets count vowel and tone marks too: words of 5, 4, 6, 3
    // and 6 units give 5, 9, 15 and 18, with 24 left out.
    for (qsizetype at = finder.toNextBoundary(); at > 0 && at < thai.size(); at = finder.toNextBoundary())
        boundaries.append(at);
    EXPECT_EQ(boundaries, (QList<qsizetype> {5, 9, 15, 18}));

    QFont font;
    font.setFamilies(QStringList {NolkFontSet::uiFamily()} + NolkFontFallbacks::ui());
    font.setPixelSize(14);
    QTextLayout layout(thai, font);
    QTextOption option;
    // This mode breaks inside a word when no boundary fits the width, so the check only means
    // something while each word is narrower than the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Half the full advance forces at least two lines, yet leaves room for the longest word, 6 of
    // the 24 units.
    const qreal width = QFontMetricsF(font).horizontalAdvance(thai) / 2;
    layout.beginLayout();
    // Each width must be set before the next createLine(), since it decides where the next line
    // starts; an invalid line marks the end of the text.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(width);
    layout.endLayout();
    ASSERT_GT(layout.lineCount(), 1);
    for (int i = 1; i < layout.lineCount(); ++i)
        EXPECT_TRUE(boundaries.contains(layout.lineAt(i).textStart())) << "line " << i << " starts inside a word";
}

// The sample carries a shadda, a mark that combines with the letter before it, so marks are
// checked as well as letters.
TEST(NolkTextArabicTest, ArabicDrawsFromTheArabicFamilyBehindTheInterfaceFamily)
{
    QFont font;
    font.setFamilies(QStringList {NolkFontSet::uiFamily()} + NolkFontFallbacks::ui());
    font.setPixelSize(14);
    QStringList families;
    EXPECT_TRUE(drawsEveryGlyph(u"تعذّر تحميل سجل الاجتماعات"_s, font, &families))
        << families.join(u", "_s).toStdString();
    EXPECT_TRUE(families.contains(NolkFontFallbacks::arabic)) << families.join(u", "_s).toStdString();
}

} // namespace
} // namespace nolk::test
