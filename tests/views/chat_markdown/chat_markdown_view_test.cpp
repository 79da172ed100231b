#include "app/generated/l10n/l10n.h"
#include "app/markdown/chat_markdown_long_paragraphs.h"
#include "app/services/code/code_highlighter.h"
#include "app/services/math/math_formula_renderer.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/open_external_url.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/business/markdown/chat_markdown.h"
#include "app/widgets/business/markdown/chat_markdown_image.h"
#include "app/widgets/business/markdown/chat_markdown_list.h"
#include "app/widgets/business/markdown/chat_markdown_table.h"
#include "app/widgets/business/markdown/meeting_minutes_m08_markdown_styles.h"
#include "runtime/ui/selection_area.h"
#include "tests/support/coro_wait.h"
#include "tests/support/third_party_required.h"
#include "tests/views/chat_markdown/chat_markdown_view_test_support.h"

#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtCore/QUrl>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

QString describeViews(const QWidget *widget, int depth = 0);

// A reply of one table shown whole in a selection area that scrolls.
struct ScrolledWholeTable {
    QScrollArea *scroll = nullptr;
    SelectionArea *area = nullptr;
    ChatMarkdownTableChrome *chrome = nullptr; // null when the rows did not all come
};

class ChatMarkdownViewTest : public DesignViewTest {
protected:
    ScrolledWholeTable showWholeTable(const QString &reply)
    {
        ScrolledWholeTable shown;
        shown.scroll = add(new QScrollArea);
        shown.scroll->setWidgetResizable(true);
        shown.area = new SelectionArea;
        auto *markdown = new ChatMarkdown(reply, false);
        shown.area->setContent(markdown);
        shown.scroll->setWidget(shown.area);
        settle();
        auto *table = qobject_cast<ChatMarkdownTableView *>(markdown->blockViews().value(0));
        if (!table)
            return shown;
        ChatMarkdownTableChrome *chrome = table->chrome();
        chrome->showAll();
        if (waitUntil([&] { return chrome->rowCount() == chrome->tableRowCount(); }, 10s))
            shown.chrome = chrome;
        // The rows measured last reach the scroll area's height some turns
        // later, more of them on a loaded machine: wait until it holds.
        int height = -1;
        waitUntil([&] {
            settle();
            const int now = shown.area->height();
            return std::exchange(height, now) == now;
        });
        return shown;
    }
    ChatMarkdown *show(const QString &text, bool softLineBreaks = false)
    {
        return add(new ChatMarkdown(text, softLineBreaks));
    }
    template<typename W>
    static QList<W *> all(const QWidget *root)
    {
        return root->findChildren<W *>();
    }
    // Whether a view built afresh from `text` beside `streamed`, at its size,
    // has the same views and documents (and, asked, paints the same pixels).
    ::testing::AssertionResult endsAsAFreshBuild(ChatMarkdown *streamed, const QString &text, bool pixels = false)
    {
        auto *fresh = new ChatMarkdown(text, false, m_root.get());
        fresh->setGeometry(streamed->geometry());
        fresh->show();
        settle();
        ::testing::AssertionResult result = ::testing::AssertionSuccess();
        if (!waitUntil([&] { return describeViews(streamed) == describeViews(fresh); }, 3s))
            result = ::testing::AssertionFailure() << "streamed:\n"
                                                   << describeViews(streamed).toStdString() << "\nfresh:\n"
                                                   << describeViews(fresh).toStdString();
        else if (pixels && streamed->grab().toImage() != fresh->grab().toImage())
            result = ::testing::AssertionFailure() << "the same views paint other pixels";
        delete fresh;
        return result;
    }
};

TEST_F(ChatMarkdownViewTest, AnEmptyOrBlankReplyRendersNothing)
{
    for (const QString &text : {u""_s, u"<source-icon id=\"1\"/>"_s, u"<!-- note -->"_s}) {
        ChatMarkdown *view = show(text);
        EXPECT_TRUE(view->blockViews().isEmpty());
        EXPECT_EQ(view->sizeHint().height(), 0) << text.toStdString();
    }
}

TEST_F(ChatMarkdownViewTest, EachTopLevelBlockIsAViewWithSelectableText)
{
    ChatMarkdown *view = show(u"# Title\n\nBody with **bold**, `code` and a [link](https://example.org).\n\n"
                              "```py\nprint(1)\n```\n\n> quoted\n\n---"_s);
    const QList<QWidget *> blocks = view->blockViews();
    ASSERT_EQ(blocks.size(), 5);
    EXPECT_EQ(blocks[0]->objectName(), u"chat-markdown-heading"_s);
    EXPECT_EQ(blocks[2]->objectName(), u"chat-markdown-code-block"_s);
    EXPECT_EQ(blocks[3]->objectName(), u"chat-markdown-quote"_s);
    EXPECT_EQ(blocks[4]->objectName(), u"chat-markdown-rule"_s);
    auto *body = qobject_cast<SelectableText *>(blocks[1]);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->plainText(), u"Body with bold, code and a link."_s);
    const int space = int(nolkSpace(view).inlineTight());
    EXPECT_EQ(blocks[1]->y() - blocks[0]->geometry().bottom() - 1, 2 * space) << "inlineTight around every block";
    for (QWidget *block : blocks)
        EXPECT_LE(block->width(), view->width());
}

TEST_F(ChatMarkdownViewTest, ACodeBlockOfAKnownLanguageIsColouredAndAnotherStaysPlain)
{
    NOLK_SKIP_WITHOUT_THIRD_PARTY(codeHighlightAvailable(u"python"_s),
                                  "no grammars in this build (scripts/setup.sh fetches them)");
    ChatMarkdown *view = show(u"```python\ndef f():\n    return \"x\"\n```\n\n```text\ndef f()\n```"_s);
    const QList<SelectableText *> codes = view->findChildren<SelectableText *>(u"chat-markdown-code"_s);
    ASSERT_EQ(codes.size(), 2);
    const auto colourAt = [](SelectableText *code, int at) {
        QTextCursor cursor(code->document());
        cursor.setPosition(at + 1);
        return cursor.charFormat().foreground().color();
    };
    const NolkMarkdownConfig config = MeetingMinutesM08MarkdownStyles::markdownWidgetConfigs(view);
    const QColor keyword = config.codeBlock.highlight.at(size_t(CodeHighlightKind::keyword));
    ASSERT_TRUE(waitUntil([&] { return colourAt(codes[0], 0) == keyword; }));
    const QString text = codes[0]->document()->toPlainText();
    EXPECT_EQ(colourAt(codes[0], int(text.indexOf(u'"'))),
              config.codeBlock.highlight.at(size_t(CodeHighlightKind::string)));
    EXPECT_EQ(text, u"def f():\n    return \"x\""_s) << "the text itself is untouched";
    EXPECT_NE(colourAt(codes[1], 0), keyword) << "a language without a grammar stays plain";
}

// Records the links opened while it lives rather than opening them.
struct OpenedLinks {
    QList<QUrl> urls;
    OpenedLinks()
    {
        ExternalUrlLauncher::setForTesting([this](const QUrl &url) {
            urls.append(url);
            return true;
        });
    }
    ~OpenedLinks() { ExternalUrlLauncher::setForTesting({}); }
};

TEST_F(ChatMarkdownViewTest, ServerTextIsNeverMarkupAndOnlyWebAndMailLinksOpen)
{
    OpenedLinks opened;
    ChatMarkdown *view = show(u"<b>x</b> Mixin<A> [web](https://example.org/a) [bad](file:///etc/passwd)"_s);
    auto *piece = qobject_cast<SelectableText *>(view->blockViews().first());
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->plainText(), u"x Mixin<A> web bad"_s);
    const int web = piece->plainText().indexOf(u"web"_s) + 1;
    const int bad = piece->plainText().indexOf(u"bad"_s) + 1;
    click(piece, pointAtOffset(piece, bad));
    click(piece, pointAtOffset(piece, web));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(opened.urls, QList<QUrl> {QUrl(u"https://example.org/a"_s)});
}

TEST_F(ChatMarkdownViewTest, ALinkInATableCellOpens)
{
    OpenedLinks opened;
    ChatMarkdown *view = show(u"| site |\n|---|\n| [web](https://example.org/t) |\n"_s);
    auto *table = qobject_cast<ChatMarkdownTableView *>(view->blockViews().value(0));
    ASSERT_NE(table, nullptr);
    SelectableText *cell = table->chrome()->cellAt(1, 0);
    ASSERT_NE(cell, nullptr);
    click(cell, pointAtOffset(cell, 1));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(opened.urls, QList<QUrl> {QUrl(u"https://example.org/t"_s)});
}

TEST_F(ChatMarkdownViewTest, ListMarkersFollowTheNestedMarkerRuleAndTaskBoxes)
{
    ChatMarkdown *view = show(u"1. one\n2. two\n   - inner\n\n- [ ] open\n- [x] done\n\n-\n  - first nested\n"_s);
    const QList<ChatMarkdownListItemView *> items = all<ChatMarkdownListItemView>(view);
    QList<ChatMarkdownListItemView::MarkerKind> kinds;
    for (ChatMarkdownListItemView *item : items)
        kinds.append(item->markerKind());
    using Kind = ChatMarkdownListItemView::MarkerKind;
    EXPECT_TRUE(kinds.contains(Kind::number));
    EXPECT_TRUE(kinds.contains(Kind::taskOpen));
    EXPECT_TRUE(kinds.contains(Kind::taskDone));
    // The marker is painted in the item's margin, not a widget of its own, and read out with the item.
    ChatMarkdownListItemView *first = items.first();
    ASSERT_EQ(first->markerKind(), Kind::number);
    EXPECT_EQ(first->findChildren<QWidget *>().size(), 1) << "the item's one text";
    EXPECT_EQ(first->accessibleName(), u"1."_s);
    const QImage marker = first->grab(first->markerRect()).toImage();
    bool inked = false;
    for (int y = 0; y < marker.height() && !inked; ++y) {
        for (int x = 0; x < marker.width() && !inked; ++x)
            inked = marker.pixel(x, y) != marker.pixel(0, 0);
    }
    EXPECT_TRUE(inked) << "the number is painted in the marker's column";
    int ownLine = 0;
    for (ChatMarkdownListItemView *item : items) {
        if (!item->markerOnOwnLine())
            continue;
        ++ownLine;
        const QList<SelectableText *> texts = item->findChildren<SelectableText *>();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_GE(texts.first()->mapTo(item, QPoint(0, 0)).y(), item->markerRect().bottom())
            << "the nested list starts below the marker";
        const QList<ChatMarkdownListItemView *> nested = item->findChildren<ChatMarkdownListItemView *>();
        ASSERT_FALSE(nested.isEmpty());
        EXPECT_EQ(nested.first()->mapTo(item, QPoint(0, 0)).x(), 18) << "indented by the marker column";
    }
    EXPECT_EQ(ownLine, 1) << "only the item that begins with its nested list";
    // An item with text and a nested list: the text beside the marker.
    for (ChatMarkdownListItemView *item : items) {
        const QList<SelectableText *> texts = item->findChildren<SelectableText *>();
        if (!texts.isEmpty() && texts.first()->plainText() == u"two"_s) {
            EXPECT_EQ(texts.first()->mapTo(item, QPoint(0, 0)).y(), 0);
        }
    }
}

TEST_F(ChatMarkdownViewTest, ANarrowTableShowsNoScrollbarAndSpansTheColumn)
{
    ChatMarkdown *view = show(u"| a | b |\n|---|---|\n| 1 |\n"_s);
    const QList<ChatMarkdownTableView *> tables = all<ChatMarkdownTableView>(view);
    ASSERT_EQ(tables.size(), 1);
    ChatMarkdownTableView *table = tables.first();
    EXPECT_FALSE(table->overflows());
    EXPECT_EQ(table->width(), view->width());
    ChatMarkdownTableChrome *chrome = table->chrome();
    ASSERT_EQ(chrome->rowCount(), 2);
    ASSERT_EQ(chrome->columnCount(), 2);
    // A table that fits makes no scroller: the chrome and its cells are all its widgets.
    EXPECT_EQ(table->scrollArea(), nullptr);
    EXPECT_EQ(table->scrollbar(), nullptr);
    EXPECT_EQ(chrome->parentWidget(), table);
    EXPECT_EQ(table->findChildren<QWidget *>().size(), 1 + 2 * 2);
    const QImage fitting = table->grab().toImage();

    // Narrowed, it scrolls in a scroller made then; wide again, it looks as it did.
    const int width = m_root->width();
    m_root->resize(chrome->width() / 2, m_root->height());
    settle();
    ASSERT_NE(table->scrollArea(), nullptr);
    EXPECT_EQ(table->scrollArea()->objectName(), u"chat_markdown_table_scroll"_s);
    EXPECT_TRUE(table->overflows());
    EXPECT_EQ(chrome->parentWidget(), table->scrollArea()->viewport());
    m_root->resize(width, m_root->height());
    settle();
    EXPECT_FALSE(table->overflows());
    EXPECT_TRUE(table->scrollbar()->isHidden());
    EXPECT_EQ(table->scrollArea()->width(), view->width());
    EXPECT_EQ(table->grab().toImage(), fitting);
    EXPECT_EQ(chrome->cellAt(1, 1)->plainText(), QString()) << "a short row gets empty cells";
    EXPECT_LT(chrome->width(), view->width()) << "columns are as wide as their content";

    const QTextCharFormat head = chrome->cellAt(0, 0)->document()->begin().begin().fragment().charFormat();
    const QTextCharFormat body = chrome->cellAt(1, 0)->document()->begin().begin().fragment().charFormat();
    EXPECT_EQ(head.fontWeight(), 600);
    EXPECT_EQ(head.foreground().color(), colors().textPrimary);
    EXPECT_EQ(body.foreground().color(), colors().textSecondary);
}

TEST_F(ChatMarkdownViewTest, ATableLaidOutNarrowBeforeItShowsTakesItsScrollerFromTheWidthItShowsAt)
{
    // As a list's row is made: narrow, laid out and painted while hidden, then shown at its width.
    auto *view = new ChatMarkdown(u"| head | second |\n|---|---|\n| one | two |\n"_s, false, m_root.get());
    view->resize(20, 300);
    view->layout()->activate();
    view->grab();
    ChatMarkdownTableView *table = all<ChatMarkdownTableView>(view).first();
    ASSERT_LT(table->width(), table->chrome()->width());
    view->setGeometry(0, 0, m_root->width(), 300);
    m_root->show();
    view->show();
    settle();
    EXPECT_GT(table->width(), table->chrome()->width());
    EXPECT_EQ(table->scrollArea(), nullptr);
    EXPECT_FALSE(table->overflows());
}

TEST_F(ChatMarkdownViewTest, AWideTableScrollsWithItsOwnScrollbar)
{
    m_root->resize(320, 360);
    ChatMarkdown *view
        = show(u"| head | second |\n|---|---|\n| "_s + u"long cell text "_s.repeated(20) + u"| x<br>y |\n"_s);
    ChatMarkdownTableView *table = all<ChatMarkdownTableView>(view).first();
    settle();
    ASSERT_TRUE(table->overflows());
    ChatMarkdownTableScrollbar *bar = table->scrollbar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->objectName(), u"chat_markdown_table_scrollbar"_s);
    QScrollBar *controller = table->scrollArea()->horizontalScrollBar();
    const qreal width = bar->width();
    const qreal fraction = qreal(controller->pageStep()) / (controller->pageStep() + controller->maximum());
    EXPECT_NEAR(bar->thumbRect().width(), std::max(fraction * width, nolkSpace(view).regionDefault()), 1.0);
    EXPECT_EQ(table->chrome()->cellAt(1, 1)->plainText(), u"x\ny"_s) << "a cell break is a line inside its cell";
    EXPECT_EQ(table->chrome()->cellAt(1, 0)->document()->lineCount(), 1) << "long cells do not wrap";

    // A tap at the middle of the track jumps to the middle.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(int(width / 2), bar->height() / 2));
    EXPECT_NEAR(controller->value(), controller->maximum() / 2.0, 2.0);
    // Dragging the thumb by its whole travel scrolls from start to end.
    controller->setValue(0);
    const QRectF thumb = bar->thumbRect();
    const qreal travel = width - thumb.width();
    const QPoint start(int(thumb.center().x()), bar->height() / 2);
    dragAcross(bar, start, bar, start + QPoint(int(std::ceil(travel)), 0));
    EXPECT_EQ(controller->value(), controller->maximum());

    // Wide enough for the table: the bar goes.
    m_root->resize(4000, 360);
    settle();
    EXPECT_FALSE(table->overflows());
    EXPECT_TRUE(bar->isHidden());
}

class TestImage final : public ChatMarkdownImage {
public:
    using ChatMarkdownImage::ChatMarkdownImage;
    using ChatMarkdownImage::setFailed;
    using ChatMarkdownImage::setPicture;
};

TEST_F(ChatMarkdownViewTest, ImagesLoadUnderAPlaceholderFailOnABandAndNeverPassThreeHundred)
{
    ChatMarkdown *view = show(u"![net](https://127.0.0.1:9/a.png)\n\n![asset](/assets/missing.png)"_s);
    const QList<ChatMarkdownImage *> images = all<ChatMarkdownImage>(view);
    ASSERT_EQ(images.size(), 2);
    EXPECT_NE(qobject_cast<ChatMarkdownNetworkImage *>(images[0]), nullptr);
    EXPECT_EQ(images[1]->source(), u"assets/missing.png"_s) << "one leading slash is dropped";
    EXPECT_EQ(images[1]->phase(), ChatMarkdownImage::Phase::failed);
    const QList<QLabel *> labels = images[1]->findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first()->text(), S::of(view).imageLoadFailed());
    EXPECT_EQ(labels.first()->textFormat(), Qt::PlainText);
    EXPECT_EQ(images[1]->width(), view->width()) << "the band is as wide as the line";
    const QImage band = images[1]->grab().toImage();
    EXPECT_EQ(band.pixelColor(2, band.height() / 2), colors().backgroundSubtle);
    if (images[0]->phase() == ChatMarkdownImage::Phase::loading) {
        EXPECT_EQ(images[0]->height(), ChatMarkdownImage::kLoadingHeight + 2 * int(nolkSpace(view).inlineTight()));
    }

    auto *tall = add(new TestImage(u"/x.png"_s));
    QImage picture(200, 1000, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    tall->setPicture(picture);
    settle();
    EXPECT_EQ(tall->pictureRect().height(), ChatMarkdownImage::kMaxHeight);
    EXPECT_EQ(tall->pictureRect().width(), 60);
    EXPECT_EQ(tall->pictureRect().left(), 0) << "at the start of the line";
}

TEST_F(ChatMarkdownViewTest, AnAssetImageReadsOnlyTheAppsOwnAssets)
{
    const struct {
        QString source;
        ChatMarkdownImage::Phase phase;
    } cases[] = {
        {u"/assets/icons/nolk.svg"_s, ChatMarkdownImage::Phase::loaded},
        {u"assets/icons/nolk.svg"_s, ChatMarkdownImage::Phase::loaded},
        {u"assets/icons/../icons/nolk.svg"_s, ChatMarkdownImage::Phase::failed},
        {u"assets//icons/nolk.svg"_s, ChatMarkdownImage::Phase::failed},
        {u"icons/nolk.svg"_s, ChatMarkdownImage::Phase::failed},
        {u"assets\\icons\\nolk.svg"_s, ChatMarkdownImage::Phase::failed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        ChatMarkdown *view = show(u"![a]("_s + c.source + u")"_s);
        const QList<ChatMarkdownImage *> images = all<ChatMarkdownImage>(view);
        ASSERT_EQ(images.size(), 1);
        EXPECT_EQ(images.first()->phase(), c.phase);
    }
}

TEST_F(ChatMarkdownViewTest, ImageFileNamesComeFromTheLastPathSegment)
{
    const std::vector<std::pair<QString, std::optional<QString>>> cases {
        {u" https://x.org/a/b.png?s=1 "_s, u"b.png"_s},
        {u"https://x.org/dir/"_s, std::nullopt},
        {u"https://x.org"_s, std::nullopt},
        {u"/assets/p.svg"_s, u"p.svg"_s},
    };
    for (const auto &[url, name] : cases) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(fileNameFromChatMarkdownImageUrl(url), name);
    }
}

TEST_F(ChatMarkdownViewTest, FormulasSitInlineOrOnABandAndCopyAsTheirSource)
{
    ChatMarkdown *view = show(u"Inline \\(a^2\\) here.\n\n$$\\\\frac{1}{2}$$"_s);
    const QList<QWidget *> blocks = view->blockViews();
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(qobject_cast<SelectableText *>(blocks[0])->copyText(), u"Inline \\(a^2\\) here."_s);
    const QList<QWidget *> bands = blocks[1]->findChildren<QWidget *>(u"chat-markdown-latex-block"_s);
    ASSERT_EQ(bands.size(), 1);
    EXPECT_EQ(bands.first()->width(), view->width()) << "a block formula's band is as wide as the line";
    EXPECT_EQ(bands.first()->palette().color(QPalette::Window), colors().backgroundSubtle);
    // The band paints its colour; nothing of a reply fills its own background, so nothing of it is opaque.
    const QImage band = render(bands.first());
    EXPECT_EQ(band.pixelColor(2, 2), colors().backgroundSubtle);
    for (const QWidget *widget : view->findChildren<QWidget *>())
        EXPECT_FALSE(widget->autoFillBackground()) << widget->objectName().toStdString();
}

TEST_F(ChatMarkdownViewTest, AStreamedReplyKeepsSettledViewsAndEndsAsAFreshView)
{
    const QString reply = u"## Plan\n\nFirst paragraph of the plan.\n\n- step one\n- step two\n\n"
                          "| k | v |\n|---|---|\n| a | 1 |\n\nClosing words."_s;
    ChatMarkdown *streamed = show(QString());
    QWidget *firstHeading = nullptr;
    for (qsizetype cut = 1; cut <= reply.size(); cut += 3) {
        streamed->setText(reply.left(cut));
        if (!firstHeading && streamed->blockViews().size() >= 3)
            firstHeading = streamed->blockViews().first();
    }
    streamed->setText(reply);
    ASSERT_NE(firstHeading, nullptr);
    EXPECT_EQ(streamed->blockViews().first(), firstHeading) << "a settled block's view is kept";
    ChatMarkdown *fresh = show(reply);
    EXPECT_TRUE(streamed->blocks() == fresh->blocks());
    ASSERT_EQ(streamed->blockViews().size(), fresh->blockViews().size());
    for (qsizetype i = 0; i < fresh->blockViews().size(); ++i)
        EXPECT_EQ(streamed->blockViews()[i]->objectName(), fresh->blockViews()[i]->objectName());
}

// A view tree as text: each widget's kind, name, place and shown state, a
// text piece's document with its formats; children in their order on screen.
// A document as HTML with the parts of a parted paragraph joined, as the
// paragraph reads.
QString joinedHtml(const QTextDocument &document)
{
    std::unique_ptr<QTextDocument> copy(document.clone());
    QList<int> breaks;
    for (QTextBlock block = copy->begin().next(); block.isValid(); block = block.next()) {
        if (block.blockFormat().boolProperty(SelectableText::kContinuesParagraphProperty))
            breaks.prepend(block.position() - 1);
    }
    QTextCursor cursor(copy.get());
    for (int at : breaks) {
        cursor.setPosition(at);
        cursor.deleteChar();
    }
    return copy->toHtml();
}

QString describeViews(const QWidget *widget, int depth)
{
    QString out = QString(depth * 2, u' ') + QString::fromLatin1(widget->metaObject()->className()) + u' '
        + widget->objectName() + u' ' + QString::number(widget->x()) + u',' + QString::number(widget->y()) + u' '
        + QString::number(widget->width()) + u'x' + QString::number(widget->height())
        + (widget->isHidden() ? u" hidden"_s : QString());
    if (const auto *piece = qobject_cast<const SelectableText *>(widget))
        out += u" ["_s + joinedHtml(*piece->document()) + u']';
    out += u'\n';
    QList<const QWidget *> children;
    for (const QObject *child : widget->children()) {
        if (const auto *view = qobject_cast<const QWidget *>(child))
            children.append(view);
    }
    std::stable_sort(children.begin(), children.end(), [](const QWidget *a, const QWidget *b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    for (const QWidget *child : children)
        out += describeViews(child, depth + 1);
    return out;
}

// Counts the moves and resizes of the widgets it watches.
class GeometryWatch final : public QObject {
public:
    int changes = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        changes += event->type() == QEvent::Move || event->type() == QEvent::Resize;
        return false;
    }
};

// A long reply streamed into a column that follows its end, as the chat
// shows it: each view sits at its own height under the one before, and
// the views of settled blocks are neither moved nor resized as it grows.
TEST_F(ChatMarkdownViewTest, AStreamedReplyLeavesItsSettledViewsWhereTheyAre)
{
    const QString section = u"A paragraph that wraps onto a second line in a narrow column, with **bold** text.\n\n"
                            "- a point\n  - an inner point\n\n| k | v |\n|---|---|\n| a | 1 |\n\n"
                            "```\nint x = 0;\n```\n\n> quoted\n\n"_s;
    const QString reply = section.repeated(14);
    m_root->resize(360, 300);
    auto *scroll = add(new QScrollArea);
    scroll->setWidgetResizable(true);
    auto *view = new ChatMarkdown;
    scroll->setWidget(view);
    GeometryWatch watch;
    QList<QWidget *> watched;
    for (qsizetype cut = 16; cut < reply.size() + 16; cut += 16) {
        view->setText(reply.left(cut));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        if (watched.isEmpty() && view->blockViews().size() > 40) {
            // The first group of views and their parts are settled by now.
            watched = view->blockViews().mid(0, 30);
            for (QWidget *settled : QList<QWidget *>(watched)) {
                watched += settled->findChildren<QWidget *>();
                watched += settled->parentWidget();
            }
            for (QWidget *widget : std::as_const(watched))
                widget->installEventFilter(&watch);
        }
    }
    ASSERT_FALSE(watched.isEmpty());
    EXPECT_EQ(watch.changes, 0) << "settled views moved or resized while the reply grew";
    settle();
    const QList<QWidget *> blocks = view->blockViews();
    ASSERT_EQ(blocks.size(), 14 * 5);
    for (qsizetype i = 1; i < blocks.size(); ++i) {
        const QRect before = blocks[i - 1]->geometry();
        const QRect at = blocks[i]->geometry();
        if (blocks[i]->parentWidget() == blocks[i - 1]->parentWidget()) {
            EXPECT_GT(at.top(), before.bottom()) << "view " << i << " sits under the one before";
        }
        EXPECT_EQ(at.height(),
                  blocks[i]->hasHeightForWidth() ? blocks[i]->heightForWidth(at.width())
                                                 : blocks[i]->sizeHint().height())
            << "view " << i << " has its own height";
    }
}

// A reply shorter than its column keeps each view at its own height, at the top.
TEST_F(ChatMarkdownViewTest, AShortReplyInATallColumnKeepsItsViewsAtTheirOwnHeights)
{
    m_root->resize(480, 900);
    auto *scroll = add(new QScrollArea);
    scroll->setWidgetResizable(true);
    auto *view = new ChatMarkdown(u"One line.\n\n| k | v |\n|---|---|\n| a | 1 |"_s, false);
    scroll->setWidget(view);
    settle();
    ASSERT_GT(view->height(), 600);
    const QList<QWidget *> blocks = view->blockViews();
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0]->height(), blocks[0]->heightForWidth(blocks[0]->width()));
    EXPECT_EQ(blocks[1]->height(), blocks[1]->heightForWidth(blocks[1]->width()));
    EXPECT_LT(blocks[1]->geometry().bottom(), 300);
}

// A reply's text is laid out once, at the width its column gives it: laid
// out as it is filled, or first at a default width, each piece would be laid
// out again at once.
TEST_F(ChatMarkdownViewTest, AReplysTextIsLaidOutOnlyAtTheWidthItIsGiven)
{
    auto *view = new ChatMarkdown(u"A paragraph long enough to wrap at the width of the column it is shown in, "
                                  "twice over at the least.\n\n- an item\n\n```\nint x = 1;\n```"_s,
                                  false, m_root.get());
    const QList<SelectableText *> pieces = all<SelectableText>(view);
    ASSERT_EQ(pieces.size(), 3);
    std::vector<QList<qreal>> widths(size_t(pieces.size()));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QTextDocument *document = pieces[i]->document();
        QObject::connect(document->documentLayout(), &QAbstractTextDocumentLayout::update, pieces[i],
                         [document, &laidOut = widths[size_t(i)]] {
                             if (laidOut.isEmpty() || laidOut.last() != document->textWidth())
                                 laidOut.append(document->textWidth());
                         });
    }
    add(view);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const SelectableText *piece = pieces[i];
        EXPECT_EQ(widths[size_t(i)], QList<qreal> {qreal(piece->width())}) << piece->plainText().toStdString();
        EXPECT_EQ(piece->height(), piece->heightForWidth(piece->width()));
    }
    EXPECT_GT(pieces.first()->document()->begin().layout()->lineCount(), 1) << "the paragraph wraps at its width";
}

// Blocks that grow in place as they stream (paragraphs, headings, lists,
// items, quotes, tables, code, text around images and block formulas) end as
// the views a fresh build makes, at every cut.
TEST_F(ChatMarkdownViewTest, ViewsGrownInPlaceEqualAFreshBuildAtEveryCut)
{
    const QString reply = u"## 计划 *one*\n\nA paragraph with **bold** and \\(a^2\\) that grows.\n\n"
                          "1. first\n2. second\n   - inner\n\n"
                          "| 项目 | 状态 |\n|---|:--:|\n| A | 进行中<br>待定 |\n| B | 完成 |\n\n"
                          "```python\ndef f(x):\n    return x * 2\n```\n\n"
                          "![img](/assets/missing.png) then text\n\n> quoted\n>\n> - a point\n> - another\n\n"
                          "Before $$x^2$$ after, and ![b](/assets/b.png) more.\n\nEnd."_s;
    m_root->resize(480, 2400);
    ChatMarkdown *streamed = show(QString());
    for (qsizetype cut = 1; cut <= reply.size(); cut += 2) {
        const QString text = reply.left(cut);
        streamed->setText(text);
        settle();
        // Beside it at the same size, outside the column.
        ASSERT_TRUE(endsAsAFreshBuild(streamed, text)) << "cut " << cut;
    }
    // Every piece keeps its shaped glyphs for the next paint, grown blocks too.
    for (const SelectableText *piece : streamed->findChildren<SelectableText *>()) {
        for (QTextBlock block = piece->document()->begin(); block.isValid(); block = block.next())
            EXPECT_TRUE(block.layout()->cacheEnabled()) << piece->plainText().toStdString();
    }
}

// A text long enough to be read on a worker reaches the blocks a read on the
// UI thread gives; meanwhile nothing is built, a change waits for the read,
// and a view that goes during the read drops it.
TEST_F(ChatMarkdownViewTest, ALongReplyIsReadOnAWorkerAsAtOnce)
{
    QString reply = u"## Long\n\n"_s;
    while (reply.size() < ChatMarkdown::kReadInBackgroundFrom)
        reply += u"words with **bold**, `code` and *marks* "_s;
    reply += u"\n\n| A | B |\n|---|---|\n| 1 | 2 |\n\n```python\nx = 1\n```\n\nEnd."_s;
    enum class During { nothing, setText, languageChange, destruction };
    struct Case {
        const char *name;
        During during;
    };
    for (const Case &c : {Case {"read", During::nothing}, Case {"set during the read", During::setText},
                          Case {"language changed during the read", During::languageChange},
                          Case {"gone during the read", During::destruction}}) {
        SCOPED_TRACE(c.name);
        QPointer<ChatMarkdown> parts = new ChatMarkdown(m_root.get());
        int read = 0;
        QObject::connect(parts, &ChatMarkdown::blocksRead, parts, [&read] { ++read; });
        parts->setTextInParts(reply);
        // Its blocks come back through the event loop, not in this turn.
        ASSERT_TRUE(parts->isReading());
        EXPECT_FALSE(parts->isComplete());
        EXPECT_FALSE(parts->buildNextViews(std::chrono::milliseconds::max())) << "nothing to build yet";
        EXPECT_TRUE(parts->blockViews().isEmpty());
        QString text = reply;
        switch (c.during) {
        case During::nothing: break;
        case During::setText:
            text += u"\n\nMore."_s;
            parts->setText(text);
            EXPECT_FALSE(parts->isReading());
            EXPECT_TRUE(parts->isComplete()) << "the change waits for the read and builds every view";
            break;
        case During::languageChange: {
            QEvent change(QEvent::LanguageChange);
            QCoreApplication::sendEvent(parts, &change);
            EXPECT_TRUE(parts->isReading()) << "a new theme or language needs no blocks yet";
            break;
        }
        case During::destruction:
            delete parts;
            // The worker ends on its own; its blocks go nowhere.
            EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
            settle();
            EXPECT_EQ(read, 0);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return !parts->isReading(); }, 30s));
        EXPECT_EQ(read, c.during == During::setText ? 0 : 1);
        EXPECT_TRUE(parts->blocks() == buildChatMarkdownBlocks(text, false)) << "the blocks of a read at once";
        parts->completeBuild();
        EXPECT_TRUE(parts->isComplete());
        EXPECT_EQ(parts->blockViews().size(), qsizetype(parts->blocks().size()));
        delete parts;
    }
}

// A reply built a few views at a time ends as the one built at once, and a
// change while it is half built builds the rest first and then goes on as a
// streamed reply does.
TEST_F(ChatMarkdownViewTest, AReplyBuiltInPartsEqualsAFreshBuild)
{
    const QString reply = u"## Plan\n\nA paragraph with **bold**.\n\n1. first\n2. second\n\n"
                          "| A | B |\n|---|---|\n| 1 | 2 |\n\n```python\nx = 1\n```\n\n> quoted\n\nEnd."_s;
    m_root->resize(480, 2400);
    const auto compare = [this](ChatMarkdown *parts, const QString &text) {
        auto *fresh = new ChatMarkdown(text, false, m_root.get());
        fresh->setGeometry(parts->geometry());
        fresh->show();
        settle();
        EXPECT_TRUE(waitUntil([&] { return describeViews(parts) == describeViews(fresh); }, 3s))
            << "parts:\n"
            << describeViews(parts).toStdString() << "\nfresh:\n"
            << describeViews(fresh).toStdString();
        delete fresh;
    };
    struct Case {
        const char *name;
        bool changeMidway;
    };
    for (const Case &c : {Case {"parts", false}, Case {"changed midway", true}}) {
        SCOPED_TRACE(c.name);
        auto *parts = new ChatMarkdown(m_root.get());
        parts->setTextInParts(reply);
        EXPECT_FALSE(parts->isComplete());
        EXPECT_TRUE(parts->blockViews().isEmpty()) << "nothing is built until asked";
        ASSERT_FALSE(parts->buildNextViews(std::chrono::milliseconds(0))) << "one view a part when the time is up";
        EXPECT_EQ(parts->blockViews().size(), 1);
        QString text = reply;
        if (c.changeMidway) {
            text += u" More."_s;
            parts->setText(text);
        } else {
            while (!parts->buildNextViews(std::chrono::milliseconds(0))) { }
        }
        EXPECT_TRUE(parts->isComplete());
        EXPECT_EQ(parts->blockViews().size(), qsizetype(parts->blocks().size()));
        parts->setGeometry(0, 0, 480, 1200);
        parts->show();
        settle();
        compare(parts, text);
        delete parts;
    }
}

// A growing quote, list item, or paragraph around an image or a block
// formula keeps the widgets it has: only the end is filled again or added.
TEST_F(ChatMarkdownViewTest, GrowingContainersAndSplitParagraphsKeepTheirWidgets)
{
    const struct {
        const char *name;
        QString start;
        QString grown;
        const char *kept; // the object name of a widget that must stay
    } cases[] = {
        {"quote", u"> first line\n>\n> sec"_s, u"> first line\n>\n> second line\n>\n> - a point"_s,
         "chat-markdown-quote"},
        {"item", u"- one\n- tw"_s, u"- one\n- two and more\n  - inner"_s, "chat-markdown-list-item"},
        {"image", u"Look ![a](/assets/a.png) the"_s, u"Look ![a](/assets/a.png) then more text"_s,
         "chat-markdown-image"},
        {"formula", u"Area $$x^2$$ is"_s, u"Area $$x^2$$ is the square, ![a](/assets/a.png)"_s,
         "chat-markdown-latex-block"},
    };
    m_root->resize(480, 1200);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ChatMarkdown *streamed = show(c.start);
        settle();
        // The last widget of that name (the growing one) and the first text piece.
        QWidget *kept = nullptr;
        for (QWidget *widget : streamed->findChildren<QWidget *>()) {
            if (widget->objectName() == QLatin1String(c.kept))
                kept = widget;
        }
        SelectableText *firstPiece = streamed->findChildren<SelectableText *>().value(0);
        ASSERT_NE(kept, nullptr);
        ASSERT_NE(firstPiece, nullptr);
        streamed->setText(c.grown);
        settle();
        const QList<QWidget *> after = streamed->findChildren<QWidget *>();
        EXPECT_TRUE(after.contains(kept)) << "the growing " << c.kept << " is kept";
        EXPECT_TRUE(after.contains(firstPiece)) << "the first text piece is kept";
        EXPECT_TRUE(endsAsAFreshBuild(streamed, c.grown));
        delete streamed;
    }
}

// A growing paragraph is changed from its first changed character on, in
// one edit that lays it out once, and ends as a fresh build of its text.
TEST_F(ChatMarkdownViewTest, AGrowingParagraphChangesFromItsFirstChangedCharacterInOneEdit)
{
    const struct {
        const char *name;
        QString start;
        QString grown;
        int from; // the first character the edit changes
    } cases[] = {
        {"the last run grows", u"Plain **bold** tail"_s, u"Plain **bold** tail that grows"_s, 15},
        {"a run after a formula", u"Area \\(x^2\\) is"_s, u"Area \\(x^2\\) is *large*"_s, 9},
        {"a mark closes", u"Start *half"_s, u"Start *half done* end"_s, 6},
        {"a link after code", u"Run `make` then"_s, u"Run `make` then [docs](https://example.org)"_s, 13},
    };
    m_root->resize(480, 600);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ChatMarkdown *streamed = show(c.start);
        settle();
        SelectableText *piece = streamed->findChildren<SelectableText *>().value(0);
        ASSERT_NE(piece, nullptr);
        // A formula's layout arriving later changes its character too.
        ASSERT_TRUE(!c.start.contains(u"\\("_s)
                    || waitUntil(
                        [] {
                            return MathFormulaRenderer::instance().formula(u"x^2"_s).status
                                != MathFormulaRenderer::Status::pending;
                        },
                        10s));
        settle();
        QList<int> changedFrom;
        QObject::connect(piece->document(), &QTextDocument::contentsChange, piece,
                         [&changedFrom](int position, int, int) { changedFrom.append(position); });
        streamed->setText(c.grown);
        EXPECT_EQ(changedFrom, QList<int> {c.from});
        settle();
        EXPECT_TRUE(endsAsAFreshBuild(streamed, c.grown, true));
        delete streamed;
    }
}

// Whether a parted paragraph reads, selects, copies and paints as the same
// paragraph held whole, each in a selection area of the same size.
void expectSameParagraph(SelectionArea *partedArea, SelectableText *parted, SelectionArea *wholeArea,
                         SelectableText *whole)
{
    ASSERT_EQ(whole->document()->blockCount(), 1);
    ASSERT_EQ(parted->size(), whole->size());
    ASSERT_EQ(parted->length(), whole->length());
    EXPECT_EQ(parted->plainText(), whole->plainText());
    EXPECT_EQ(parted->copyText(), whole->copyText());
    QAccessibleTextInterface *partedReader = QAccessible::queryAccessibleInterface(parted)->textInterface();
    QAccessibleTextInterface *wholeReader = QAccessible::queryAccessibleInterface(whole)->textInterface();
    EXPECT_EQ(partedReader->characterCount(), wholeReader->characterCount());
    EXPECT_EQ(partedReader->text(0, whole->length()), wholeReader->text(0, whole->length()));
    for (int offset = 0; offset <= whole->length(); ++offset) {
        SCOPED_TRACE(offset);
        const QRectF rect = whole->rectAt(offset);
        ASSERT_EQ(parted->rectAt(offset), rect);
        ASSERT_EQ(parted->offsetAt(rect.center()), whole->offsetAt(rect.center()));
        ASSERT_EQ(parted->wordAt(offset), whole->wordAt(offset));
        ASSERT_EQ(parted->lineEdge(offset, false), whole->lineEdge(offset, false));
        ASSERT_EQ(parted->lineEdge(offset, true), whole->lineEdge(offset, true));
        ASSERT_EQ(parted->offsetOnAdjacentLine(offset, true), whole->offsetOnAdjacentLine(offset, true));
        ASSERT_EQ(parted->offsetOnAdjacentLine(offset, false), whole->offsetOnAdjacentLine(offset, false));
    }
    const int length = whole->length();
    for (const auto &[from, to] :
         {std::pair(0, 0), std::pair(5, 40), std::pair(0, length), std::pair(37, length - 50)}) {
        SCOPED_TRACE(to);
        partedArea->pressed(parted, from, false);
        partedArea->pressed(parted, to, true);
        wholeArea->pressed(whole, from, false);
        wholeArea->pressed(whole, to, true);
        EXPECT_EQ(partedArea->selectedText(), wholeArea->selectedText());
        EXPECT_EQ(parted->grab().toImage(), whole->grab().toImage());
    }
}

// A long paragraph that grows at its end lays out its last lines alone,
// held in parts of settled lines, and reads, selects, copies and paints as
// the paragraph built at once; at a new width it wraps as one again.
TEST_F(ChatMarkdownViewTest, ALongGrowingParagraphLaysOutItsEndAloneAndReadsAsOneParagraph)
{
    QString reply;
    while (reply.size() < 3000)
        reply += u"这一部分讨论**预算**与进度, and the words go on in *one* long paragraph. "_s;
    m_root->resize(480, 2400);
    auto *area = add(new SelectionArea);
    auto *streamed = new ChatMarkdown;
    area->setContent(streamed);
    settle();
    // The most characters one change laid out again: from the start of the block it began in.
    int laidOut = 0;
    SelectableText *piece = nullptr;
    for (qsizetype cut = 16; cut < reply.size() + 16; cut += 16) {
        streamed->setText(reply.left(cut));
        if (!piece && (piece = streamed->findChildren<SelectableText *>().value(0))) {
            const QTextDocument *document = piece->document();
            QObject::connect(document, &QTextDocument::contentsChange, piece, [&laidOut, document](int from, int, int) {
                laidOut = std::max(laidOut, document->characterCount() - document->findBlock(from).position());
            });
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    ASSERT_NE(piece, nullptr);
    settle();
    EXPECT_GT(piece->document()->blockCount(), 4) << "the settled lines are parted";
    EXPECT_LT(laidOut, 800) << "a change lays out the paragraph's last lines, not all " << reply.size();
    // Each change repainted what it laid out again: the window shows the paragraph as drawn whole now.
    const QRect onScreen(piece->mapTo(m_root.get(), QPoint(0, 0)), piece->size());
    const QImage shown
        = m_root->screen()
              ->grabWindow(m_root->winId(), onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
              .toImage();
    ASSERT_FALSE(shown.isNull());
    QImage drawn(piece->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    m_root->render(&drawn, QPoint(), QRegion(onScreen));
    EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), drawn.convertToFormat(QImage::Format_RGB32));

    auto *wholeArea = new SelectionArea(m_root.get());
    auto *fresh = new ChatMarkdown(reply, false);
    wholeArea->setContent(fresh);
    wholeArea->setGeometry(area->geometry());
    wholeArea->show();
    settle();
    SelectableText *whole = fresh->findChildren<SelectableText *>().value(0);
    ASSERT_NE(whole, nullptr);
    expectSameParagraph(area, piece, wholeArea, whole);

    m_root->resize(300, 2400);
    wholeArea->setGeometry(area->geometry());
    settle();
    EXPECT_EQ(piece->document()->blockCount(), 1) << "a new width joins the parts";
    expectSameParagraph(area, piece, wholeArea, whole);
}

// A change within the first word of a part may let that word onto the line
// before: the parted paragraph ends as the one built at once, and so it
// does cut back and grown again.
TEST_F(ChatMarkdownViewTest, AChangeAtTheStartOfAPartWrapsAsTheParagraphBuiltAtOnce)
{
    QString text;
    while (text.size() < 1500)
        text += u"lorem ipsum dolor sit amet consectetur "_s;
    m_root->resize(480, 2400);
    ChatMarkdown *streamed = show(QString());
    for (qsizetype cut = 16; cut < text.size() + 16; cut += 16) {
        streamed->setText(text.left(cut));
        settle();
    }
    SelectableText *piece = streamed->findChildren<SelectableText *>().value(0);
    ASSERT_NE(piece, nullptr);
    ASSERT_GT(piece->document()->blockCount(), 2);
    // The second part's first word shortened to a letter, which fits at the end of the line before.
    const int at = piece->document()->begin().next().position() - 1;
    const QString changed = text.left(at) + u"a"_s + text.mid(text.indexOf(u' ', at));
    for (const QString &next : {changed, changed.left(changed.size() / 2), changed}) {
        streamed->setText(next);
        settle();
        EXPECT_TRUE(endsAsAFreshBuild(streamed, next, true)) << next.size();
    }
}

// The code and table frames come from cached corners: they look as the
// rounded outline drawn whole does, at any size, radius and pixel ratio.
TEST_F(ChatMarkdownViewTest, AFrameFromCachedCornersLooksAsTheOutlineDrawnWhole)
{
    const struct {
        QSize size;
        qreal radius;
        qreal ratio;
    } cases[] = {{{240, 90}, 6, 1}, {{240, 90}, 8.5, 1}, {{120, 40}, 6, 2}, {{10, 30}, 6, 1}};
    const QColor fill(0xf4, 0xf5, 0xf7);
    const QColor border(0xd0, 0xd3, 0xd9);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " r" << c.radius << " @"
                                        << c.ratio);
        const auto render = [&](bool whole) {
            QImage image(c.size * c.ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.ratio);
            image.fill(Qt::white);
            QPainter painter(&image);
            if (whole) {
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(QPen(border, 1));
                painter.setBrush(fill);
                painter.drawRoundedRect(QRectF(QPoint(), c.size).adjusted(0.5, 0.5, -0.5, -0.5), c.radius, c.radius);
            } else {
                nolkPaintRoundedBox(painter, QRect(QPoint(), c.size), fill, border, c.radius);
            }
            return image;
        };
        const QImage whole = render(true);
        const QImage pieces = render(false);
        int worst = 0;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                const QRgb a = whole.pixel(x, y);
                const QRgb b = pieces.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        }
        EXPECT_LE(worst, 2);
    }
}

TEST_F(ChatMarkdownViewTest, ViewsAreBuiltOnceInTheirWindowsThemeAndAgainOnlyWhenItChanges)
{
    const QString reply = u"Intro paragraph.\n\n| k | v |\n|---|---|\n| a | 1 |\n\n```cpp\nint x = 0;\n```"_s;
    const auto views = [](const ChatMarkdown *markdown) { return markdown->blockViews(); };

    // Made inside the window, then placed through a box that is not yet in it, as a reply bubble does.
    auto *inside = new ChatMarkdown(reply, false, m_root.get());
    const QList<QWidget *> built = views(inside);
    ASSERT_EQ(built.size(), 3);
    auto *box = new QWidget;
    (new QVBoxLayout(box))->addWidget(inside);
    add(box);
    EXPECT_EQ(views(inside), built) << "placing and showing it builds nothing again";

    // Made outside any window: built in the window's theme once it is placed there.
    auto *outside = new ChatMarkdown(reply, false);
    const QList<QWidget *> detached = views(outside);
    add(outside);
    EXPECT_NE(views(outside).first(), detached.first());
    const QList<QWidget *> placed = views(outside);
    settle();
    EXPECT_EQ(views(outside), placed);

    // A new theme on the window builds both again.
    NolkThemeScope::install(m_root.get(), NolkTheme::cached(Brightness::Dark, NolkThemeStyle::classic));
    settle();
    EXPECT_NE(views(inside).first(), built.first());
    EXPECT_NE(views(outside).first(), placed.first());
}

// The pieces of a long paragraph that are widgets now, top to bottom.
QList<SelectableText *> madePieces(const QWidget *paragraph)
{
    QList<SelectableText *> pieces;
    for (SelectableText *piece : paragraph->findChildren<SelectableText *>(Qt::FindDirectChildrenOnly)) {
        if (!piece->isHidden())
            pieces.append(piece);
    }
    std::sort(pieces.begin(), pieces.end(), [](const QWidget *a, const QWidget *b) { return a->y() < b->y(); });
    return pieces;
}

// A long paragraph in a scroll view of the window's size, as a conversation shows it.
struct ScrolledParagraph {
    QScrollArea *scroll = nullptr;
    SelectionArea *area = nullptr;
    ChatMarkdown *markdown = nullptr;
    QWidget *paragraph = nullptr;

    // Scrolled so that the paragraph's `y` is at the view's top, drawn there.
    void scrollTo(int y, const std::function<void()> &settle) const
    {
        for (int i = 0; i < 3; ++i) {
            scroll->verticalScrollBar()->setValue(paragraph->mapTo(area, QPoint(0, y)).y());
            scroll->viewport()->repaint();
            settle();
        }
    }
};

// A paragraph far longer than the window lays out as pieces of bounded
// length and formats. Only those near the view are widgets, those out of
// sight not laid out; scrolled, the pieces come and go with the view, and
// the page's selection selects and copies the paragraph as the one text it
// is, whole and in order, across pieces that have no widget.
TEST_F(ChatMarkdownViewTest, ALongParagraphMakesWidgetsForThePiecesNearTheViewAndCopiesAsOneText)
{
    QString reply;
    for (int i = 0; reply.size() < 60000; ++i)
        reply += u"word "_s + QString::number(i) + u" `code` *em* \u4E2D\u6587\u3002 "_s;
    QString expected = reply.trimmed();
    expected.remove(u'`');
    expected.remove(u'*');
    ScrolledParagraph shown;
    shown.scroll = add(new QScrollArea);
    shown.scroll->setWidgetResizable(true);
    shown.area = new SelectionArea;
    shown.markdown = new ChatMarkdown(reply, false);
    shown.area->setContent(shown.markdown);
    shown.scroll->setWidget(shown.area);
    m_root->resize(480, 600);
    settle();
    ASSERT_EQ(shown.markdown->blockViews().size(), 1);
    shown.paragraph = shown.markdown->blockViews().first();
    EXPECT_NE(qobject_cast<SelectionContainer *>(shown.paragraph), nullptr) << "its pieces count as one text";
    EXPECT_EQ(chatMarkdownLongTextCopy(shown.paragraph), expected)
        << "the pieces hold its text in order, nothing added";
    EXPECT_EQ(chatMarkdownLongTextCopy(shown.markdown), std::nullopt);
    EXPECT_GT(shown.paragraph->height(), 4 * shown.scroll->viewport()->height());

    const auto check = [&](const char *where) {
        SCOPED_TRACE(where);
        const QList<SelectableText *> pieces = madePieces(shown.paragraph);
        ASSERT_GE(pieces.size(), 2);
        EXPECT_LE(pieces.size(), 8) << "a screenful of widgets, not the paragraph's";
        QString joined;
        for (SelectableText *piece : pieces) {
            int formats = 0;
            for (QTextBlock block = piece->document()->begin(); block.isValid(); block = block.next()) {
                for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
                    ++formats;
            }
            EXPECT_LE(piece->length(), 2048);
            EXPECT_LE(formats, 1024);
            EXPECT_TRUE(expected.contains(piece->copyText()));
        }
        EXPECT_TRUE(expected.startsWith(pieces.first()->copyText())) << "the first piece stays made";
        EXPECT_TRUE(expected.endsWith(pieces.last()->copyText())) << "so does the last";
        for (qsizetype i = 1; i < pieces.size(); ++i)
            EXPECT_GE(pieces[i]->y(), pieces[i - 1]->geometry().bottom()) << "one under the other";
    };
    check("at the top");
    EXPECT_FALSE(madePieces(shown.paragraph).first()->document()->pageSize().isNull())
        << "drawn, the first piece is laid out";

    // Scrolled to its end, the paragraph shows its end: the last piece, laid
    // out and drawn, in view, with the pieces above it.
    // Pieces laid out as they come into view take their real heights: the
    // end is where the scroll bar's end is once they have.
    shown.scrollTo(1 << 24, [&] { settle(); });
    check("at the end");
    SelectableText *last = madePieces(shown.paragraph).last();
    EXPECT_FALSE(last->isAsleep());
    EXPECT_EQ(last->mapTo(shown.paragraph, QPoint(0, last->height())).y(), shown.paragraph->height());
    EXPECT_EQ(last->visibleRegion().boundingRect().bottom(), last->height() - 1) << "its last line is in view";

    // Through the middle and back to the top, the widgets stay a screenful.
    const int height = shown.paragraph->height();
    shown.scrollTo(height / 2, [&] { settle(); });
    check("in the middle");
    shown.scrollTo(0, [&] { settle(); });
    check("back at the top");

    // Select all, and from the first piece's tenth character into the last
    // piece, far apart, with no widget between them: the text between, whole.
    shown.area->selectAll();
    EXPECT_EQ(shown.area->selectedText(), expected);
    SelectableText *first = madePieces(shown.paragraph).first();
    last = madePieces(shown.paragraph).last();
    shown.area->pressed(first, 10, false);
    shown.area->pressed(last, 5, true);
    EXPECT_EQ(shown.area->selectedText(), expected.mid(10, expected.size() - 10 - last->copyText().size() + 5));
    // Scrolled into the selection, the pieces made there show it.
    shown.scrollTo(height / 2, [&] { settle(); });
    const QList<SelectableText *> middle = madePieces(shown.paragraph);
    for (qsizetype i = 1; i + 1 < middle.size(); ++i) {
        EXPECT_EQ(middle[i]->selectionStart(), 0);
        EXPECT_EQ(middle[i]->selectionEnd(), middle[i]->length());
    }
    EXPECT_EQ(shown.area->selectedText(), expected.mid(10, expected.size() - 10 - last->copyText().size() + 5))
        << "the selection's ends stay made, and so does the text between";
}

// Scrolled past, the pieces of a long paragraph give their documents and
// their widgets up and keep their heights; made or not, they select and copy
// as the one text the paragraph is, across their boundaries, and a piece
// drawn again shows what it showed.
TEST_F(ChatMarkdownViewTest, PiecesOutOfSightSleepAndStillSelectAndCopyAsOneText)
{
    struct Case {
        const char *name;
        QString unit; // repeated into the paragraph
        QString copied; // what one unit copies as
    };
    const QList<Case> cases {
        {"code spans", u"`a` b "_s, u"a b "_s},
        {"emphasis", u"*a*a"_s, u"aa"_s},
        {"with a formula", u"x $y^2$ `z` "_s, u"x $y^2$ z "_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString reply = c.unit.repeated(100000 / int(c.unit.size()));
        const QString expected = c.copied.repeated(100000 / int(c.unit.size())).trimmed();
        // So long that md4c reads it in pieces too: the pieces show and copy as the text they make.
        ASSERT_GT(reply.size(), kChatMarkdownLongParagraph);
        ScrolledParagraph shown;
        shown.scroll = new QScrollArea;
        shown.scroll->setWidgetResizable(true);
        shown.area = new SelectionArea;
        shown.markdown = new ChatMarkdown(reply, false);
        shown.area->setContent(shown.markdown);
        shown.scroll->setWidget(shown.area);
        add(shown.scroll);
        m_root->resize(480, 600);
        for (int i = 0; i < 4; ++i)
            settle();
        shown.paragraph = shown.markdown->blockViews().value(0);
        ASSERT_NE(shown.paragraph, nullptr);
        QList<SelectableText *> pieces = madePieces(shown.paragraph);
        ASSERT_GE(pieces.size(), 2);
        EXPECT_TRUE(pieces.last()->isAsleep()) << "never drawn, a piece holds no document";
        EXPECT_FALSE(pieces.first()->isAsleep()) << "drawn, it does";
        QPointer<SelectableText> firstPiece = pieces.first();
        // The piece under the first, when it is near enough the view to be made.
        QPointer<SelectableText> secondPiece = pieces.size() > 2 ? pieces[1] : nullptr;
        const int firstHeight = firstPiece->height();
        const int secondHeight = secondPiece ? secondPiece->height() : 0;

        // To the end: the pieces scrolled past fall asleep or go. Drawn where it is scrolled
        // to, the pieces come to their real heights and the last one moves.
        shown.scrollTo(1 << 24, [&] { settle(); });
        pieces = madePieces(shown.paragraph);
        EXPECT_TRUE(firstPiece->isAsleep());
        EXPECT_TRUE(secondPiece.isNull()) << "far from the view, a piece is no widget";
        EXPECT_FALSE(pieces.last()->isAsleep());
        EXPECT_TRUE(std::all_of(pieces.begin(), pieces.end() - 1, [](const SelectableText *p) {
            return p->isAsleep() || !p->visibleRegion().isEmpty();
        })) << "only the pieces in sight hold documents";
        EXPECT_EQ(firstPiece->height(), firstHeight) << "asleep, a piece keeps its height";

        shown.area->selectAll();
        EXPECT_EQ(shown.area->selectedText(), expected);
        // From the first piece into the last, with no widget between: the text between, with no break added.
        SelectableText *last = pieces.last();
        const QString lastText = last->copyText();
        shown.area->pressed(firstPiece, 10, false);
        shown.area->pressed(last, 5, true);
        const QString selected = firstPiece->selectedText()
            + expected.mid(firstPiece->copyText().size(),
                           expected.size() - firstPiece->copyText().size() - lastText.size())
            + last->selectedText();
        EXPECT_EQ(shown.area->selectedText(), selected);
        EXPECT_TRUE(expected.startsWith(firstPiece->copyText()));

        // Back to the top: the first piece, drawn again, reads and measures as
        // before; the second is made again at the height it was laid out at.
        shown.scrollTo(0, [&] { settle(); });
        pieces = madePieces(shown.paragraph);
        EXPECT_EQ(pieces.first(), firstPiece.data());
        EXPECT_FALSE(firstPiece->isAsleep());
        EXPECT_EQ(firstPiece->height(), firstHeight);
        ASSERT_GE(pieces.size(), 2);
        if (secondHeight > 0) {
            EXPECT_EQ(pieces[1]->height(), secondHeight);
        }
        for (QTextBlock block = firstPiece->document()->begin(); block.isValid(); block = block.next())
            EXPECT_TRUE(block.layout()->cacheEnabled())
                << "in sight, a piece keeps its shaped glyphs for the next paint";
        EXPECT_EQ(shown.area->selectedText(), selected) << "the selection stays through sleep";
        EXPECT_EQ(chatMarkdownLongTextCopy(shown.paragraph), expected);
        delete shown.scroll;
    }
}

// A long paragraph streamed in ends as the one built at once, keeping the
// pieces it has settled.
TEST_F(ChatMarkdownViewTest, ALongParagraphStreamedInEndsAsAFreshBuild)
{
    QString reply;
    for (int i = 0; reply.size() < 30000; ++i)
        reply += u"part "_s + QString::number(i) + u" with **bold** and `code`; "_s;
    m_root->resize(480, 600);
    ChatMarkdown *streamed = show(QString());
    QPointer<SelectableText> first;
    for (qsizetype cut = 1000; cut < reply.size() + 1000; cut += 1000) {
        const QString text = reply.left(cut);
        streamed->setText(text);
        settle();
        const QList<SelectableText *> pieces = streamed->findChildren<SelectableText *>();
        if (!first && pieces.size() > 1)
            first = pieces.first();
        if (first) {
            EXPECT_EQ(pieces.first(), first.data()) << "a settled piece stays as it is, at " << cut;
        }
        if (cut % 5000 == 0 || cut >= reply.size()) {
            ASSERT_TRUE(endsAsAFreshBuild(streamed, text)) << "cut " << cut;
        }
    }
    EXPECT_NE(first, nullptr) << "the paragraph grew into pieces";
}

// A table of more rows than a reply shows at first shows its first ones and,
// under it, a control the keyboard reaches that shows the rest.
TEST_F(ChatMarkdownViewTest, UnderRightToLeftATableRunsFromTheRightAndItsThumbStartsThere)
{
    m_root->setLayoutDirection(Qt::RightToLeft);
    ChatMarkdown *view = show(u"| a | b |\n|---|---|\n| 1 | 2 |\n"_s);
    ChatMarkdownTableView *table = all<ChatMarkdownTableView>(view).first();
    ChatMarkdownTableChrome *chrome = table->chrome();
    ASSERT_FALSE(table->overflows());
    // The first column stands at the right, the table at the column's right edge.
    const QRect first = chrome->cellAt(0, 0)->geometry();
    const QRect second = chrome->cellAt(0, 1)->geometry();
    EXPECT_GT(first.left(), second.right());
    EXPECT_EQ(chrome->geometry().right(), table->width() - 1);
    EXPECT_EQ(chrome->cellAt(1, 0)->geometry().left(), first.left()) << "the rows share their columns";
    // Back to left to right, the same table reads from the left again.
    m_root->setLayoutDirection(Qt::LeftToRight);
    settle();
    EXPECT_LT(chrome->cellAt(0, 0)->geometry().right(), chrome->cellAt(0, 1)->geometry().left());
    EXPECT_EQ(chrome->x(), 0);

    // A wide table: at its start the thumb is at the right, and a drag to the left scrolls on.
    m_root->setLayoutDirection(Qt::RightToLeft);
    m_root->resize(320, 360);
    ChatMarkdown *wide = show(u"| head | second |\n|---|---|\n| "_s + u"long cell text "_s.repeated(20) + u"| x |\n"_s);
    ChatMarkdownTableView *scrolled = all<ChatMarkdownTableView>(wide).first();
    settle();
    ASSERT_TRUE(scrolled->overflows());
    ChatMarkdownTableScrollbar *bar = scrolled->scrollbar();
    QScrollBar *controller = scrolled->scrollArea()->horizontalScrollBar();
    controller->setValue(0);
    const QRectF thumb = bar->thumbRect();
    EXPECT_NEAR(thumb.right(), bar->width(), 1.0);
    const qreal travel = bar->width() - thumb.width();
    const QPoint start(int(thumb.center().x()), bar->height() / 2);
    dragAcross(bar, start, bar, start - QPoint(int(std::ceil(travel)), 0));
    EXPECT_EQ(controller->value(), controller->maximum());
    EXPECT_NEAR(bar->thumbRect().left(), 0, 1.0);
}

// A table of `rows` numbers and their squares.
QString squaresTable(int rows)
{
    QString reply = u"| n | square |\n|---|---|\n"_s;
    for (int i = 1; i <= rows; ++i)
        reply += u"| "_s + QString::number(i) + u" | "_s + QString::number(i * i) + u" |\n"_s;
    return reply;
}

TEST_F(ChatMarkdownViewTest, AnOverLongTableShowsItsFirstRowsAndAControlShowsTheRest)
{
    const QString reply = squaresTable(450);
    m_root->resize(480, 600);
    auto *area = add(new SelectionArea);
    auto *markdown = new ChatMarkdown(reply, false);
    area->setContent(markdown);
    settle();
    auto *table = qobject_cast<ChatMarkdownTableView *>(markdown->blockViews().value(0));
    ASSERT_NE(table, nullptr);
    ChatMarkdownTableChrome *chrome = table->chrome();
    EXPECT_EQ(chrome->rowCount(), ChatMarkdownTableChrome::kFirstRows);
    EXPECT_EQ(chrome->tableRowCount(), 451);
    EXPECT_EQ(chrome->cellAt(ChatMarkdownTableChrome::kFirstRows - 1, 0)->plainText(),
              QString::number(ChatMarkdownTableChrome::kFirstRows - 1));
    NolkButton *showAll = table->showAllButton();
    ASSERT_NE(showAll, nullptr);
    EXPECT_TRUE(showAll->isVisible());
    EXPECT_EQ(showAll->accessibleName(), S::of(markdown).chatMarkdownTableShowAll(450));
    EXPECT_GT(showAll->y(), chrome->height()) << "under the table";
    EXPECT_GE(table->height(), showAll->geometry().bottom() + 1) << "inside the table's view";
    EXPECT_TRUE(showAll->focusPolicy() & Qt::TabFocus);

    showAll->setFocus(Qt::TabFocusReason);
    QTest::keyClick(showAll, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return chrome->rowCount() == 451; }, 10s));
    settle();
    EXPECT_EQ(table->showAllButton(), nullptr);
    EXPECT_EQ(chrome->cellAt(450, 1), nullptr) << "a later row is drawn by the table";
    EXPECT_GE(table->height(), chrome->height());
    area->selectAll();
    EXPECT_TRUE(area->selectedText().endsWith(u"450202500"_s)) << "the rows shown copy with the table";
}

// A table shown whole draws the rows past its first ones that are in view
// itself, makes a row's cells when the pointer comes onto it, and forgets
// the rows scrolled far away.
// The pointer moved onto a widget at once: a move through the window system
// comes when the platform delivers it, which a loaded machine delays.
void movePointer(QWidget *widget, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

TEST_F(ChatMarkdownViewTest, AWholeTableDrawsItsLaterRowsInViewAndMakesTheCellsThePointerIsOn)
{
    m_root->resize(480, 600);
    const ScrolledWholeTable shown = showWholeTable(squaresTable(450));
    ASSERT_NE(shown.chrome, nullptr);
    QScrollArea *scroll = shown.scroll;
    SelectionArea *area = shown.area;
    ChatMarkdownTableChrome *chrome = shown.chrome;
    EXPECT_EQ(chrome->paintedRowCount(), 0) << "nothing past the first rows is in view";
    EXPECT_GT(chrome->rowSpan(450).first, chrome->rowSpan(449).second) << "every row is laid out";

    QScrollBar *bar = scroll->verticalScrollBar();
    // At the end, with the last row in view (the range may still grow as the area takes its height).
    ASSERT_TRUE(waitUntil([&] {
        bar->setValue(bar->maximum());
        settle();
        const int lastRowBottom = chrome->mapTo(scroll->viewport(), QPoint(0, chrome->rowSpan(450).second)).y();
        return bar->value() == bar->maximum() && lastRowBottom <= scroll->viewport()->height();
    }));
    const int drawn = chrome->paintedRowCount();
    EXPECT_GT(drawn, 0);
    EXPECT_LT(drawn, 100) << "only the rows near the view";
    EXPECT_EQ(chrome->madeLaterRowCount(), 0);
    EXPECT_EQ(chrome->cellAt(450, 1), nullptr) << "a drawn row has no cells";

    const auto [top, bottom] = chrome->rowSpan(450);
    const QRect row(0, top, chrome->width(), bottom - top);
    const QImage asDrawn = chrome->grab(row).toImage();
    movePointer(chrome, QPoint(chrome->width() - 4, (top + bottom) / 2));
    settle();
    EXPECT_TRUE(chrome->grab(row).toImage() == asDrawn) << "a row looks the same drawn and made";
    SelectableText *last = chrome->cellAt(450, 1);
    ASSERT_NE(last, nullptr) << "the row under the pointer has its cells";
    EXPECT_TRUE(last->isVisible());
    EXPECT_EQ(last->plainText(), u"202500"_s);
    EXPECT_EQ(last->size(), last->sizeHint()) << "a later row is measured as its cells are";
    EXPECT_GE(last->geometry().top(), top);
    EXPECT_LE(last->geometry().bottom(), bottom);
    EXPECT_EQ(chrome->madeLaterRowCount(), 1);
    area->selectAll();
    EXPECT_TRUE(area->selectedText().endsWith(u"450202500"_s)) << "a made row copies with the table";
    area->clearSelection();
    // A selection dragged from a made row onto drawn ones makes the row it
    // ends on and copies the rows it crosses whole.
    dragAcross(last, pointAtOffset(last, 0), chrome,
               QPoint(4, (chrome->rowSpan(440).first + chrome->rowSpan(440).second) / 2));
    ASSERT_NE(chrome->cellAt(440, 0), nullptr);
    EXPECT_EQ(chrome->cellAt(445, 0), nullptr);
    EXPECT_TRUE(area->selectedText().contains(u"444197136445198025"_s)) << area->selectedText().toStdString();
    EXPECT_TRUE(area->selectedText().endsWith(u"449201601450"_s)) << area->selectedText().toStdString();
    area->clearSelection();

    bar->setValue(chrome->mapTo(area, QPoint(0, chrome->rowSpan(250).first)).y());
    settle();
    EXPECT_EQ(chrome->cellAt(450, 1), nullptr) << "a made row scrolled away is given back";
    EXPECT_GT(chrome->paintedRowCount(), 0);
    EXPECT_LT(chrome->paintedRowCount(), 100) << "the rows drawn far away are forgotten";
    const auto [middleTop, middleBottom] = chrome->rowSpan(250);
    movePointer(chrome, QPoint(4, (middleTop + middleBottom) / 2));
    settle();
    ASSERT_NE(chrome->cellAt(250, 0), nullptr);
    EXPECT_EQ(chrome->cellAt(250, 0)->plainText(), u"250"_s) << "a cell used again shows its own row";
    bar->setValue(0);
    settle();
    EXPECT_EQ(chrome->madeLaterRowCount(), 0);
    EXPECT_EQ(chrome->paintedRowCount(), 0);
}

// Shift with the arrows extends a selection from the first rows onto the
// drawn ones as across made rows: each row reached gets its cells, shows
// its selection and copies.
TEST_F(ChatMarkdownViewTest, ShiftDownExtendsASelectionAcrossDrawnRows)
{
    m_root->resize(480, 600);
    const ScrolledWholeTable shown = showWholeTable(squaresTable(450));
    ASSERT_NE(shown.chrome, nullptr);
    SelectionArea *area = shown.area;
    ChatMarkdownTableChrome *chrome = shown.chrome;
    shown.scroll->verticalScrollBar()->setValue(chrome->mapTo(area, QPoint(0, chrome->rowSpan(95).first)).y());
    settle();
    ASSERT_GT(chrome->paintedRowCount(), 0) << "the rows after the first ones are drawn";
    ASSERT_EQ(chrome->cellAt(100, 0), nullptr);

    SelectableText *start = chrome->cellAt(99, 0);
    area->pressed(start, 0, false);
    area->released();
    area->setFocus();
    // A step a cell, in reading order: from row 99's first cell to row 102's last.
    for (int step = 0; step < 7; ++step)
        QTest::keyClick(area, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(area, Qt::Key_End, Qt::ShiftModifier);
    for (int row = 100; row <= 102; ++row) {
        for (int column = 0; column < 2; ++column) {
            SelectableText *cell = chrome->cellAt(row, column);
            ASSERT_NE(cell, nullptr) << row << "," << column;
            EXPECT_TRUE(cell->isVisible());
            EXPECT_EQ(cell->selectionStart(), 0);
            EXPECT_EQ(cell->selectionEnd(), cell->length()) << "shown selected: " << row << "," << column;
        }
    }
    EXPECT_EQ(chrome->cellAt(103, 0), nullptr) << "the row after the selection stays drawn";
    area->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"999801100100001011020110210404"_s);

    // And back up: the selection shrinks over the made rows again.
    for (int step = 0; step < 4; ++step)
        QTest::keyClick(area, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(chrome->cellAt(100, 0)->selectionEnd(), chrome->cellAt(100, 0)->length());
    EXPECT_FALSE(chrome->cellAt(101, 1)->hasSelection());
    EXPECT_TRUE(area->selectedText().startsWith(u"999801100"_s)) << area->selectedText().toStdString();
    EXPECT_FALSE(area->selectedText().contains(u"10201"_s)) << area->selectedText().toStdString();

    // To the end: the drawn rows between show selected and copy whole.
    const auto [top, bottom] = chrome->rowSpan(106);
    const QRect drawnRow(0, top, chrome->width(), bottom - top);
    area->clearSelection();
    settle();
    ASSERT_EQ(chrome->cellAt(106, 0), nullptr);
    const QImage unselected = chrome->grab(drawnRow).toImage();
    area->pressed(start, 0, false);
    area->released();
    QTest::keyClick(area, Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    settle();
    EXPECT_EQ(chrome->cellAt(106, 0), nullptr);
    EXPECT_FALSE(chrome->grab(drawnRow).toImage() == unselected) << "a drawn row in the selection shows selected";
    EXPECT_TRUE(area->selectedText().endsWith(u"450202500"_s));
    area->clearSelection();
    settle();
    EXPECT_TRUE(chrome->grab(drawnRow).toImage() == unselected);
}

// Streamed in, an over-long table stops making rows at its first ones and
// ends as the table built at once, with the control under it.
TEST_F(ChatMarkdownViewTest, AnOverLongTableStreamedInEndsAsAFreshBuild)
{
    QString reply = u"| n | name |\n|---|---|\n"_s;
    for (int i = 1; i <= 300; ++i)
        reply += u"| "_s + QString::number(i) + u" | row "_s + QString::number(i) + u" |\n"_s;
    m_root->resize(480, 600);
    ChatMarkdown *streamed = show(QString());
    for (qsizetype cut = 500; cut < reply.size() + 500; cut += 500) {
        streamed->setText(reply.left(cut));
        settle();
    }
    auto *table = qobject_cast<ChatMarkdownTableView *>(streamed->blockViews().value(0));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->chrome()->rowCount(), ChatMarkdownTableChrome::kFirstRows);
    ASSERT_NE(table->showAllButton(), nullptr);
    EXPECT_TRUE(table->showAllButton()->isVisible());
    EXPECT_TRUE(endsAsAFreshBuild(streamed, reply));
}

} // namespace
} // namespace nolk::test
