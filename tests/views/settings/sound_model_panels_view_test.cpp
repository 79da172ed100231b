/*
 * These tests drive the sound and model settings panels the way a user would, with clicks and keys
 * in a shown window, and check both the screen and what was sent. The panels read through
 * providers in the base fixture's container, whose answers come from fake services that a test
 * adjusts before opening a panel or between steps. Widgets are looked up by object name each time,
 * since a panel may rebuild them after new data. Most steps are asynchronous, so a test clicks,
 * waits for a visible result, and only then counts requests. Two tests call pure helpers directly,
 * for initials and for the dashed border.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/settings/model/model_settings_panel.h"
#include "app/pages/settings/sound/sound_management_panel.h"
#include "app/pages/settings/sound/voiceprint_recording_view.h"
#include "app/providers/settings/settings_providers.h"
#include "app/services/audio/playback/pcm_stream_player.h"
#include "app/services/audio/playback/settings_preview_audio.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "app/widgets/composite/nolk_voiceprint_waveform.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/fake_gateway_onboarding.h"
#include "tests/support/fake_gateway/settings/fake_gateway_voice.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"
#include "tests/unit/voice/fake_pcm_playback_engine.h"
#include "tests/views/settings/settings_view_test_support.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The sound and model panels of a signed-in user in a shown window, over the
// demo's model settings and the fake voice routes.
class SoundModelPanelsTest : public AppStateHoldersTest {
protected:
    // The base fixture comes first because the fakes and the container used here belong to it.
    // English is loaded since the tests compare with literal English texts, and the model settings
    // are in place before any panel asks for them.
    void SetUp() override
    {
        AppStateHoldersTest::SetUp();
        ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"en"_s, std::nullopt, u"US"_s})));
        appState->data().modelSettings = fakeModelSettingsShowcase();
        // The returned service is the live fake behind the voice routes, so changing its fields
        // later changes what the next request is told.
        voice = FakeOnboardingService::install(gateway);
        window = makeSettingsTestWindow(QSize(1000, 760));
    }
    // Order matters here. Overlays close first, then the window takes its panels with it, then the
    // queued preview releases are awaited. The base goes last because the panels were built on its
    // container.
    void TearDown() override
    {
        dismissAllNolkDialogs();
        dismissAllNolkToasts();
        window.reset();
        settle();
        waitForSoundPreviewsReleased();
        // The other cases of the executable read the default catalogue.
        test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s}));
        AppStateHoldersTest::TearDown();
    }

    // Takes the first shown widget of that name and skips hidden ones, so a null result covers
    // both "absent" and "present but hidden". That is what the negative checks rely on.
    template<typename W = QWidget>
    W *visible(const QString &name) const
    {
        for (W *widget : window->findChildren<W *>(name)) {
            if (widget->isVisible())
                return widget;
        }
        return nullptr;
    }
    // Searches the route opened last, which is the one on top when dialogs stack. It gives null
    // when no dialog is open, and click then reports the failure.
    template<typename W = QWidget>
    W *inDialog(const QString &name) const
    {
        const QList<NolkDialogRoute *> routes = NolkDialogRoute::openRoutes();
        return routes.isEmpty() ? nullptr : routes.last()->findChild<W *>(name);
    }
    // A null widget fails the test here, but the assertion returns only from this helper. The test
    // body carries on after it, so callers must not lean on the click having happened.
    void click(QWidget *widget)
    {
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        settle();
    }
    static QStringList toastTexts()
    {
        QStringList texts;
        for (NolkToast *toast : nolkToastsOnScreen())
            texts.append(toast->semantics().label);
        return texts;
    }
    static bool hasDialog() { return !NolkDialogRoute::openRoutes().isEmpty(); }

    // Returns once the voiceprint card is on screen, so tests start from loaded data. Each header
    // the panel announces is appended to the list, and the last entry is the current one.
    SoundManagementPanel *openSound()
    {
        SoundManagementPanel::Params params;
        params.authService = auth;
        params.onHeaderChanged = [this](std::optional<SettingsSubpageHeader> header) { headers.append(header); };
        sound = new SoundManagementPanel(*container, std::move(params));
        window->layout()->addWidget(sound);
        waitUntil([&] { return visible(u"sound-voiceprint-card"_s) != nullptr; });
        settle();
        return sound;
    }
    // The scenarios section appears only after the settings have loaded, so this helper suits
    // successful loads. The failure test builds its panel by hand for that reason.
    ModelSettingsPanel *openModels()
    {
        models = new ModelSettingsPanel(*container);
        window->layout()->addWidget(models);
        waitUntil([&] { return visible(u"model-scenarios"_s) != nullptr; });
        settle();
        return models;
    }
    // Joins every text in the tile, the title included, with a bar between them. Callers therefore
    // test with contains, and a missing tile gives an empty string, which fails such a check
    // instead of crashing.
    QString scenarioSubtitle(const QString &key) const
    {
        auto *tile = visible<SettingsValueTile>(u"model-scenario-"_s + key);
        QStringList texts;
        for (const NolkText *text : tile ? tile->findChildren<NolkText *>() : QList<NolkText *>())
            texts.append(text->text());
        return texts.join(u'|');
    }

    std::shared_ptr<FakeOnboardingService> voice;
    std::unique_ptr<QWidget> window;
    // The window owns the panels. These guarded pointers turn null when it deletes them, so no
    // dangling pointer is left after TearDown.
    QPointer<SoundManagementPanel> sound;
    QPointer<ModelSettingsPanel> models;
    // An empty entry means the panel asked for the page's own title again, as it does on returning
    // home.
    QList<std::optional<SettingsSubpageHeader>> headers;
};

TEST_F(SoundModelPanelsTest, WithoutAVoiceprintOnlyTheRecordButtonShowsAndItOpensTheRecorder)
{
    openSound();
    auto *badge = visible<NolkBadge>(u"sound-voiceprint-badge"_s);
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->semantics().label, u"Not recorded"_s);
    EXPECT_FALSE(visible(u"sound-edit-name"_s));
    EXPECT_FALSE(visible(u"sound-my-voice-play"_s));
    auto *record = visible<DashedRecordButton>(u"sound-record-voiceprint"_s);
    ASSERT_TRUE(record);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(record)->text(QAccessible::Name), u"Record voiceprint"_s);
    // The read-aloud voice of the picked frequent model, with its label.
    auto *hint = visible<NolkText>(u"sound-timbre-hint"_s);
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->text(), u"Official voice for reading aloud · Current: Warm"_s);

    // The recorder is opened from the keyboard here, to show that the custom-drawn button takes
    // focus and answers Space like a normal one.
    record->setFocus(Qt::TabFocusReason);
    QTest::keyClick(record, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return sound->view() == SoundManagementPanel::View::recording; }));
    ASSERT_TRUE(sound->recordingView());
    EXPECT_EQ(sound->recordingNickname(), u"Me"_s) << "a blank nickname records as Me";
    // Two things are checked before the dereference: that a header was announced at all, and that
    // the last one is not the empty "home" entry.
    ASSERT_TRUE(!headers.isEmpty() && headers.last());
    EXPECT_EQ(headers.last()->title, u"Voiceprint recording"_s);
    ASSERT_TRUE(headers.last()->onBack);
    // Runs the callback that the header's back control would run, since this fixture has no page
    // around the panel to draw one.
    headers.last()->onBack();
    settle();
    EXPECT_EQ(sound->view(), SoundManagementPanel::View::home);
    EXPECT_FALSE(headers.last()) << "home again: the page's own title";
    ASSERT_TRUE(waitUntil([&] { return visible(u"sound-voiceprint-card"_s) != nullptr; }));
}

TEST_F(SoundModelPanelsTest, ARecordedVoiceprintShowsItsNameAndPlaysOnlyWithAVoice)
{
    // Set before the panel opens, so its first load already reports a voiceprint. The voice id is
    // left unset on purpose, and that is what hides the play button.
    voice->voiceprintRegistered = true;
    voice->voiceprintNickname = u"ada"_s;
    openSound();
    EXPECT_EQ(visible<NolkBadge>(u"sound-voiceprint-badge"_s)->semantics().label, u"Recorded"_s);
    EXPECT_EQ(visible<NolkText>(u"sound-voiceprint-name"_s)->text(), u"ada"_s);
    EXPECT_FALSE(visible(u"sound-my-voice-play"_s)) << "no voice id: nothing to play";
    auto *waveform = visible<NolkVoiceprintWaveform>(u"sound-voiceprint-waveform"_s);
    ASSERT_TRUE(waveform);
    EXPECT_EQ(waveform->state(), NolkVoiceprintWaveformState::idle);
    EXPECT_TRUE(visible(u"sound-edit-name"_s));
    EXPECT_TRUE(visible(u"sound-rerecord"_s));

    // Changing the fake alone does not reach the screen. The provider has to be invalidated so
    // that it loads again, and the open panel then shows the play button without being rebuilt by
    // the test.
    voice->voiceId = u"my-voice-1"_s;
    container->invalidate(voiceSettingsProvider);
    ASSERT_TRUE(waitUntil([&] { return visible(u"sound-my-voice-play"_s) != nullptr; }));
    EXPECT_EQ(visible<NolkButton>(u"sound-my-voice-play"_s)->semantics().label, u"Play"_s);
}

TEST_F(SoundModelPanelsTest, PreviewsTakeTurnsSoThatASecondOneStopsTheFirst)
{
    useGatewayDeployment();
    FakeVoiceGateway sockets(gateway);
    // Held: a preview plays until it is stopped.
    sockets.holdTts(true);
    auto engine = std::make_shared<FakePcmEngineScript>();
    // Every player created from here on gets a fake engine, and all of them share one script, so
    // no real audio device is touched. It is set before the panel opens.
    PcmStreamPlayer::setEngineFactoryForTesting([engine] { return std::make_unique<FakePcmPlaybackEngine>(engine); });
    voice->voiceprintRegistered = true;
    voice->voiceId = u"tone-523"_s;
    openSound();
    // Looks the button up on each call, because a rebuild may replace it between two polls. An
    // empty text stands for "not there now".
    const auto myVoiceLabel = [&] {
        auto *play = visible<NolkButton>(u"sound-my-voice-play"_s);
        return play ? play->semantics().label : QString();
    };
    // The label turns to Pause once the preview is active, and the waveform changes state with it.
    // The request count is awaited separately, because the text goes out over the socket on its
    // own schedule.
    click(visible(u"sound-my-voice-play"_s));
    ASSERT_TRUE(waitUntil([&] { return myVoiceLabel() == u"Pause"_s; })) << myVoiceLabel().toStdString();
    EXPECT_EQ(visible<NolkVoiceprintWaveform>(u"sound-voiceprint-waveform"_s)->state(),
              NolkVoiceprintWaveformState::previewing);
    ASSERT_TRUE(waitUntil([&] { return sockets.ttsRequestsOf(u"REQ_TTS_TEXT").size() == 1; }));
    EXPECT_EQ(sockets.ttsRequestsOf(u"REQ_TTS_TEXT").first().value("voiceId"_L1), u"tone-523"_s);

    // The official voice's preview: the own voice stops first.
    click(visible(u"sound-timbre-preview"_s));
    // Two requests in total means one for each preview. The first carried tone-523, the user's own
    // voice, and the second carries tone-440, the official one.
    ASSERT_TRUE(waitUntil([&] { return sockets.ttsRequestsOf(u"REQ_TTS_TEXT").size() == 2; }));
    EXPECT_EQ(myVoiceLabel(), u"Play"_s);
    EXPECT_EQ(sockets.ttsRequestsOf(u"REQ_TTS_TEXT").last().value("voiceId"_L1), u"tone-440"_s);
    // Sessions are keyed by voice id, so this asks whether the first voice's own session has
    // ended, not merely whether its button looks idle.
    EXPECT_FALSE(SettingsPreviewAudioCoordinator::instance().myVoice(auth).isActive(
        SoundManagementPanel::myVoiceSession(u"tone-523"_s)));
}

TEST_F(SoundModelPanelsTest, ABlankNameIsRefusedBeforeAnyRequestAndASavedOneShows)
{
    voice->voiceprintRegistered = true;
    voice->voiceprintNickname = u"Ada"_s;
    openSound();
    click(visible(u"sound-edit-name"_s));
    ASSERT_TRUE(waitUntil(&hasDialog));
    auto *field = inDialog<NolkTextField>(u"sound-name-field"_s);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), u"Ada"_s);
    // Three spaces are blank after trimming. Saving closes the dialog first and reports the
    // problem as a toast afterwards, so the two are awaited in that order.
    field->setText(u"   "_s);
    click(inDialog(u"sound-name-save"_s));
    ASSERT_TRUE(waitUntil([] { return NolkDialogRoute::openRoutes().isEmpty(); }));
    ASSERT_TRUE(waitUntil([] { return !nolkToastsOnScreen().isEmpty(); }));
    EXPECT_TRUE(toastTexts().contains(u"Enter a voiceprint name"_s)) << toastTexts().join(u'|').toStdString();
    EXPECT_EQ(requestsTo(FakeOnboardingService::kNicknamePath), 0);

    // The same dialog is opened again to show that Cancel leaves no trace either. The count is
    // still 0 because the refused save never reached the route.
    click(visible(u"sound-edit-name"_s));
    ASSERT_TRUE(waitUntil(&hasDialog));
    click(inDialog(u"sound-name-cancel"_s));
    ASSERT_TRUE(waitUntil([] { return NolkDialogRoute::openRoutes().isEmpty(); }));
    EXPECT_EQ(requestsTo(FakeOnboardingService::kNicknamePath), 0) << "Cancel changes nothing";

    click(visible(u"sound-edit-name"_s));
    ASSERT_TRUE(waitUntil(&hasDialog));
    // The name is trimmed before use: "  Grace  " is shown as "Grace", and the request body
    // carries the same trimmed text.
    inDialog<NolkTextField>(u"sound-name-field"_s)->setText(u"  Grace  "_s);
    click(inDialog(u"sound-name-save"_s));
    ASSERT_TRUE(waitUntil([&] {
        auto *name = visible<NolkText>(u"sound-voiceprint-name"_s);
        return name && name->text() == u"Grace"_s;
    }));
    EXPECT_EQ(postBodies(FakeOnboardingService::kNicknamePath).last().value(u"nickName"_s), u"Grace"_s);
}

TEST_F(SoundModelPanelsTest, InitialsAreTheFirstCharacterWithLatinLettersUpperCased)
{
    // Each name is trimmed, then its first whole character is taken. "  ada" gives "A", while the
    // accented small letter stays as it is, so upper-casing covers only the plain letters. The
    // emoji takes two UTF-16 units and must come out unbroken, and a blank name yields the
    // fallback.
    const struct {
        QString name;
        QString initials;
    } rows[] = {
        {u"  ada"_s, u"A"_s},
        {u"Zoë"_s, u"Z"_s},
        {u"\u00e9mile"_s, u"\u00e9"_s},
        {u"\u5f20\u4e09"_s, u"\u5f20"_s},
        {u"\U0001F600 x"_s, u"\U0001F600"_s},
        {u""_s, u"Me"_s},
        {u"   "_s, u"Me"_s},
    };
    for (const auto &row : rows)
        EXPECT_EQ(SoundManagementPanel::initialsFromName(row.name, u"Me"_s), row.initials) << row.name.toStdString();
}

TEST_F(SoundModelPanelsTest, TheRecordBorderIsDashedAlongEachContourFromItsStart)
{
    QPainterPath path;
    path.addRect(QRectF(0, 0, 20, 10)); // 60 long: six dashes of 6 with gaps of 4
    path.addRect(QRectF(100, 0, 7, 0)); // a second contour, 14 long, starts afresh
    // A dash and its gap take 10 together, so the first contour has dashes starting at 0, 10, 20,
    // 30, 40 and 50. The second runs 7 out and 7 back: one dash covers 0 to 6, and the next starts
    // at 10 and is cut off at 14, so it is 4 long.
    const QList<QPolygonF> dashes = dashedContours(path, 6, 4);
    // Adds up the segments instead of measuring end to end, because a dash that bends round a
    // corner is longer than the straight line between its ends.
    const auto lengthOf = [](const QPolygonF &dash) {
        qreal length = 0;
        for (qsizetype i = 1; i < dash.size(); ++i)
            length += std::hypot(dash.at(i).x() - dash.at(i - 1).x(), dash.at(i).y() - dash.at(i - 1).y());
        return length;
    };
    // Asserted, not merely expected, because the fixed indexes up to 7 below would run off the end
    // of a shorter list.
    ASSERT_EQ(dashes.size(), 6 + 2);
    EXPECT_EQ(dashes.at(0).first(), QPointF(0, 0));
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(lengthOf(dashes.at(i)), 6, 1e-9) << i;
    // The dash over the first corner turns it.
    EXPECT_EQ(dashes.at(2).size(), 3);
    EXPECT_EQ(dashes.at(6).first(), QPointF(100, 0)) << "each contour from its own start";
    EXPECT_NEAR(lengthOf(dashes.at(7)), 4, 1e-9) << "the last dash ends at the contour's end";
}

TEST_F(SoundModelPanelsTest, TheModelPanelListsScenariosAndOffersUpgradesAboveThePlan)
{
    openModels();
    EXPECT_EQ(scenarioSubtitle(u"chat"_s).contains(u"Nolk Lite"_s), true) << scenarioSubtitle(u"chat"_s).toStdString();
    EXPECT_TRUE(scenarioSubtitle(u"minutes"_s).contains(u"\u6807\u51c6\u7eaa\u8981"_s))
        << "the label a repeat filled in";
    auto *plans = visible<SettingsPanelSection>(u"model-plans"_s);
    ASSERT_TRUE(plans && plans->titleText());
    EXPECT_EQ(plans->titleText()->text(), u"Plans & available models · Current Plus"_s);
    // The current plan is Plus, so Free and Plus offer no action, and only the plans above it, Pro
    // and Max, do.
    EXPECT_FALSE(visible<SettingsValueTile>(u"model-plan-free"_s)->showsAction());
    EXPECT_FALSE(visible<SettingsValueTile>(u"model-plan-plus"_s)->showsAction());
    EXPECT_TRUE(visible<SettingsValueTile>(u"model-plan-pro"_s)->showsAction());
    EXPECT_EQ(visible<SettingsValueTile>(u"model-plan-max"_s)->actionText()->text(), u"Upgrade to unlock"_s);

    // The chat sheet: locked options above the plan offer the upgrade; a pick is saved.
    click(visible(u"model-scenario-chat"_s));
    ASSERT_TRUE(waitUntil(&hasDialog));
    EXPECT_EQ(NolkDialogRoute::openRoutes().last()->content()->accessibleName(), u"Choose a chat model"_s);
    auto *pro = inDialog<SettingsCheckableRow>(u"model-option-nolk-pro"_s);
    ASSERT_TRUE(pro);
    EXPECT_TRUE(pro->showsUpgradeChip());
    auto *lite = inDialog<SettingsCheckableRow>(u"model-option-nolk-lite"_s);
    ASSERT_TRUE(lite);
    // Either accessibility state is accepted, so the check holds whichever way the row reports
    // that it is the current choice.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(lite)->state().checked
                || QAccessible::queryAccessibleInterface(lite)->state().selected);
    // Picking what is already chosen closes the sheet like any other pick. The settle that follows
    // gives a stray request time to show up before the count is read.
    click(lite);
    ASSERT_TRUE(waitUntil([] { return NolkDialogRoute::openRoutes().isEmpty(); }));
    settle();
    EXPECT_EQ(postBodies(FakeAppStateService::kModelSettingsPath).size(), 0) << "the current choice sends nothing";

    click(visible(u"model-scenario-chat"_s));
    ASSERT_TRUE(waitUntil(&hasDialog));
    // A different pick must both update the tile and send exactly one request. Since the count was
    // 0 before, the first recorded body belongs to this click.
    click(inDialog(u"model-option-nolk-plus"_s));
    ASSERT_TRUE(waitUntil([&] { return scenarioSubtitle(u"chat"_s).contains(u"Nolk Plus"_s); }));
    ASSERT_TRUE(waitUntil([&] { return postBodies(FakeAppStateService::kModelSettingsPath).size() == 1; }));
    EXPECT_EQ(postBodies(FakeAppStateService::kModelSettingsPath).first(),
              (QJsonObject {{u"scenario"_s, u"chat"_s}, {u"modelId"_s, u"nolk-plus"_s}}));
    EXPECT_TRUE(nolkToastsOnScreen().isEmpty());
}

TEST_F(SoundModelPanelsTest, ARefusedChoiceRollsBackWithATipOrForReadAloudADangerToast)
{
    openModels();
    // Saves are refused only after the panel has loaded normally, so the rows start from real
    // values and there is something to roll back to.
    appState->refuseModelSaves(u""_s);
    const struct {
        QString scenario;
        QString option;
        QString before;
        bool danger;
    } rows[] = {
        {u"chat"_s, u"nolk-plus"_s, u"Nolk Lite"_s, false},
        {u"tts"_s, u"voice-bright"_s, u"Warm"_s, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.scenario.toStdString());
        // Without this, the toast left by the previous row would satisfy the wait below before the
        // new refusal had arrived.
        dismissAllNolkToasts();
        click(visible(u"model-scenario-"_s + row.scenario));
        ASSERT_TRUE(waitUntil(&hasDialog));
        click(inDialog(u"model-option-"_s + row.option));
        ASSERT_TRUE(waitUntil([] { return !nolkToastsOnScreen().isEmpty(); }));
        const NolkToast *toast = nolkToastsOnScreen().last();
        EXPECT_EQ(toast->semantics().label, u"Couldn\u2019t save the default model."_s);
        // The two kinds of toast carry the same text. A border colour is set only on the danger
        // one, which is expected for read-aloud and not for chat.
        EXPECT_EQ(toast->borderColor().has_value(), row.danger);
        // The old label must be back in the tile, which shows that the refused choice did not stay
        // on screen.
        ASSERT_TRUE(waitUntil([&] { return scenarioSubtitle(row.scenario).contains(row.before); }))
            << scenarioSubtitle(row.scenario).toStdString();
    }
}

TEST_F(SoundModelPanelsTest, AFailedLoadShowsTheErrorWithReload)
{
    // The route fails before the panel is created, so the very first load goes wrong and the
    // scenarios section never appears.
    appState->setFailing(FakeAppStateService::kModelSettingsPath.toString(), true);
    models = new ModelSettingsPanel(*container);
    window->layout()->addWidget(models);
    ASSERT_TRUE(waitUntil([&] { return models->findChild<SettingsPanelError *>() != nullptr; }));
    auto *error = models->findChild<SettingsPanelError *>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->messageText()->text(), u"Couldn't load model settings."_s);
    // The route has to recover before the click. Reload then asks again and the same panel
    // replaces its error with the scenarios.
    appState->setFailing(FakeAppStateService::kModelSettingsPath.toString(), false);
    click(error->reloadButton());
    ASSERT_TRUE(waitUntil([&] { return visible(u"model-scenarios"_s) != nullptr; }));
}

} // namespace
} // namespace nolk::test
