/*
 * Builds the minutes tab and related widgets from plain data and reads back what they show:
 * section headers, to-do rows, tables, aligned text, the mind map picture and the views of a
 * template note. minutesOf and tabOf prepare the tab, while the other widgets are constructed
 * directly, and children are then found by type or object name. Tests that read positions show the
 * widget and process events first, so that its layout has run. The mind map reaches its picture or
 * its failure later, so those checks wait for a phase. Several expected texts are Chinese and hold
 * only while that is the current language.
 */
#include "app/pages/meeting/detail/widgets/meeting_detail_artifact_shell.h"
#include "app/pages/meeting/minutes/meeting_minutes_tab.h"
#include "app/pages/meeting/minutes/meeting_template_note_content.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/business/markdown/chat_markdown.h"
#include "app/widgets/business/meeting_mind_map_image.h"
#include "app/widgets/business/meeting_minutes_markdown.h"
#include "app/widgets/business/meeting_minutes_table.h"
#include "app/widgets/business/meeting_todo_row.h"
#include "runtime/ui/selection_area.h"
#include "tests/support/coro_wait.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The first three arguments are all strings, so a swapped pair still compiles: the order is
// overview, topics, mind map.
MeetingMinutes minutesOf(QString overview, QString topics, QString mindMap, QList<MeetingTopic> core,
                         QList<MeetingTodoItem> todos)
{
    MeetingMinutes minutes;
    minutes.overview = std::move(overview);
    minutes.topicsMarkdown = std::move(topics);
    minutes.mindMap = std::move(mindMap);
    minutes.coreTopics = std::move(core);
    minutes.todos = std::move(todos);
    return minutes;
}

// Gives a shown tab of fixed size whose layout has run, so that a test can read widths at once.
// Ids in `inFlight` mark the to-dos that have a change under way.
std::unique_ptr<MeetingMinutesTab> tabOf(const MeetingMinutes &minutes, bool canEdit = false,
                                         QSet<QString> inFlight = {})
{
    MeetingMinutesTab::Params params;
    params.minutes = minutes;
    // The tab takes the to-dos beside the minutes, so they are passed a second time.
    params.todos = minutes.todos;
    params.todosInFlight = std::move(inFlight);
    params.canEdit = canEdit;
    // A plain named widget serves as the prompt, so a test can tell whether the tab has placed it.
    params.feedbackPrompt = new QWidget;
    params.feedbackPrompt->setObjectName(u"feedback"_s);
    // The callback does nothing, since the tests only look for the edit buttons and do not press
    // them.
    if (canEdit)
        params.onEditSection = [](MeetingMinutesSectionId) {};
    auto tab = std::make_unique<MeetingMinutesTab>(std::move(params));
    tab->resize(720, 900);
    tab->show();
    QApplication::processEvents();
    return tab;
}

// Numbers go to the sections that show, in order, and close up when one is left out: the mind map
// is 05 with the key topics and 04 without them.
TEST(MeetingMinutesTabViewTest, SectionOrdinalsFollowTheKeyTopics)
{
    const QList<MeetingTopic> core {{u"预算"_s, u"第三季度"_s}, {u"招聘"_s, u"两名"_s}};
    const QList<MeetingTodoItem> todos {{u"t-1"_s, u"写周报"_s}};
    {
        // The topics text is empty here, which is what lets the key topics show.
        const auto tab = tabOf(minutesOf(u"概况"_s, QString(), u"# 导图"_s, core, todos));
        EXPECT_EQ(
            tab->sectionHeaders(),
            (QStringList {u"01 会议概况"_s, u"02 主要议题"_s, u"03 核心议题"_s, u"04 待办事项"_s, u"05 思维导图"_s}));
        EXPECT_TRUE(tab->findChild<MeetingMinutesCoreTopicCards *>());
        EXPECT_TRUE(tab->findChild<QWidget *>(u"meeting-open-mind-map"_s));
    }
    {
        // Any character in the topics hides the key topics, even spaces, and shows the placeholder.
        const auto tab = tabOf(minutesOf(u"概况"_s, u" "_s, u"# 导图"_s, core, todos));
        EXPECT_EQ(tab->sectionHeaders(),
                  (QStringList {u"01 会议概况"_s, u"02 主要议题"_s, u"03 待办事项"_s, u"04 思维导图"_s}));
        EXPECT_TRUE(tab->findChild<QWidget *>(u"meeting-minutes-topics-empty"_s));
        EXPECT_FALSE(tab->findChild<MeetingMinutesCoreTopicCards *>());
    }
}

TEST(MeetingMinutesTabViewTest, NothingShowsOnlyTheEmptyStateUnlessEditingIsAllowed)
{
    const MeetingMinutes nothing;
    const auto readOnly = tabOf(nothing);
    EXPECT_TRUE(readOnly->showsEmptyState());
    EXPECT_TRUE(readOnly->findChild<QWidget *>(u"meeting-minutes-empty"_s));
    EXPECT_FALSE(readOnly->findChild<QWidget *>(u"feedback"_s)) << "not even the prompt";

    const auto editable = tabOf(nothing, true);
    EXPECT_FALSE(editable->showsEmptyState());
    // The three are the overview, the topics and the tasks, which stay so that they can be filled
    // in. The key topics and the mind map do not appear without content.
    EXPECT_EQ(editable->sectionHeaders().size(), 3);
    EXPECT_TRUE(editable->findChild<QWidget *>(u"meeting-minutes-overview-empty"_s));
    EXPECT_TRUE(editable->findChild<QWidget *>(u"meeting-minutes-todos-empty"_s));
    EXPECT_TRUE(editable->findChild<QWidget *>(u"feedback"_s));
    for (const char *key :
         {"meeting-minutes-edit-overview", "meeting-minutes-edit-topics", "meeting-minutes-edit-tasks"})
        EXPECT_TRUE(editable->findChild<QWidget *>(QString::fromLatin1(key))) << key;
    EXPECT_FALSE(readOnly->findChild<QWidget *>(u"meeting-minutes-edit-overview"_s));
}

TEST(MeetingMinutesTabViewTest, APendingTaskHasADisabledBoxAndTheMetaLineOnlyWithContent)
{
    const QList<MeetingTodoItem> todos {
        {u"t-1"_s, u"写周报"_s, u"一位名字非常非常非常非常非常非常长的负责人"_s, u"2025-03-07"_s, true},
        {u"t-2"_s, u"无人认领"_s},
    };
    // Only "t-1" is in flight. Its box is locked but keeps its tick, while the box of "t-2" stays
    // usable.
    const auto tab = tabOf(minutesOf(u"概况"_s, QString(), QString(), {}, todos), false, {u"t-1"_s});
    const QList<MeetingTodoRow *> rows = tab->findChildren<MeetingTodoRow *>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_FALSE(rows.at(0)->checkbox()->usable());
    EXPECT_TRUE(rows.at(0)->checkbox()->isChecked());
    EXPECT_EQ(rows.at(0)->checkbox()->objectName(), u"meeting-todo-check-t-1"_s);
    ASSERT_TRUE(rows.at(0)->assigneeText());
    // The long name must be held to 88 pixels.
    EXPECT_LE(rows.at(0)->assigneeText()->width(), 88);
    ASSERT_TRUE(rows.at(0)->dueText());
    // The divider stands between rows, so the first of the two has one and the last has none.
    EXPECT_TRUE(rows.at(0)->showsDivider());
    EXPECT_TRUE(rows.at(1)->checkbox()->usable());
    // "t-2" has neither an assignee nor a date, so those texts are not created at all.
    EXPECT_FALSE(rows.at(1)->assigneeText());
    EXPECT_FALSE(rows.at(1)->dueText());
    EXPECT_FALSE(rows.at(1)->showsDivider());
}

TEST(MeetingMinutesTableViewTest, WeightsSpansAndHeaderCells)
{
    // Three columns have weights of their own, with the middle one widest; two and four columns
    // share the width equally.
    EXPECT_EQ(MeetingMinutesTable::columnWeights(3), (QList<int> {9, 20, 8}));
    EXPECT_EQ(MeetingMinutesTable::columnWeights(2), (QList<int> {1, 1}));
    EXPECT_EQ(MeetingMinutesTable::columnWeights(4), (QList<int> {1, 1, 1, 1}));

    // The second row is one cell long on purpose. With both flags set, the first row and the first
    // column are header cells, so (0, 2) and (1, 0) are and (1, 1) is not.
    MeetingMinutesTable table(MeetingMinutesTableData {{{u"a"_s, u"b"_s, u"c"_s}, {u"x<br/>y"_s}}, true, true});
    // The weights add up to 37, so at 370 one unit is 10 pixels: 90, 200 and 80.
    EXPECT_EQ(table.columnWidths(370), (QList<int> {90, 200, 80}));
    EXPECT_TRUE(table.isHeaderCell(0, 2));
    EXPECT_TRUE(table.isHeaderCell(1, 0));
    EXPECT_FALSE(table.isHeaderCell(1, 1));
    ASSERT_TRUE(table.cellAt(1, 0));
    EXPECT_EQ(table.cellAt(1, 0)->copyText(), u"x\ny"_s);
    // U+200B is a zero-width space. A missing cell holds it instead of an empty string, and
    // copyText returns it as it is.
    EXPECT_EQ(table.cellAt(1, 2)->copyText(), QString(QChar(0x200B))) << "a short row gets empty cells";

    struct Case {
        const char *name;
        QString cell;
        QList<std::pair<QString, int>> runs; // text, marks (code: -1)
    };
    // Outside code, backslash escapes and entities turn into plain characters that no longer act
    // as marks or breaks. Inside code both stay as written, except `\|`, which becomes a bare pipe
    // because an unescaped one would end the table cell. A single underscore marks emphasis even
    // within a word, so `a_b_c` gives three runs with `b` emphasised.
    const QList<Case> cases {
        {"bold", u"**x**"_s, {{u"x"_s, ChatMarkdownRun::strong}}},
        {"bold underscores", u"__x__"_s, {{u"x"_s, ChatMarkdownRun::strong}}},
        {"italic", u"*x*"_s, {{u"x"_s, ChatMarkdownRun::emphasis}}},
        {"code", u"`x`"_s, {{u"x"_s, -1}}},
        {"snake case", u"a_b_c"_s, {{u"a"_s, 0}, {u"b"_s, ChatMarkdownRun::emphasis}, {u"c"_s, 0}}},
        {"break", u"a<BR>b"_s, {{u"a"_s, 0}, {u"\n"_s, 0}, {u"b"_s, 0}}},
        {"empty keeps a line", u"  "_s, {{QString(QChar(0x200B)), 0}}},
        // What a save escapes reads back as the characters the user typed.
        {"escaped marks", u"\\*x\\* \\_y\\_ \\`z\\` \\$1\\$"_s, {{u"*x* _y_ `z` $1$"_s, 0}}},
        {"escape inside emphasis", u"*a\\*b*"_s, {{u"a*b"_s, ChatMarkdownRun::emphasis}}},
        {"entities", u"&lt;br&gt; &amp; &#32;x&copy;"_s, {{u"<br> &  x\u00A9"_s, 0}}},
        {"a typed break stays text", u"a&lt;br>b"_s, {{u"a<br>b"_s, 0}}},
        {"code keeps its escapes", u"`a\\*b&amp;`"_s, {{u"a\\*b&amp;"_s, -1}}},
        {"a pipe in code", u"`a \\| b`"_s, {{u"a | b"_s, -1}}},
        {"code fenced by two back-ticks", u"``a`b``"_s, {{u"a`b"_s, -1}}},
        {"code that starts with a back-tick", u"`` `a ``"_s, {{u"`a"_s, -1}}},
    };
    for (const Case &c : cases) {
        QList<std::pair<QString, int>> got;
        const ChatMarkdownRuns runs = meetingMinutesTableCellRuns(c.cell);
        // A code run is recorded as -1 in place of its marks, so one number tells both the kind
        // and the marks.
        for (const ChatMarkdownRunView run : runs)
            got.append({run.text.toString(), run.kind == ChatMarkdownRun::Kind::code ? -1 : int(run.marks)});
        EXPECT_EQ(got, c.runs) << c.name;
    }
}

TEST(MeetingMinutesTableViewTest, UnderRightToLeftTheFirstColumnStandsAtTheRight)
{
    QWidget root;
    root.setLayoutDirection(Qt::RightToLeft);
    auto *table = new MeetingMinutesTable(
        MeetingMinutesTableData {{{u"مهمة"_s, u"المسؤول"_s, u"الموعد"_s}, {u"أ"_s, u"ب"_s, u"ج"_s}}, true, false},
        &root);
    // 370 wide again, so the columns are 90, 200 and 80 and the expected edges can be worked out
    // by hand.
    table->setGeometry(0, 0, 370, table->heightForWidth(370));
    root.resize(370, 200);
    root.show();
    QApplication::processEvents();
    // Widths 90, 200, 80 from the right: the first column's cell ends at the right edge.
    const auto columnOf = [&](int row, int column) {
        const QRect cell = table->cellAt(row, column)->geometry();
        return std::pair {cell.left(), cell.right()};
    };
    // The padding is measured, not assumed. The first column starts at 370 - 90 = 280, and what
    // the cell's x exceeds that by is its inset.
    const int padding = table->cellAt(0, 0)->x() - (370 - 90);
    EXPECT_GT(padding, 0);
    // QRect::right() is the last pixel inside, so a width of 370 ends at 369; the padding is taken
    // off that.
    EXPECT_EQ(columnOf(0, 0).second, 370 - 1 - padding);
    // The second column ends where the first begins, at 280, so its last pixel is 279 less the
    // padding.
    EXPECT_EQ(columnOf(0, 1).second, 370 - 90 - 1 - padding);
    EXPECT_EQ(columnOf(0, 2).first, padding);
    EXPECT_GT(columnOf(0, 0).first, columnOf(0, 1).second);
    EXPECT_GT(columnOf(0, 1).first, columnOf(0, 2).second);
    EXPECT_EQ(columnOf(1, 0), columnOf(0, 0)) << "the rows share their columns";

    // Back to left to right the columns run from the left again.
    root.setLayoutDirection(Qt::LeftToRight);
    // The columns are placed again while events run, so the geometry must not be read before this.
    QApplication::processEvents();
    EXPECT_EQ(columnOf(0, 0).first, padding);
    EXPECT_LT(columnOf(0, 0).second, columnOf(0, 1).first);
    EXPECT_EQ(columnOf(0, 2).second, 370 - 1 - padding);

    // A table told to read left to right keeps its order in a right-to-left window.
    root.setLayoutDirection(Qt::RightToLeft);
    // In Qt a direction set on a widget itself wins over the one it would inherit from its parent.
    table->setLayoutDirection(Qt::LeftToRight);
    QApplication::processEvents();
    EXPECT_EQ(columnOf(0, 0).first, padding);
}

// Reads the alignment of the first block of the first piece. A text without pieces gives no flags,
// so a check for a certain flag then fails.
Qt::Alignment alignmentOf(const MeetingMinutesAlignedMarkdownText *text)
{
    const QList<SelectableText *> pieces = text->findChildren<SelectableText *>();
    return pieces.isEmpty() ? Qt::Alignment() : pieces.first()->document()->firstBlock().blockFormat().alignment();
}

TEST(MeetingMinutesMarkdownViewTest, AlignmentCommentsPlaceTheirText)
{
    // An alignment comment holds until the table and does not carry over it. The text after the
    // table therefore falls back to start, until the second comment sets left.
    MeetingMinutesMarkdown view(u"<!-- align:right -->\n右边\n\n| t |\n| --- |\n\n之后\n\n<!-- align:left -->\n左边"_s);
    view.resize(600, 400);
    view.show();
    QApplication::processEvents();
    const QList<MeetingMinutesAlignedMarkdownText *> texts = view.findChildren<MeetingMinutesAlignedMarkdownText *>();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts.at(0)->align(), MeetingMinutesTextAlign::right);
    // Alignment is a set of flags that may hold more than this one, so the test is for the bit and
    // not for equality.
    EXPECT_TRUE(alignmentOf(texts.at(0)) & Qt::AlignRight);
    EXPECT_EQ(texts.at(1)->align(), MeetingMinutesTextAlign::start) << "back to natural after the table";
    EXPECT_EQ(texts.at(2)->align(), MeetingMinutesTextAlign::left);
    EXPECT_EQ(view.findChildren<MeetingMinutesTable *>().size(), 1);

    // A comment alone makes no block, so the view must ask for no height.
    MeetingMinutesMarkdown empty(u"<!-- only a comment -->"_s);
    EXPECT_TRUE(empty.blockViews().isEmpty());
    EXPECT_EQ(empty.sizeHint().height(), 0);
}

TEST(MeetingMindMapImageViewTest, PhasesPreviewClampAndTheViewer)
{
    // The preview height is held between 180 and 360. Fitted to a 400 wide column, a map of 2000
    // by 240 would be 48 high and is raised to 180; the 300 by 3000 map is cut to 360, and the 400
    // by 300 map needs no change.
    EXPECT_EQ(MeetingMindMapImage::previewHeight(QSizeF(2000, 240), 400), 180) << "a wide map in a narrow column";
    EXPECT_EQ(MeetingMindMapImage::previewHeight(QSizeF(300, 3000), 700), 360) << "a tall map in a wide column";
    EXPECT_EQ(MeetingMindMapImage::previewHeight(QSizeF(400, 300), 400), 300);

    // Spaces alone count as no text, so the widget skips loading and takes up no room.
    MeetingMindMapImage blank(u"   "_s);
    blank.show();
    QApplication::processEvents();
    EXPECT_EQ(blank.phase(), MeetingMindMapImage::Phase::empty) << "no progress for blank text";
    EXPECT_EQ(blank.heightForWidth(400), 0);

    // This text is not blank but holds only markers, so it goes through a render attempt and ends
    // in failure, not in the empty phase.
    MeetingMindMapImage failing(u"**\n- __"_s);
    failing.resize(400, 220);
    failing.show();
    ASSERT_TRUE(waitUntil([&] { return failing.phase() == MeetingMindMapImage::Phase::failure; }));
    EXPECT_TRUE(failing.findChild<QWidget *>(u"meeting-mind-map-retry"_s));
    EXPECT_FALSE(failing.openFullscreen()) << "nothing to open before a picture";

    QWidget window;
    window.resize(800, 600);
    auto *image = new MeetingMindMapImage(u"# 周会\n- 排期\n- 风险"_s, &window);
    image->resize(400, 300);
    window.show();
    // Checked without a wait, since rendering finishes later and the widget must show progress
    // until then.
    EXPECT_EQ(image->phase(), MeetingMindMapImage::Phase::loading);
    EXPECT_TRUE(image->findChild<QWidget *>(u"meeting-mind-map-loading"_s));
    // A second text at once: only its picture is kept.
    image->setMarkdown(u"# 周会\n- 排期"_s);
    // Read after the second text is set. An unchanged number once the picture is ready shows that
    // no further render was started in between.
    const int generation = image->renderGeneration();
    ASSERT_TRUE(waitUntil([&] { return image->phase() == MeetingMindMapImage::Phase::ready; }));
    EXPECT_EQ(image->renderGeneration(), generation);
    // The width adds up to 320, for a map with one level below its root.
    EXPECT_EQ(image->result()->size, QSizeF(32 + 96 + 64 + 96 + 32, 240));
    ASSERT_TRUE(image->openFullscreen());
    auto *page = window.findChild<MeetingMindMapFullscreen *>(u"meeting-mind-map-fullscreen"_s);
    ASSERT_TRUE(page);
    MeetingMindMapViewer *viewer = page->viewer();
    // Kept before zooming, because resetView has to come back to exactly this rectangle.
    const QRectF fitted = viewer->pictureRect();
    // The factors lie far beyond both ends, so they show that the zoom stops at its limits and
    // does not run past them.
    viewer->zoomBy(100);
    EXPECT_DOUBLE_EQ(viewer->zoom(), MeetingMindMapViewer::kMaxScale);
    viewer->zoomBy(0.001);
    EXPECT_DOUBLE_EQ(viewer->zoom(), MeetingMindMapViewer::kMinScale);
    viewer->resetView();
    EXPECT_EQ(viewer->pictureRect(), fitted);
    page->close();
    QApplication::processEvents();
}

// Failed and cancelled share one view, and so do pending and submitting. The 4 in each key is the
// note's id.
TEST(MeetingTemplateNoteContentViewTest, EachStatusHasItsView)
{
    struct Case {
        MeetingTemplateNoteStatus status;
        const char *key;
    };
    const QList<Case> cases {
        {MeetingTemplateNoteStatus::failed, "meeting-template-note-4-failed"},
        {MeetingTemplateNoteStatus::cancelled, "meeting-template-note-4-failed"},
        {MeetingTemplateNoteStatus::pending, "meeting-template-note-4-processing"},
        {MeetingTemplateNoteStatus::submitting, "meeting-template-note-4-processing"},
        {MeetingTemplateNoteStatus::noMatch, "meeting-template-note-4-no-match"},
        {MeetingTemplateNoteStatus::succeeded, "meeting-template-note-4-ready"},
    };
    for (const Case &c : cases) {
        MeetingTemplateNoteContent::Params params;
        params.note.noteId = 4;
        params.note.status = c.status;
        // The same text is given for each status, so the status and not the content must choose
        // the view.
        params.note.markdownContent = u"# 纪要\n\n- 负责人："_s;
        params.onRetry = [] {};
        MeetingTemplateNoteContent view(std::move(params));
        EXPECT_TRUE(view.findChild<QWidget *>(QString::fromLatin1(c.key))) << c.key;
    }

    // Retrying: the failure frame's button is disabled.
    MeetingTemplateNoteContent::Params retrying;
    // A note that is being retried still has the status failed; the separate flag is what locks
    // the button, so that a second retry cannot be started.
    retrying.note.noteId = 4;
    retrying.note.status = MeetingTemplateNoteStatus::failed;
    retrying.retrying = true;
    retrying.onRetry = [] {};
    MeetingTemplateNoteContent failed(std::move(retrying));
    auto *frame = failed.findChild<MeetingArtifactFailure *>();
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->actionButton()->usable());

    // Only markers: the empty text, and the edit button when editing is allowed.
    MeetingTemplateNoteContent::Params markers;
    markers.note.noteId = 4;
    markers.note.status = MeetingTemplateNoteStatus::succeeded;
    // A heading mark, a list mark and a comment leave nothing to read, so this succeeded note
    // counts as empty although its string is not.
    markers.note.markdownContent = u"## \n- \n<!-- x -->"_s;
    markers.canEdit = true;
    markers.onEdit = [] {};
    MeetingTemplateNoteContent blank(std::move(markers));
    EXPECT_TRUE(blank.findChild<QWidget *>(u"meeting-template-note-empty"_s));
    EXPECT_TRUE(blank.findChild<QWidget *>(u"meeting-template-note-edit-4"_s));

    // Neither content nor callbacks are set, since the notice for this status needs none of them.
    MeetingTemplateNoteContent::Params noMatch;
    noMatch.note.noteId = 4;
    noMatch.note.status = MeetingTemplateNoteStatus::noMatch;
    MeetingTemplateNoteContent fallback(std::move(noMatch));
    auto *text = fallback.findChild<NolkSelectableText *>(u"meeting-template-note-no-match-text"_s);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), u"您选择的模板与会议可能无关，可能无法生成纪要。"_s);
}

} // namespace
} // namespace nolk::test
