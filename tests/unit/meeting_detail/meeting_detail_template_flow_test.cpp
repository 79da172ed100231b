/*
 * Drives the template features of a meeting's detail page against a fake gateway: choosing a
 * template, returning to the default minutes, retrying a failed note and editing a finished one. A
 * test opens the page on a meeting row of its own, then calls a page method, which in turn runs
 * the scripted chooser or editor. Those scripts take their input from fixture fields such as the
 * picked template and leave what they saw in others. The checks compare that record with the
 * page's active note, its optimistic notes and the last request body.
 */
#include "app/generated/l10n/l10n.h"
#include "app/providers/meeting/meeting_detail_notifier.h"
#include "app/providers/meeting/meeting_detail_page_state.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_templates.h"
#include "tests/unit/app_state/app_state_test_support.h"
#include "tests/unit/meeting_detail/meeting_detail_test_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

const QString kTasksPath = FakeMeetingTemplateService::kTasksPath.toString();
const QString kEditPath = FakeMeetingTemplateService::kEditPath.toString();

// Builds the meeting row and then lays the extra keys over it, so a key given in both places takes
// the value from the extra. The spaces around the title are there for the editor test, which
// expects it trimmed.
QJsonObject templateMeetingRow(const char *extra = "{}")
{
    QJsonObject row = parse(R"({
        "meetingId": "m-1", "title": " 周会 ", "status": "Completed", "summaryStatus": 1,
        "segments": [{"segmentId": "s-1", "text": "大家好"}], "summary": "overview", "counterparty": "华东客户"})");
    const QJsonObject more = parse(extra);
    for (auto it = more.begin(); it != more.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

// Starts the task now and calls `done` once it ends.
void spawnWith(QCoro::Task<> task, std::function<void()> done)
{
    // The lambda captures nothing and takes both values as parameters, so they live in the
    // coroutine's frame after this function has returned.
    [](QCoro::Task<> t, std::function<void()> then) -> QCoro::Task<> {
        co_await std::move(t);
        then();
    }(std::move(task), std::move(done));
}

// The id is text here, while the requests below carry it as a number.
MeetingTemplateDefinition definition(const QString &id, const QString &name)
{
    return MeetingTemplateDefinition {id, name, QString(), false};
}

// The page state of meeting "m-1" with the template routes on the fake
// gateway; the chooser and the note editor are scripted.
class MeetingDetailTemplateFlowTest : public AppStateTest {
protected:
    // Stops short of signing in or building the page. Tests call openPage for that, because the
    // meeting row has to be in place before the first load.
    void SetUp() override
    {
        AppStateTest::SetUp();
        makeContainer();
        templates = FakeMeetingTemplateService::install(gateway, meetings, fakeDemoMeetingTemplateCatalog());
    }
    void TearDown() override
    {
        // Goes first because the page state uses the container and session that the base fixture
        // owns.
        page.reset();
        AppStateTest::TearDown();
    }

    void openPage(const QJsonObject &row = templateMeetingRow())
    {
        meetings->setItems({row});
        signIn();
        // Gives the provider a listener for as long as this function runs, through the first load
        // and the building of the page state.
        const ProviderSubscription holding = container->listen(
            meetingDetailProvider(u"m-1"_s),
            [](const AsyncValue<MeetingDetailSnapshot> &, const AsyncValue<MeetingDetailSnapshot> &) {});
        ASSERT_TRUE(waitUntil([&] {
            const AsyncValue<MeetingDetailSnapshot> held = container->read(meetingDetailProvider(u"m-1"_s));
            return !held.isLoading() && held.hasValue();
        }));
        page = std::make_unique<MeetingDetailPageState>(*container, u"m-1"_s, auth);
        QObject::connect(page.get(), &MeetingDetailPageState::toastRequested,
                         [this](const QString &text, NolkTone) { toasts.append(text); });
        // Samples the spinner at every change. It comes and goes within a single call, so looking
        // at it afterwards would not show that it had been on.
        QObject::connect(page.get(), &MeetingDetailPageState::changed,
                         [this] { switchLoadingSeen.append(page->templateSwitchLoading()); });
        MeetingDetailPageDialogs dialogs;
        // Notes the opening and the current selection, then hands over to a static coroutine. The
        // callbacks move into its parameters, so they remain valid while it is suspended.
        dialogs.chooseTemplate = [this](QString current, MeetingDetailPageDialogs::TemplateLoader load, QString id,
                                        MeetingDetailPageDialogs::DefaultChoice onDefault,
                                        MeetingDetailPageDialogs::TemplateChoice onTemplate) {
            ++choosers;
            chooserSelection = current;
            return choose(this, std::move(load), std::move(id), std::move(onDefault), std::move(onTemplate));
        };
        dialogs.editTemplateNote
            = [this](QString markdown, MeetingDetailPageDialogs::TemplateNoteSave onSave, QString title) {
                  editorMarkdown = markdown;
                  editorTitle = title;
                  return edit(this, std::move(onSave));
              };
        page->setDialogs(std::move(dialogs));
        ASSERT_TRUE(waitFor(page->_loadDetail()));
        ASSERT_TRUE(page->detail());
        settle();
    }
    // The chooser as the user picks `pick` (a template, or the default when none).
    static QCoro::Task<> choose(MeetingDetailTemplateFlowTest *test, MeetingDetailPageDialogs::TemplateLoader load,
                                QString meetingId, MeetingDetailPageDialogs::DefaultChoice onDefault,
                                MeetingDetailPageDialogs::TemplateChoice onTemplate)
    {
        const MeetingTemplateCatalogResult catalog = co_await load(meetingId);
        test->loadedGroups = int(catalog.catalog.groups.size());
        // Asks for a second chooser while the first is still open. The page has to return without
        // calling the script again; if it did call it, the flag would still be set and the
        // choosers would nest without end.
        if (test->reenterChooser) {
            QCoro::Task<> again = test->page->_openTemplateChooser();
            co_await std::move(again);
        }
        if (test->pick)
            test->chosen = co_await onTemplate(*test->pick);
        else
            test->chosen = co_await onDefault();
    }
    static QCoro::Task<std::optional<bool>> edit(MeetingDetailTemplateFlowTest *test,
                                                 MeetingDetailPageDialogs::TemplateNoteSave onSave)
    {
        test->saved = co_await onSave(test->typed);
        co_return test->saved;
    }
    // Needs a loaded detail, so it may be used after openPage and not before.
    std::optional<MeetingTemplateNote> activeNote() const { return page->detail()->activeTemplateNote(); }
    // Reads the newest request to the path; there must be at least one, as the last element of an
    // empty list does not exist.
    QJsonObject lastBody(const QString &path) const { return gateway.requestsTo(path).constLast().json().object(); }

    std::shared_ptr<FakeMeetingTemplateService> templates;
    std::unique_ptr<MeetingDetailPageState> page;
    QStringList toasts;
    QList<bool> switchLoadingSeen;
    int choosers = 0;
    QString chooserSelection;
    // Starts at -1 so that a catalogue that was not loaded differs from one with no groups.
    int loadedGroups = -1;
    bool reenterChooser = false;
    std::optional<MeetingTemplateDefinition> pick;
    // Two levels with different meanings: an empty outer value says the chooser never got an
    // answer, an empty inner one says the choice was accepted, and an inner text is the reason for
    // a refusal.
    std::optional<std::optional<QString>> chosen;
    QString editorMarkdown;
    QString editorTitle;
    QString typed = u"# 改过的纪要"_s;
    std::optional<bool> saved;
};

TEST_F(MeetingDetailTemplateFlowTest, AChosenTemplateShowsItsNoteAtOnceUntilTheServersNoteHasItsId)
{
    // Two detail reads will lack the new note, and one more will show it in processing. The reload
    // after the submit uses the first, so the three loads below see it missing, then processing,
    // then succeeded.
    templates->setReads(2, 1);
    openPage(templateMeetingRow(R"({"templateNotes": [{"noteId": 501, "templateId": 12, "templateName": "项目周报",
                                                "status": "SUCCEEDED", "markdownContent": "# 旧纪要"}]})"));
    EXPECT_EQ(activeNote()->noteId, 501);
    // The spaces around the id test its cleaning: the request must carry the number 101, not the
    // text.
    pick = definition(u" 101 "_s, u"项目周会纪要"_s);
    reenterChooser = true;
    ASSERT_TRUE(waitFor(page->_openTemplateChooser()));
    settle();

    EXPECT_EQ(choosers, 1) << "the chooser opens once";
    EXPECT_EQ(chooserSelection, u"12"_s) << "the active note's template is the current selection";
    EXPECT_EQ(loadedGroups, 4);
    // The outer value is set and the inner one is empty, which means the submit was accepted.
    EXPECT_EQ(chosen, std::optional<std::optional<QString>>(std::optional<QString>()));
    EXPECT_FALSE(page->templateChooserOpen());
    const QJsonObject body = lastBody(kTasksPath);
    EXPECT_EQ(body.value(u"templateId"_s), QJsonValue(101)) << "made fit for the request";
    EXPECT_EQ(body.value(u"counterparty"_s), u"华东客户"_s);
    EXPECT_EQ(body.value(u"meetingId"_s), u"m-1"_s);
    // The reload after the submit still lacks the note: the optimistic one stays, the older note hidden.
    ASSERT_TRUE(activeNote());
    EXPECT_EQ(activeNote()->noteId, FakeMeetingTemplateService::kFirstNoteId);
    EXPECT_EQ(activeNote()->status, MeetingTemplateNoteStatus::pending);
    EXPECT_EQ(activeNote()->templateName, u"项目周会纪要"_s);
    // The server still returns note 501, but the optimistic note takes its place in the list
    // rather than joining it.
    EXPECT_EQ(page->detail()->templateNotes.size(), 1);
    EXPECT_EQ(page->optimisticTemplateNotes().size(), 1);
    EXPECT_TRUE(page->generatingPollActive()) << "a note in flight is polled for";
    ASSERT_TRUE(page->requestedTabIndex());
    // The requested index counts the tabs this meeting actually shows, so it is looked up in that
    // list instead of being compared with a fixed number.
    EXPECT_EQ(page->detail()->pageTabs().at(*page->requestedTabIndex()).tab, MeetingDetailTab::minutes);
    EXPECT_FALSE(switchLoadingSeen.contains(true)) << "a template shows its note, not the spinner";

    ASSERT_TRUE(waitFor(page->_loadDetail(true)));
    EXPECT_EQ(activeNote()->noteId, FakeMeetingTemplateService::kFirstNoteId);
    EXPECT_EQ(page->optimisticTemplateNotes().size(), 1) << "still unseen";

    ASSERT_TRUE(waitFor(page->_loadDetail(true)));
    EXPECT_TRUE(page->optimisticTemplateNotes().isEmpty()) << "the server's note has the id";
    EXPECT_EQ(activeNote()->status, MeetingTemplateNoteStatus::processing);

    ASSERT_TRUE(waitFor(page->_loadDetail(true)));
    EXPECT_EQ(activeNote()->status, MeetingTemplateNoteStatus::succeeded);
    EXPECT_TRUE(activeNote()->markdownContent.startsWith(u"# 项目周会纪要"_s));
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(MeetingDetailTemplateFlowTest, SwitchingToTheDefaultShowsTheSpinnerUntilTheReloadEvenWhenItFails)
{
    openPage(templateMeetingRow(R"({"templateNotes": [{"noteId": 501, "templateId": 12, "status": "SUCCEEDED",
                                                "markdownContent": "# 旧纪要"}]})"));
    ASSERT_TRUE(waitFor(page->_openTemplateChooser()));
    settle();
    // With nothing picked, the script takes the default. That is sent as the word "default", where
    // a template sends its number.
    EXPECT_EQ(lastBody(kTasksPath).value(u"templateId"_s), u"default"_s);
    EXPECT_EQ(chosen, std::optional<std::optional<QString>>(std::optional<QString>()));
    EXPECT_TRUE(switchLoadingSeen.contains(true)) << "the spinner while the detail reloads";
    EXPECT_FALSE(page->templateSwitchLoading());
    EXPECT_FALSE(activeNote()) << "the reloaded detail has the default minutes";
    EXPECT_TRUE(page->optimisticTemplateNotes().isEmpty());

    // Choose a template again, then back to the default while the detail cannot be read.
    pick = definition(u"102"_s, u"决策记录"_s);
    ASSERT_TRUE(waitFor(page->_openTemplateChooser()));
    settle();
    // Makes sure a template note is active again, otherwise the switch back would have nothing to
    // replace.
    ASSERT_TRUE(activeNote());
    pick.reset();
    // Drops the samples of the first switch, so the spinner has to appear again for the check
    // below to hold.
    switchLoadingSeen.clear();
    // The submit still succeeds; just the reading of the detail fails. That is why the chooser
    // gets no error text at the end even though the reload did not work.
    gateway.route("GET", kDetailPath, FakeResponse::error(503));
    ASSERT_TRUE(waitFor(page->_openTemplateChooser()));
    settle();
    EXPECT_TRUE(switchLoadingSeen.contains(true));
    EXPECT_FALSE(page->templateSwitchLoading()) << "a failed reload clears the spinner";
    EXPECT_EQ(chosen, std::optional<std::optional<QString>>(std::optional<QString>()));
}

TEST_F(MeetingDetailTemplateFlowTest, ARefusedSubmitAnswersItsTextAndChangesNothing)
{
    openPage();
    templates->setSubmitRefusal(u"模板已下线"_s);
    pick = definition(u"101"_s, u"项目周会纪要"_s);
    ASSERT_TRUE(waitFor(page->_openTemplateChooser()));
    settle();
    // The server's text comes back as the inner value for the chooser to display, so the page
    // raises no toast of its own and does not move to another tab.
    EXPECT_EQ(chosen, std::optional<std::optional<QString>>(u"模板已下线"_s));
    EXPECT_FALSE(activeNote());
    EXPECT_TRUE(page->optimisticTemplateNotes().isEmpty());
    EXPECT_TRUE(toasts.isEmpty()) << "the chooser shows it";
    EXPECT_FALSE(page->requestedTabIndex());
}

TEST_F(MeetingDetailTemplateFlowTest, ARetryResubmitsTheNotesOwnTemplateOnceAtATime)
{
    openPage(templateMeetingRow(R"({"templateNotes": [{"noteId": 502, "templateId": 12, "templateName": "项目周报",
                                                "status": "FAILED"}]})"));
    // A copy, because the active note changes once a retry is accepted and the last retry still
    // needs the failed one.
    const MeetingTemplateNote failed = *activeNote();
    templates->setSubmitRefusal(u"稍后再试"_s);
    bool firstDone = false;
    bool secondDone = false;
    // Spawned and not awaited, so control returns at the first suspension and the note's id can be
    // seen in the retrying set while the request is still running.
    spawnWith(page->_retryTemplateNote(failed), [&] { firstDone = true; });
    EXPECT_TRUE(page->retryingTemplateNotes().contains(502));
    spawnWith(page->_retryTemplateNote(failed), [&] { secondDone = true; });
    // Checked before the event loop runs again, so the second call must have ended without
    // suspending.
    EXPECT_TRUE(secondDone) << "a retry while one runs is ignored at once";
    // The callback refers to a local flag, so the first retry has to finish before the test leaves
    // this scope.
    ASSERT_TRUE(waitUntil([&] { return firstDone; }));
    settle();
    EXPECT_EQ(gateway.requestsTo(kTasksPath).size(), 1);
    EXPECT_EQ(lastBody(kTasksPath).value(u"templateId"_s), QJsonValue(12)) << "the id as the server sent it";
    EXPECT_TRUE(page->retryingTemplateNotes().isEmpty());
    EXPECT_EQ(toasts, QStringList {u"稍后再试"_s});

    templates->setSubmitRefusal(std::nullopt);
    // An accepted retry yields a new note under a new id. The failed note's template name is
    // carried over, since the retry sends just the template's id.
    ASSERT_TRUE(waitFor(page->_retryTemplateNote(failed)));
    EXPECT_EQ(activeNote()->noteId, FakeMeetingTemplateService::kFirstNoteId);
    EXPECT_EQ(activeNote()->templateName, u"项目周报"_s);
}

TEST_F(MeetingDetailTemplateFlowTest, TheNoteEditorSavesThroughTheServiceAndReloads)
{
    openPage(templateMeetingRow(R"({"templateNotes": [{"noteId": 501, "templateId": 12, "status": "SUCCEEDED",
                                                "markdownContent": "# 旧纪要"}]})"));
    ASSERT_TRUE(waitFor(page->_editTemplateNote(*activeNote())));
    EXPECT_EQ(editorMarkdown, u"# 旧纪要"_s);
    // The title reaches the editor trimmed, although the row holds spaces around it.
    EXPECT_EQ(editorTitle, u"周会"_s);
    EXPECT_EQ(saved, true);
    const QJsonObject body = lastBody(kEditPath);
    EXPECT_EQ(body.value(u"noteId"_s).toInteger(), 501);
    EXPECT_EQ(body.value(u"markdownContent"_s), typed);
    // The text comes back through a fresh read of the detail, so it also shows that the service
    // stored what was typed.
    EXPECT_EQ(activeNote()->markdownContent, typed) << "reloaded";

    templates->setEditRefusal(u"保存失败了"_s);
    // Cleared so that the false below must come from this save and not from the earlier one.
    saved.reset();
    ASSERT_TRUE(waitFor(page->_editTemplateNote(*activeNote())));
    EXPECT_EQ(saved, false);
    EXPECT_EQ(toasts, QStringList {u"保存失败了"_s});

    // Only a succeeded note opens the editor.
    MeetingTemplateNote generating = *activeNote();
    generating.status = MeetingTemplateNoteStatus::processing;
    // Emptied beforehand, because a script that ran would write the note's markdown into it.
    editorMarkdown.clear();
    ASSERT_TRUE(waitFor(page->_editTemplateNote(generating)));
    EXPECT_TRUE(editorMarkdown.isEmpty());
    // The two requests are the accepted save and the refused one; the note in processing sent
    // nothing.
    EXPECT_EQ(gateway.requestsTo(kEditPath).size(), 2);
}

} // namespace
} // namespace nolk::test
