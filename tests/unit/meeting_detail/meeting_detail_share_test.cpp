/*
 * Checks how a meeting leaves the app: as a shared link, as clipboard text or as an exported file.
 * The first tests call plain functions on small inputs and compare whole strings. The dialog model
 * tests then run on a fake clock, with link requests held back until the test releases them, so
 * debounce and late answers can be ordered exactly. The last group drives the page state against a
 * fake gateway, where scripted dialogs stand in for the user and a recording save picker stands in
 * for the system panel. Expected texts are mostly taken from the current localisation, so they
 * follow its language.
 */
#include "app/generated/l10n/l10n.h"
#include "app/models/meeting/meeting_share_module.h"
#include "app/providers/meeting/meeting_copy_content_model.h"
#include "app/providers/meeting/meeting_detail_notifier.h"
#include "app/providers/meeting/meeting_detail_page_state.h"
#include "app/providers/meeting/meeting_share_dialog_model.h"
#include "app/services/core/desktop_views.h"
#include "app/services/meeting/detail/meeting_clipboard_markdown.h"
#include "app/services/meeting/detail/meeting_detail_sharing.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "app/services/settings/cloud_storage_repository.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/spawn.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_share.h"
#include "tests/unit/app_state/app_state_test_support.h"
#include "tests/unit/desktop_services/desktop_services_test_support.h"
#include "tests/unit/meeting_detail/meeting_detail_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

MeetingDetail detailFromJson(const char *json)
{
    return MeetingDetail::fromJson(parse(json));
}

// Builds the expected ending of a copied text: a blank line, a rule, then the localised footnote
// with nothing after it. Comparing against the whole result also catches stray blank lines before
// the rule.
QString footnoted(const QString &text)
{
    return text + u"\n\n---\n"_s + S::current().meetingClipboardFootnote();
}

TEST(MeetingShareModuleTest, TheOptionsComeInTheirFixedOrderWithTheMinutesLockedAndTheOptionalOnesOnlyWhenThere)
{
    const S s = S::current();
    // Lists the modules for one pair of flags and checks the lock on the way. The comparison works
    // in both directions: the minutes must be locked and every other option must not be.
    const auto modules = [&](bool realtime, bool translation) {
        QList<MeetingShareModule> listed;
        for (const MeetingShareOption &option : meetingShareDialogOptions(s, realtime, translation)) {
            listed.append(option.module);
            EXPECT_EQ(option.locked, option.module == MeetingShareModule::detailedSummary);
        }
        return listed;
    };
    using M = MeetingShareModule;
    EXPECT_EQ(modules(false, false), (QList<M> {M::detailedSummary, M::recording, M::aiInsight, M::transcript}));
    // With both flags set, the interpretation goes between the insight and the transcript, and the
    // translation goes last. The four fixed options keep their relative order from the case above.
    EXPECT_EQ(modules(true, true),
              (QList<M> {M::detailedSummary, M::recording, M::aiInsight, M::realtimeInterpretation, M::transcript,
                         M::translate}));
    // The label is compared with literal Chinese text, so this line needs the current localisation
    // to be Chinese.
    EXPECT_EQ(meetingShareDialogOptions(s, false, false).first().label, u"详细纪要"_s);
    EXPECT_EQ(meetingShareModuleWireCode(M::realtimeInterpretation), u"REALTIME_INTERPRETATION"_s);
    EXPECT_EQ(meetingShareModuleWireCode(M::detailedSummary), u"DETAILED_SUMMARY"_s);
    EXPECT_EQ(meetingShareModuleWireCode(M::aiInsight), u"AI_INSIGHT"_s);
}

TEST(MeetingClipboardMarkdownTest, MindMapSectionsGoAndCodeAndOtherHeadingsStay)
{
    struct Case {
        const char *name;
        QString input;
        QString expected;
    };
    // A removed section runs from its heading to the next heading of the same or a higher level.
    // So "### Mind Map" takes "#### deeper" with it and stops at "### Next", while a level-2 one
    // would run on to "## After". In the tilde case the first "# mindmap" is still code, because a
    // backtick fence needs backticks to close; the later heading is outside and is cut to the end,
    // along with the line break before it.
    const QList<Case> cases {
        {"a level-2 mind map up to the next level-2 heading", u"## 议题\nA\n## 思维导图\n- x\n- y\n## 结论\nB"_s,
         u"## 议题\nA\n## 结论\nB"_s},
        {"a level-3 mind map under a kept heading drops only itself",
         u"## Topics\nA\n### Mind Map\nm\n#### deeper\nd\n### Next\nN\n## After"_s,
         u"## Topics\nA\n### Next\nN\n## After"_s},
        {"a heading inside a fence is code", u"```\n## 思维导图\n```\ntext"_s, u"```\n## 思维导图\n```\ntext"_s},
        {"a tilde line inside a backtick fence does not close it", u"```\n~~~\n# mindmap\n```\n# 脑图\ngone"_s,
         u"```\n~~~\n# mindmap\n```"_s},
        {"numbered, with closing hashes and another spelling", u"# 1. Mind-Map ##\nx\n# 2、マインドマップ\ny\n# Z"_s,
         u"# Z"_s},
        {"an indented heading is not a heading", u"A\n  ## 思维导图\nB"_s, u"A\n  ## 思维导图\nB"_s},
        {"a title that only starts like one stays", u"## Mind maps explained\nx"_s, u"## Mind maps explained\nx"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(meetingClipboardMarkdown(c.input), c.expected) << c.name;
}

TEST(MeetingCopyTextTest, EachTabCopiesItsBlocksWithTheFootnote)
{
    const S s = S::current();
    // Start times are in milliseconds: 3725000 is 1 h 2 min 5 s, 5000 is 5 s and 90000000 is 25 h.
    // The segments are deliberately out of order, one holds only spaces and one has no speaker, so
    // sorting, skipping and the unknown-speaker text show up in a single result.
    const MeetingDetail detail = detailFromJson(R"({
        "meetingId": "m-1",
        "segments": [{"segmentId": "a", "text": "Hi", "speakerName": "Alice", "startTime": 3725000},
                     {"segmentId": "b", "text": "  ", "speakerName": "Bob", "startTime": 4000000},
                     {"segmentId": "c", "text": "Yes", "speakerName": "Server", "startTime": 5000},
                     {"segmentId": "d", "text": "Late", "startTime": 90000000}],
        "realtimeInterpretBlocks": [{"offsetMs": 65000, "content": "calm"},
                                    {"offsetMs": 1, "segmentStartTime": "10:00", "content": "tense"}],
        "knowledge": {"factLayer": [{"groupTitle": "g", "detailList": ["a", " "]}], "opinionLayer": [], "flat": []}})");
    MeetingCopyInputs inputs;
    MeetingSpeakerCandidate carol;
    carol.speakerName = u"Carol"_s;
    // The override is keyed by segment id, not by speaker name, so it replaces "Server" on segment
    // "c" and leaves the other segments alone.
    inputs.speakerOverrides.insert(u"c"_s, carol);
    const MeetingCopyText transcript = meetingTabCopyText(s, detail, MeetingDetailTab::transcript, inputs);
    EXPECT_EQ(transcript.kind, MeetingCopyText::Kind::content);
    EXPECT_EQ(transcript.text,
              footnoted(u"00:00:05 Carol\nYes\n\n01:02:05 Alice\nHi\n\n25:00:00 "_s
                        + S::current().meetingSpeakerUnknown() + u"\nLate"_s))
        << "segments sorted, blank ones skipped, a local name first, hours not wrapped";
    // The block listed second comes out first, because its offset of 1 is below 65000. Its label
    // "10:00" is copied as it stands, while the other block gets 65000 ms written as minutes and
    // seconds, 01:05, without the hours a transcript line has.
    EXPECT_EQ(meetingTabCopyText(s, detail, MeetingDetailTab::realtimeInterpret, inputs).text,
              footnoted(u"10:00 tense\n\n01:05 calm"_s))
        << "a block's own time label first, else its offset";
    // One turn becomes three paragraphs, the speaker and then the two texts in field order. The
    // ids and the language code do not reach the clipboard.
    inputs.translationTurns = {{u"a"_s, u"Alice"_s, u"你好"_s, u"Hello"_s, u"en"_s, false}};
    EXPECT_EQ(meetingTabCopyText(s, detail, MeetingDetailTab::translation, inputs).text,
              footnoted(u"Alice\n\n你好\n\nHello"_s));
    // The blank entry in the detail list is dropped and the empty layers add no heading, so what
    // remains is the group title and one item.
    EXPECT_EQ(meetingTabCopyText(s, detail, MeetingDetailTab::knowledge, inputs).text, footnoted(u"g\n\na"_s));
    // A tab without copyable text answers kind none, which callers must test before using the
    // text; it is not an empty content with a footnote.
    EXPECT_EQ(meetingTabCopyText(s, detail, MeetingDetailTab::insight, inputs).kind, MeetingCopyText::Kind::none);
    // A negative time is clamped to zero rather than printed with a sign.
    EXPECT_EQ(meetingCopyTimestamp(-5), u"00:00:00"_s);
}

TEST(MeetingCopyTextTest, MinutesCopyTheirSectionsTasksAndTemplateNotes)
{
    const S s = S::current();
    // A task line joins its event, assignee and date with " · " and leaves out the blank ones. The
    // second task has a one-space assignee and an empty date, so it ends after "Review" with no
    // trailing separator.
    const MeetingDetail todosOnly = detailFromJson(R"({"meetingId": "m-1", "todo": [
        {"id": "t1", "event": "Ship", "assignee": "Ann", "datetime": "Friday", "completed": true},
        {"id": "t2", "event": "Review", "assignee": " ", "datetime": ""}]})");
    MeetingCopyInputs inputs;
    const MeetingCopyText tasks = meetingTabCopyText(s, todosOnly, MeetingDetailTab::minutes, inputs);
    EXPECT_EQ(tasks.text, footnoted(u"# 待办事项\n\n- [x] Ship · Ann · Friday\n\n- [ ] Review"_s));
    // The tasks as completed here win over the detail's.
    QList<MeetingTodoItem> changed = todosOnly.minutes.todos;
    // The check is fatal because the next line indexes the list.
    ASSERT_EQ(changed.size(), 2);
    changed[0].completed = false;
    inputs.todos = changed;
    EXPECT_TRUE(meetingTabCopyText(s, todosOnly, MeetingDetailTab::minutes, inputs).text.contains(u"- [ ] Ship"_s));

    // With no summary, tasks or notes there is nothing to copy, so the answer is none instead of a
    // footnote on its own.
    const MeetingDetail empty = detailFromJson(R"({"meetingId": "m-1"})");
    EXPECT_EQ(meetingTabCopyText(s, empty, MeetingDetailTab::minutes, {}).kind, MeetingCopyText::Kind::none);

    // A template note stands for the minutes: its own markdown, cleaned; a no-match its message alone.
    const MeetingDetail succeeded = detailFromJson(R"({"meetingId": "m-1", "summary": "ignored", "templateNotes": [
        {"noteId": 1, "templateId": 7, "status": "SUCCEEDED", "markdownContent": "## 纪要\nA\n## 脑图\n- m"}]})");
    // The summary "ignored" must not appear next to the note. The note's markdown goes through the
    // same mind map removal as above, which takes the "## 脑图" section.
    EXPECT_EQ(meetingTabCopyText(s, succeeded, MeetingDetailTab::minutes, {}).text, footnoted(u"## 纪要\nA"_s));
    const MeetingDetail noMatch = detailFromJson(R"({"meetingId": "m-1", "templateNotes": [
        {"noteId": 2, "templateId": 7, "status": "NO_MATCH", "errorMessage": " 没有匹配的内容 "}]})");
    const MeetingCopyText message = meetingTabCopyText(s, noMatch, MeetingDetailTab::minutes, {});
    // A message is a kind of its own: it is trimmed and carries no footnote, since it explains why
    // there is no content.
    EXPECT_EQ(message.kind, MeetingCopyText::Kind::message);
    EXPECT_EQ(message.text, u"没有匹配的内容"_s);
    // A note still being processed also stands for the minutes. The copy answers none and does not
    // fall back to the summary, which would be the text of a different version.
    const MeetingDetail pending = detailFromJson(R"({"meetingId": "m-1", "summary": "ignored", "templateNotes": [
        {"noteId": 3, "templateId": 7, "status": "PROCESSING"}]})");
    EXPECT_EQ(meetingTabCopyText(s, pending, MeetingDetailTab::minutes, {}).kind, MeetingCopyText::Kind::none);
}

TEST(MeetingShareFormsTest, TheMailLinkEncodesEachValueWithPlusForASpace)
{
    // A space becomes "+", so a real plus has to become %2B or the two could not be told apart.
    // The ampersand becomes %26, as a bare one would end the subject and begin another field; the
    // link's own "?" and "=" are encoded for the same reason.
    const QUrl mail = meetingShareMailUrl(u"Weekly sync 周会 a+b&c"_s, u"https://x.test/s/1?m=a b"_s);
    EXPECT_EQ(
        mail.toString(QUrl::FullyEncoded),
        u"mailto:?subject=Weekly+sync+%E5%91%A8%E4%BC%9A+a%2Bb%26c&body=https%3A%2F%2Fx.test%2Fs%2F1%3Fm%3Da+b"_s);
    EXPECT_EQ(mail.scheme(), u"mailto"_s);
}

TEST(MeetingShareFormsTest, AnExportNameFromTheServerIsReducedToAPlainFileName)
{
    // The name is cut after its last slash or backslash, and control characters are taken out. If
    // what remains is blank, "." or "..", the fallback is used: "dir/." leaves "." and so becomes
    // "fallback.txt". Ordinary non-ASCII names pass unchanged.
    const struct {
        QString server;
        QString expected;
    } cases[] = {
        {u"../../x"_s, u"x"_s},
        {u"a/b"_s, u"b"_s},
        {u"C:\\Users\\a\\evil.txt"_s, u"evil.txt"_s},
        {u"na\u0001me\n\u007f.txt"_s, u"name.txt"_s},
        {u".."_s, u"fallback.txt"_s},
        {u"dir/."_s, u"fallback.txt"_s},
        {u"   "_s, u"fallback.txt"_s},
        {u"周会-转写.docx"_s, u"周会-转写.docx"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(meetingExportSuggestedFileName(c.server, u"fallback.txt"_s), c.expected) << c.server.toStdString();
    EXPECT_EQ(meetingExportFileExtension(u"markdown"_s), u"md"_s);
}

// A link request that answers when the test says so.
struct PendingShare {
    // The modules exactly as the model passed them, so that their order can be checked too.
    QList<MeetingShareModule> modules;
    std::shared_ptr<SignalLatch> release = std::make_shared<SignalLatch>();
    // Must be filled in before the latch fires, because the waiting coroutine reads it as soon as
    // it resumes.
    MeetingShareResult result;
};

// Holds a model's surroundings: the fake clock, the link requests it made, the links it copied and
// the toasts it raised. The model's callbacks point back at the fixture, so each test keeps its
// model in a local that dies first.
class MeetingShareDialogModelTest : public ::testing::Test {
protected:
    // Takes the shared pointer by value so that the coroutine's frame keeps the request alive
    // while it waits.
    static QCoro::Task<MeetingShareResult> answerWhenReleased(std::shared_ptr<PendingShare> pending)
    {
        // A signal emitted before the wait begins is not seen by co_await, so a latch that has
        // already fired must skip the wait or the task would never end.
        if (!pending->release->isFired())
            co_await qCoro(pending->release.get(), &SignalLatch::fired);
        co_return pending->result;
    }
    std::unique_ptr<MeetingShareDialogModel> makeModel(bool translation = false)
    {
        MeetingShareDialogModel::Params params;
        // The spaces around the link are there to show that the model trims what it is given.
        params.initialShareUrl = u" https://x.test/s/0 "_s;
        params.hasTranslation = translation;
        // This lambda is not a coroutine itself. It records the request at once and passes it as
        // an argument, so nothing held in the closure is needed after the task suspends.
        params.createShare = [this](QList<MeetingShareModule> modules) {
            auto pending = std::make_shared<PendingShare>();
            pending->modules = modules;
            requests.append(pending);
            return answerWhenReleased(pending);
        };
        params.onCopyLink = [this](QString link) -> QCoro::Task<bool> {
            copied.append(link);
            return answer(copyWorks);
        };
        auto model = std::make_unique<MeetingShareDialogModel>(std::move(params));
        QObject::connect(model.get(), &MeetingShareDialogModel::toastRequested,
                         [this](const QString &text) { toasts.append(text); });
        return model;
    }
    static QCoro::Task<bool> answer(bool value) { co_return value; }
    // Answers one held request by its position. An empty link stands for a refusal and also sets a
    // server message. The result is complete before the latch fires, and the event loop then runs
    // so that the model has taken the answer when this returns.
    void answerRequest(int index, const QString &url)
    {
        requests.at(index)->result.shareUrl = url;
        if (url.isEmpty())
            requests.at(index)->result.resMessage = u"refused"_s;
        requests.at(index)->release->fire();
        QCoreApplication::processEvents();
    }
    // Moves the fake time and then lets the event loop run, so timers that have come due act
    // before the next check.
    void advance(std::chrono::milliseconds by)
    {
        clock->advance(by);
        QCoreApplication::processEvents();
    }

    ScopedFakeClock clock;
    QList<std::shared_ptr<PendingShare>> requests;
    QStringList copied;
    QStringList toasts;
    bool copyWorks = true;
};

// The toggles fall at 0, 300 and 600 ms, and each one restarts the 800 ms wait. Nothing is sent at
// 1399 ms, and at 1400 ms one request goes out.
TEST_F(MeetingShareDialogModelTest, ThreeTogglesWithinTheDebounceMakeOneRequestInOptionOrder)
{
    using M = MeetingShareModule;
    auto model = makeModel();
    EXPECT_EQ(model->shareUrl(), u"https://x.test/s/0"_s);
    EXPECT_EQ(model->selected(), (QSet<M> {M::detailedSummary}));
    model->_toggle(M::transcript, true);
    advance(300ms);
    model->_toggle(M::aiInsight, true);
    advance(300ms);
    model->_toggle(M::recording, true);
    EXPECT_TRUE(model->linkRefreshing());
    EXPECT_FALSE(model->linkUsable()) << "copy and e-mail wait for the new link";
    advance(799ms);
    EXPECT_TRUE(requests.isEmpty());
    advance(1ms);
    ASSERT_EQ(requests.size(), 1);
    // The ticks were set as transcript, insight, recording; the request lists them in the order of
    // the dialog's options instead.
    EXPECT_EQ(requests.first()->modules, (QList<M> {M::detailedSummary, M::recording, M::aiInsight, M::transcript}));
    answerRequest(0, u" https://x.test/s/1 "_s);
    EXPECT_EQ(model->shareUrl(), u"https://x.test/s/1"_s);
    EXPECT_FALSE(model->linkRefreshing());
    EXPECT_TRUE(model->linkUsable());
}

// The first request leaves at 800 ms and is still open when the insight is ticked. Its answer
// belongs to an older choice, so it changes neither the link nor the refreshing state, and the
// second request decides the outcome.
TEST_F(MeetingShareDialogModelTest, AnAnswerAfterANewerToggleIsIgnoredAndAFailurePutsTheTicksBack)
{
    using M = MeetingShareModule;
    auto model = makeModel();
    model->_toggle(M::recording, true);
    advance(800ms);
    ASSERT_EQ(requests.size(), 1);
    model->_toggle(M::aiInsight, true);
    answerRequest(0, u"https://x.test/s/old"_s);
    EXPECT_EQ(model->shareUrl(), u"https://x.test/s/0"_s) << "the older request's link is dropped";
    EXPECT_TRUE(model->linkRefreshing());
    advance(800ms);
    ASSERT_EQ(requests.size(), 2);
    // Both ticks go back, not just the latest, because no link was ever accepted for either of
    // them. The link still shown covers the minutes alone.
    answerRequest(1, QString());
    EXPECT_EQ(model->selected(), (QSet<M> {M::detailedSummary})) << "back to the current link's choice";
    EXPECT_EQ(model->shareUrl(), u"https://x.test/s/0"_s);
    EXPECT_FALSE(model->linkRefreshing());
    // The toast is the localised general text, not the "refused" message that came with the
    // answer.
    EXPECT_EQ(toasts, QStringList {S::current().meetingShareLinkGenerateFailed()});
}

TEST_F(MeetingShareDialogModelTest, TheTranslationGoesWithTheTranscriptAndTheMinutesCannotBeUnticked)
{
    using M = MeetingShareModule;
    auto model = makeModel(true);
    // The locked option ignores the toggle entirely: it schedules no request, so the link stays
    // usable.
    model->_toggle(M::detailedSummary, false);
    EXPECT_FALSE(model->linkRefreshing()) << "the minutes are always shared";
    // The dependency runs one way at a time. Ticking the translation adds the transcript,
    // unticking it leaves the transcript ticked, and unticking the transcript takes the
    // translation away with it.
    model->_toggle(M::translate, true);
    EXPECT_EQ(model->selected(), (QSet<M> {M::detailedSummary, M::translate, M::transcript}));
    model->_toggle(M::translate, false);
    EXPECT_EQ(model->selected(), (QSet<M> {M::detailedSummary, M::transcript}));
    model->_toggle(M::translate, true);
    model->_toggle(M::transcript, false);
    EXPECT_EQ(model->selected(), (QSet<M> {M::detailedSummary}));
}

TEST_F(MeetingShareDialogModelTest, ACopyShowsCopiedUntilTheNextToggleAndNotWhileALinkIsPending)
{
    auto model = makeModel();
    ASSERT_TRUE(waitFor(model->_copyLink()));
    EXPECT_EQ(copied, QStringList {u"https://x.test/s/0"_s});
    EXPECT_TRUE(model->linkCopied());
    model->_toggle(MeetingShareModule::recording, true);
    EXPECT_FALSE(model->linkCopied());
    // The call still finishes, but it returns without reaching the copy callback, which is why the
    // count stays at one.
    ASSERT_TRUE(waitFor(model->_copyLink()));
    EXPECT_EQ(copied.size(), 1) << "no copy while the link is pending";
    advance(800ms);
    answerRequest(0, u"https://x.test/s/2"_s);
    // By now the new link is in place and usable, so the copy is really tried, and its failure is
    // the one reason the copied mark stays off.
    copyWorks = false;
    ASSERT_TRUE(waitFor(model->_copyLink()));
    EXPECT_FALSE(model->linkCopied()) << "a failed copy does not say copied";
}

// Records the name offered and answers a path in the test's folder, or none.
class RecordingSavePicker final : public DesktopSaveFilePicker {
public:
    QCoro::Task<DesktopSaveFileAnswer> saveFile(QString, QString fileName, QStringList extensions) override
    {
        offered.append(fileName);
        lastExtensions = extensions;
        // A success that holds no path is how a cancelled panel is reported; it is not an error,
        // and the caller is expected to stay quiet.
        if (!answerPath)
            co_return DesktopSaveFileAnswer::success(std::nullopt);
        co_return DesktopSaveFileAnswer::success(*answerPath);
    }
    QStringList offered;
    QStringList lastExtensions;
    // Left empty unless a test sets it, so by default the user cancels.
    std::optional<QString> answerPath;
};

// The page state of "m-1" on the fake gateway with the share and export
// routes, its toasts recorded and its dialogs scripted by each test.
class MeetingDetailShareFlowTest : public AppStateTest {
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        sharing = FakeMeetingShareService::install(gateway, {u"m-1"_s});
        picker = std::make_shared<RecordingSavePicker>();
        // The views are shared by the whole process. A copy is kept before just the save picker is
        // replaced, and TearDown installs that copy again so later tests do not get this picker.
        DesktopViews views = DesktopViews::current();
        previousViews = views;
        views.savePicker = picker;
        DesktopViews::install(views);
        makeContainer();
        meetings->setItems({parse(R"({"meetingId": "m-1", "title": "Weekly sync", "status": "Completed",
            "summaryStatus": 1, "segments": [{"segmentId": "s-1", "text": "Hi", "speakerName": "Alice"}],
            "summary": "overview"})")});
        signIn();
        // Stays subscribed until SetUp returns, so the detail provider has a listener while the
        // first load runs and while the page state is being built on top of it.
        const ProviderSubscription holding = container->listen(
            meetingDetailProvider(u"m-1"_s),
            [](const AsyncValue<MeetingDetailSnapshot> &, const AsyncValue<MeetingDetailSnapshot> &) {});
        // The page state is created once the provider holds a value, so the tests start from a
        // loaded meeting and not from a race with the first read.
        ASSERT_TRUE(waitUntil([&] {
            const AsyncValue<MeetingDetailSnapshot> held = container->read(meetingDetailProvider(u"m-1"_s));
            return !held.isLoading() && held.hasValue();
        }));
        page = std::make_unique<MeetingDetailPageState>(*container, u"m-1"_s, auth);
        QObject::connect(page.get(), &MeetingDetailPageState::toastRequested,
                         [this](const QString &text, NolkTone) { toasts.append(text); });
        ASSERT_TRUE(waitFor(page->_loadDetail()));
        ASSERT_TRUE(page->detail());
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override
    {
        // The page state was built on the container and the session of the base fixture, so it has
        // to go before the base tears those down.
        page.reset();
        DesktopViews::install(previousViews);
        AppStateTest::TearDown();
    }
    void setDialogs(MeetingDetailPageDialogs dialogs) { page->setDialogs(std::move(dialogs)); }
    QStringList folderEntries() const
    {
        // Hidden entries are listed as well, so a leftover partial file would show even if its
        // name began with a dot.
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // The chooser as the user works it: picks a content, runs the action once and closes when asked.
    static QCoro::Task<> chooseAndRun(MeetingCopyContentModel *model, MeetingDetailTab content,
                                      std::shared_ptr<int> closes)
    {
        // The counter is shared because the connection holds it too, and the test reads it after
        // the chooser has ended.
        QObject::connect(model, &MeetingCopyContentModel::closeRequested, [closes] { ++*closes; });
        model->select(content);
        co_await model->runPrimary();
    }

    std::shared_ptr<FakeMeetingShareService> sharing;
    std::shared_ptr<RecordingSavePicker> picker;
    DesktopViews previousViews;
    std::unique_ptr<MeetingDetailPageState> page;
    QStringList toasts;
    QTemporaryDir folder;
};

TEST_F(MeetingDetailShareFlowTest, TheFirstLinkOpensTheDialogAndEmailOpensTheMailProgramWithPlusForSpaces)
{
    // Records the links that would be opened, so no mail program starts during the test.
    ScopedUrlLauncher launcher;
    QString initialUrl;
    MeetingDetailPageDialogs dialogs;
    // The dialog's answer is the link to send by e-mail, and an empty answer means no e-mail. The
    // link is passed as an argument to the inner coroutine, whose frame then owns the copy.
    dialogs.share = [&](MeetingShareDialogModel *model) -> QCoro::Task<std::optional<QString>> {
        initialUrl = model->shareUrl();
        return [](QString link) -> QCoro::Task<std::optional<QString>> { co_return link; }(model->shareUrl());
    };
    setDialogs(std::move(dialogs));
    ASSERT_TRUE(waitFor(page->_openShare()));
    const QList<RecordedRequest> shares = gateway.requestsTo(FakeMeetingShareService::kSharePath.toString());
    ASSERT_EQ(shares.size(), 1);
    // The first link is requested before the dialog appears and covers the minutes alone, matching
    // the ticks the dialog starts with.
    EXPECT_EQ(shares.first().json().object().value(u"modules"_s).toArray(), (QJsonArray {u"DETAILED_SUMMARY"_s}));
    EXPECT_FALSE(page->shareOpening());
    ASSERT_FALSE(initialUrl.isEmpty());
    ASSERT_EQ(launcher.opened().size(), 1);
    // Plain percent encoding matches the "+" form here because the link has no spaces in it.
    EXPECT_EQ(launcher.opened().first().toString(QUrl::FullyEncoded),
              u"mailto:?subject=Weekly+sync&body="_s + QString::fromLatin1(QUrl::toPercentEncoding(initialUrl)));
}

TEST_F(MeetingDetailShareFlowTest, ARefusedFirstLinkShowsNoDialogButAToast)
{
    sharing->setRefusingShares(true);
    int shown = 0;
    MeetingDetailPageDialogs dialogs;
    dialogs.share = [&](MeetingShareDialogModel *) -> QCoro::Task<std::optional<QString>> {
        // Counts openings, so a dialog that appeared and closed again at once would still be
        // noticed.
        ++shown;
        return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
    };
    setDialogs(std::move(dialogs));
    ASSERT_TRUE(waitFor(page->_openShare()));
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(page->shareOpening());
    EXPECT_EQ(toasts, QStringList {S::current().meetingShareLinkGenerateFailed()});
}

TEST_F(MeetingDetailShareFlowTest, AnExportArrivesWholeWithoutTheSessionsHeadersUnderAReducedName)
{
    // Combines parent folders with a control character in one server name; the picker should be
    // offered just "周会.txt".
    sharing->setExportFileName(u"../../周会\u0007.txt"_s);
    picker->answerPath = folder.filePath(u"saved.txt"_s);
    auto closes = std::make_shared<int>(0);
    MeetingDetailPageDialogs dialogs;
    dialogs.copyContent = [closes](MeetingCopyContentModel *model) {
        return chooseAndRun(model, MeetingDetailTab::transcript, closes);
    };
    setDialogs(std::move(dialogs));
    // The second argument asks for an export rather than a copy. The awaited call covers the whole
    // path: the export request, the save panel, the download and the closing of the chooser.
    ASSERT_TRUE(waitFor(page->_showCopyContent(*page->detail(), true)));
    EXPECT_EQ(*closes, 1) << "a saved export closes the chooser";
    EXPECT_EQ(picker->offered, QStringList {u"周会.txt"_s});
    QFile saved(folder.filePath(u"saved.txt"_s));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), FakeMeetingShareService::exportBody(u"m-1"_s, u"transcript"_s, u"txt"_s));
    EXPECT_EQ(folderEntries(), QStringList {u"saved.txt"_s}) << "no partial file stays behind";
    const QList<RecordedRequest> exports
        = gateway.requestsTo(FakeMeetingShareService::exportPath(u"m-1"_s, u"transcript"_s));
    ASSERT_EQ(exports.size(), 1);
    EXPECT_EQ(exports.first().query.queryItemValue(u"includeTimestamp"_s), u"true"_s);
    EXPECT_FALSE(exports.first().header("x-user-token").isEmpty()) << "the export request itself is the user's";
    // The file is fetched from a separate storage address by a second request. The user's tokens
    // and identity must not travel there, so each header is checked for absence, not for an empty
    // value.
    const QList<RecordedRequest> downloads
        = gateway.requestsTo(FakeMeetingShareService::kExportObjectPrefix + u"m-1/transcript"_s);
    ASSERT_EQ(downloads.size(), 1);
    for (const QByteArray header :
         {"x-user-token", "x-user-id", "x-app-user-token", "Authorization", "x-platform-type"})
        EXPECT_FALSE(downloads.first().hasHeader(header)) << header.constData();
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(MeetingDetailShareFlowTest, HostileNamesAreReducedBeforeTheSavePanelSeesThem)
{
    auto closes = std::make_shared<int>(0);
    MeetingDetailPageDialogs dialogs;
    dialogs.copyContent
        = [closes](MeetingCopyContentModel *model) { return chooseAndRun(model, MeetingDetailTab::minutes, closes); };
    setDialogs(std::move(dialogs));
    // The third name loses its control characters and leaves "..", so the meeting's title with the
    // format's extension is offered instead. The first two are offered without an extension, which
    // the picker receives separately. No path is set, so all three panels count as cancelled.
    for (const QString &name : {u"../../x"_s, u"a/b"_s, u"\u0001\u001f.."_s}) {
        sharing->setExportFileName(name);
        ASSERT_TRUE(waitFor(page->_showCopyContent(*page->detail(), true)));
    }
    EXPECT_EQ(picker->offered, (QStringList {u"x"_s, u"b"_s, u"Weekly sync.txt"_s}));
    EXPECT_EQ(picker->lastExtensions, QStringList {u"txt"_s});
    EXPECT_EQ(*closes, 0) << "a cancelled save panel keeps the chooser open";
    EXPECT_TRUE(toasts.isEmpty()) << "and says nothing";
    EXPECT_TRUE(folderEntries().isEmpty());
    const QList<RecordedRequest> exports
        = gateway.requestsTo(FakeMeetingShareService::exportPath(u"m-1"_s, u"minutes"_s));
    ASSERT_FALSE(exports.isEmpty());
    EXPECT_FALSE(exports.first().query.hasQueryItem(u"includeTimestamp"_s)) << "the minutes have no transcript options";
}

TEST_F(MeetingDetailShareFlowTest, ClosingDuringTheExportRequestSavesNothingAndSaysItWasCancelled)
{
    // Keeps the export request open long enough for the chooser to close before the answer
    // arrives.
    sharing->setExportDelay(200ms);
    picker->answerPath = folder.filePath(u"saved.txt"_s);
    auto ended = std::make_shared<bool>(false);
    MeetingDetailPageDialogs dialogs;
    dialogs.copyContent = [&](MeetingCopyContentModel *model) -> QCoro::Task<> {
        model->select(MeetingDetailTab::transcript);
        // The export starts right away, since these tasks run as soon as they are created. The
        // wrapper's frame owns the running task and the shared flag, so both outlive the dialog
        // callback, which returns without waiting for them.
        [](QCoro::Task<> running, std::shared_ptr<bool> done) -> QCoro::Task<> {
            co_await std::move(running);
            *done = true;
        }(model->runPrimary(), ended);
        // The user closes the chooser while the request runs.
        return []() -> QCoro::Task<> { co_return; }();
    };
    setDialogs(std::move(dialogs));
    ASSERT_TRUE(waitFor(page->_showCopyContent(*page->detail(), true)));
    EXPECT_EQ(toasts, QStringList {S::current().meetingExportCancelled()});
    const QString exportPath = FakeMeetingShareService::exportPath(u"m-1"_s, u"transcript"_s);
    // Waits for the request to be seen and for the run to end. Without this the checks below would
    // pass simply because nothing had happened yet.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !gateway.requestsTo(exportPath).isEmpty() && *ended;
    }));
    // The answer comes and is dropped.
    settle();
    // The late answer opens no save panel and starts no download, so the cancellation holds for
    // the later steps as well.
    EXPECT_TRUE(picker->offered.isEmpty());
    EXPECT_TRUE(gateway.requestsTo(FakeMeetingShareService::kExportObjectPrefix + u"m-1/transcript"_s).isEmpty());
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(MeetingDetailShareFlowTest, ARefusedExportAndAFailedDownloadKeepTheChooserOpenWithTheirToasts)
{
    auto closes = std::make_shared<int>(0);
    MeetingDetailPageDialogs dialogs;
    dialogs.copyContent = [closes](MeetingCopyContentModel *model) {
        return chooseAndRun(model, MeetingDetailTab::transcript, closes);
    };
    setDialogs(std::move(dialogs));
    // The refusal raises one toast and sends no close request, so the user can try again from the
    // same chooser.
    sharing->setRefusingExports(true);
    ASSERT_TRUE(waitFor(page->_showCopyContent(*page->detail(), true)));
    EXPECT_EQ(toasts, QStringList {S::current().meetingActionFailed()});
    EXPECT_EQ(*closes, 0);

    // Outside the tests only https is followed; a blank path is refused before any request.
    const CloudStorageRepository repository;
    EXPECT_EQ(test::waitFor(repository.downloadToPath(folder.filePath(u"a"_s), u"http://example.com/x"_s)), false);
    EXPECT_EQ(test::waitFor(repository.downloadToPath(u" "_s, gateway.url(u"/oss/x"_s).toString())), false);
    // A download that the server cannot serve answers false and must not leave an empty or partial
    // file "b" in the folder.
    EXPECT_EQ(test::waitFor(repository.downloadToPath(folder.filePath(u"b"_s), gateway.url(u"/missing"_s).toString())),
              false);
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(MeetingDetailShareFlowTest, CopyPutsTheTabsTextAndFootnoteOnTheClipboard)
{
    // Cleared first, so text left by an earlier copy cannot satisfy the check.
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(test::waitFor(page->_copyTabContent(*page->detail(), MeetingDetailTab::transcript)), true);
    // The segment has no start time in the fixture, and a missing one is written as 00:00:00.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), footnoted(u"00:00:00 Alice\nHi"_s));
    // The insight tab has nothing to copy, so the call answers false and tells the user with the
    // second toast.
    EXPECT_EQ(test::waitFor(page->_copyTabContent(*page->detail(), MeetingDetailTab::insight)), false);
    EXPECT_EQ(toasts, (QStringList {S::current().meetingClipboardCopied(), S::current().chatCopyFailed()}));
}

} // namespace
} // namespace nolk::test
