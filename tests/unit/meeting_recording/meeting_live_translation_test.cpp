/*
 * Drives live translation from parsing a language code up to what the translation tab lists. A
 * controller is bound to two lambdas, one telling whether the session is ready and one recording
 * the switches sent, and is fed acknowledgements and translated segments by hand. A fake clock
 * moves its acknowledgement timeout, so fifteen seconds pass without real waiting. The last test
 * takes the tab filter through entering, leaving and entering again, where the answers depend on
 * the order of those calls.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/meeting/meeting_ws_messages.h"
#include "app/services/meeting/translation/meeting_live_translation_controller.h"
#include "app/services/meeting/translation/meeting_translation_language_prefs.h"
#include "app/services/meeting/translation/meeting_translation_tab_filter.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using Target = MeetingTranslationTarget;
namespace target = meeting_translation_target;

TEST(MeetingTranslationTargetTest, ParsesCodesAliasesAndLegacyNamesAndRefusesTheRest)
{
    // Parsing trims, ignores case and takes underscore or hyphen, so "  ZH_cn " gives zhCN. The
    // region is not simply dropped: "EN-gb" falls back to enUS, but "pt-BR", "zh-hk" and
    // "zh-Hans-CN" are refused even though "zh-Hans" is accepted.
    const struct {
        std::optional<QString> text;
        std::optional<Target> parsed;
    } cases[] = {
        {u"  ZH_cn "_s, Target::zhCN}, {u"zh_TW"_s, std::nullopt},   {u"zh-Hant-HK"_s, std::nullopt},
        {u"zh-hk"_s, std::nullopt},    {u"jp"_s, Target::jaJP},      {u"EN-gb"_s, Target::enUS},
        {u"en_US"_s, Target::enUS},    {u"pt-BR"_s, std::nullopt},   {u"zh-Hans-CN"_s, std::nullopt},
        {u"zh-Hans"_s, Target::zhCN},  {u""_s, std::nullopt},        {u"   "_s, std::nullopt},
        {std::nullopt, std::nullopt},  {u"fil_ph"_s, Target::filPH}, {u"kr"_s, Target::koKR},
        {u"ar"_s, Target::arAE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(target::tryParse(c.text), c.parsed) << c.text.value_or(u"(none)"_s).toStdString();

    EXPECT_EQ(target::fromLegacyName(u"ko"_s), Target::koKR);
    EXPECT_EQ(target::fromLegacyName(u" ko"_s), std::nullopt) << "legacy names are compared as they are";
    EXPECT_EQ(target::all().size(), 10);
    EXPECT_EQ(target::apiCode(Target::filPH), u"fil-PH"_s);
    EXPECT_EQ(target::textForm(Target::esMX), u"MeetingTranslationTarget.esMX"_s);
    // Round trip over the whole list: a target whose API code did not parse back could be saved
    // but never loaded again.
    for (Target t : target::all())
        EXPECT_EQ(target::tryParse(target::apiCode(t)), t);
}

TEST(MeetingTranslationTargetTest, TheStoredTargetWinsOverTheLegacyKeyAndTheLocaleDefault)
{
    // A Chinese locale translates into English and the others tried here, the empty code included,
    // into Chinese. The default therefore differs from the language the user already reads.
    EXPECT_EQ(MeetingTranslationLanguagePrefs::defaultsForLocale(u"zh"_s), Target::enUS);
    EXPECT_EQ(MeetingTranslationLanguagePrefs::defaultsForLocale(u"ZH-hk"_s), Target::enUS);
    for (const QString &code : {u"en"_s, u"ja"_s, u"ar"_s, QString()})
        EXPECT_EQ(MeetingTranslationLanguagePrefs::defaultsForLocale(code), Target::zhCN) << code.toStdString();

    // The steps below build on one shared store: nothing stored, then the legacy key alone, then
    // both keys. Reordering them changes what the later loads see.
    PreferencesStore &prefs = PreferencesStore::instance();
    const QString key = MeetingTranslationLanguagePrefs::kKey.toString();
    const QString legacy = MeetingTranslationLanguagePrefs::kLegacyKey.toString();
    EXPECT_EQ(MeetingTranslationLanguagePrefs::load(u"zh"_s), Target::enUS) << "nothing stored";
    ASSERT_EQ(test::waitFor(prefs.setString(legacy, u"ko"_s)), true);
    EXPECT_EQ(MeetingTranslationLanguagePrefs::load(u"en"_s), Target::koKR) << "the legacy key alone";
    ASSERT_EQ(test::waitFor(prefs.setString(key, u"th-TH"_s)), true);
    EXPECT_EQ(MeetingTranslationLanguagePrefs::load(u"en"_s), Target::thTH);
    // The current key is present but does not parse. The result is the default for "en", zhCN, and
    // not the koKR that the legacy key still holds.
    ASSERT_EQ(test::waitFor(prefs.setString(key, u"zh-TW"_s)), true);
    EXPECT_EQ(MeetingTranslationLanguagePrefs::load(u"en"_s), Target::zhCN)
        << "an unparsable value gives the default even when the legacy key is valid";
    EXPECT_EQ(prefs.getString(legacy), u"ko"_s) << "loading migrates nothing";

    ASSERT_EQ(test::waitFor(MeetingTranslationLanguagePrefs::save(Target::viVN)), true);
    EXPECT_EQ(prefs.getString(key), u"vi-VN"_s);
}

TEST(MeetingTranslationTargetTest, LabelsAndTheResolvedTarget)
{
    const S texts = S::current();
    EXPECT_EQ(meetingTranslationDirectionLabel(texts, Target::enUS),
              texts.meetingTranslationSourceAuto() + u" \u2192 "_s + texts.meetingTranslationLangEn());
    EXPECT_EQ(meetingTranslationDetectedSourceLabel(texts, Target::jaJP),
              texts.meetingTranslationDetectedPrefix() + texts.meetingTranslationLangJa());
    // The underscore form "ko_kr" is parsed like any other input and beats the fallback. "zh-TW"
    // does not parse, so the label of the fallback, English, is used.
    EXPECT_EQ(meetingTranslationLabeledFromApiCode(texts, u"ko_kr"_s, Target::enUS),
              texts.meetingTranslationLabeledKo());
    EXPECT_EQ(meetingTranslationLabeledFromApiCode(texts, u"zh-TW"_s, Target::enUS),
              texts.meetingTranslationLabeledEn());

    const QString failed = texts.meetingTranslationFailed();
    // A blank detail, or one that only repeats the general failure text, gives the plain title, so
    // the banner never says the same thing twice. Other details are trimmed and put into the
    // longer text.
    EXPECT_EQ(meetingTranslationErrorBannerTitle(texts, u"   "_s), failed);
    EXPECT_EQ(meetingTranslationErrorBannerTitle(texts, u" "_s + failed + u" "_s), failed);
    EXPECT_EQ(meetingTranslationErrorBannerTitle(texts, u" quota gone "_s),
              texts.meetingTranslationFailedWithDetail(u"quota gone"_s));

    // Translating a language into itself is avoided: English to English becomes Chinese, and
    // Chinese to Chinese becomes English. Where the two differ, or the first is unknown, the
    // second argument is returned unchanged.
    EXPECT_EQ(meetingTranslationResolvedTarget(Target::enUS, Target::enUS), Target::zhCN);
    EXPECT_EQ(meetingTranslationResolvedTarget(Target::zhCN, Target::zhCN), Target::enUS);
    EXPECT_EQ(meetingTranslationResolvedTarget(Target::zhCN, Target::jaJP), Target::jaJP);
    EXPECT_EQ(meetingTranslationResolvedTarget(std::nullopt, Target::arAE), Target::arAE);
}

// Target and message default to absent, which a case can thereby tell from a present but blank
// text.
BackMeetingTranslateAckData translateAck(bool enabled, const QString &status, std::optional<QString> target = {},
                                         std::optional<QString> message = {})
{
    BackMeetingTranslateAckData ack;
    ack.enabled = enabled;
    ack.status = status;
    ack.targetLanguage = std::move(target);
    ack.message = std::move(message);
    return ack;
}

// The language defaults to "en-US", so a packet without one has to be asked for with an explicit
// std::nullopt.
BackMeetingSegmentTranslateData segmentTranslate(const QString &segmentId, const QString &text,
                                                 std::optional<QString> errorCode = {},
                                                 std::optional<QString> target = u"en-US"_s)
{
    BackMeetingSegmentTranslateData data;
    data.segmentId = segmentId;
    data.translatedText = text;
    data.targetLanguage = std::move(target);
    data.errorCode = std::move(errorCode);
    return data;
}

// One recorded call of the send callback. The defaulted comparison lets a test check a whole list
// of sends at once, including that a disable carries no language.
struct SentSwitch {
    bool enabled;
    std::optional<QString> target;
    bool operator==(const SentSwitch &) const = default;
};

// Binds a controller to the fixture's own state. The clock is declared before the controller, so
// it is in place when the controller is built and is destroyed after it.
class LiveTranslationControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first callback reads the member at call time, so a test can take the session down
        // and bring it back by assigning to it without binding again.
        controller.bindWs([this] { return ready; },
                          [this](bool enabled, const std::optional<QString> &language) {
                              sent.append({enabled, language});
                          });
    }
    ScopedFakeClock clock;
    MeetingLiveTranslationController controller;
    bool ready = true;
    QList<SentSwitch> sent;
    // Returns source text and speaker name, in that order, and knows "s1" alone. It is a member so
    // that a test can replace it to play a segment that has left the list.
    MeetingLiveTranslationController::SourceLookup lookup
        = [](const QString &id) -> std::optional<std::pair<QString, QString>> {
        if (id == u"s1"_s)
            return std::pair(u"Hello there"_s, u"Ann"_s);
        return std::nullopt;
    };
};

TEST_F(LiveTranslationControllerTest, TheSwitchWaitsFifteenSecondsForItsAcknowledgement)
{
    const S texts = S::current();
    QSignalSpy changes(&controller, &MeetingLiveTranslationController::changed);
    controller.enableOnTabEnter();
    // The language travels with the request as an API code, while the controller itself holds the
    // enum value.
    EXPECT_EQ(sent, (QList<SentSwitch> {{true, u"en-US"_s}}));
    EXPECT_TRUE(controller.isEnabled()) << "on as soon as the request goes out";
    EXPECT_TRUE(controller.isAckPending());
    EXPECT_EQ(changes.size(), 1);

    // Checks both sides of the limit: at 14999 ms the switch still counts as on, and at 15000 ms
    // it goes off with the timeout error.
    clock.clock().advance(14999ms);
    EXPECT_TRUE(controller.isEnabled());
    clock.clock().advance(1ms);
    EXPECT_FALSE(controller.isEnabled());
    EXPECT_EQ(controller.errorText(), texts.meetingTranslationTimeout());

    controller.retryEnable();
    EXPECT_EQ(sent.last(), (SentSwitch {true, u"en-US"_s})) << "the retry asks for the timed-out language";
    EXPECT_FALSE(controller.errorText()) << "a new request clears the error";
    // The acknowledgement may name another language than the one requested. Here "en-US" was asked
    // for and "ja-JP" comes back.
    controller.onTranslateAck(translateAck(true, u"success"_s, u"ja-JP"_s));
    EXPECT_TRUE(controller.isEnabled());
    EXPECT_FALSE(controller.isAckPending());
    EXPECT_EQ(controller.target(), Target::jaJP) << "the server's language is adopted";
    // Twenty seconds exceed the limit, so a timer left over from the retry would have fired by now
    // and set the timeout error.
    clock.clock().advance(20s);
    EXPECT_FALSE(controller.errorText()) << "the watchdog was cancelled";

    controller.disableOnTabLeave();
    EXPECT_EQ(sent.last(), (SentSwitch {false, std::nullopt}));
    clock.clock().advance(15s);
    EXPECT_FALSE(controller.isEnabled());
    EXPECT_FALSE(controller.errorText()) << "a disable that times out sets no error";
}

TEST_F(LiveTranslationControllerTest, AcknowledgementsAndAnUnreadySession)
{
    const S texts = S::current();
    // With the session not ready, nothing is sent and hence no acknowledgement is awaited. The
    // error appears at once instead of after fifteen seconds.
    ready = false;
    controller.enableOnTabEnter();
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_FALSE(controller.isEnabled());
    EXPECT_EQ(controller.errorText(), texts.meetingTranslationUnavailable());
    EXPECT_FALSE(controller.isAckPending());

    const struct {
        const char *name;
        BackMeetingTranslateAckData ack;
        bool enabled;
        std::optional<QString> error;
        Target target;
    } cases[] = {
        {"refusal with a message keeps it as sent", translateAck(true, u"error"_s, {}, u" no quota "_s), false,
         u" no quota "_s, Target::enUS},
        {"refusal without one", translateAck(true, u"error"_s, {}, u"  "_s), false, texts.meetingTranslationFailed(),
         Target::enUS},
        {"success with enabled false: off without error", translateAck(false, u"success"_s), false, std::nullopt,
         Target::enUS},
        {"a Traditional Chinese code leaves the target", translateAck(true, u"success"_s, u"zh-TW"_s), true,
         std::nullopt, Target::enUS},
    };
    ready = true;
    // The cases run one after another on the same controller. Enabling first clears the error of
    // the case before, so the values compared come from this case's acknowledgement.
    for (const auto &c : cases) {
        controller.enableOnTabEnter();
        controller.onTranslateAck(c.ack);
        EXPECT_EQ(controller.isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(controller.errorText(), c.error) << c.name;
        EXPECT_EQ(controller.target(), c.target) << c.name;
    }
    // The last case left translation on, so this sends a disable for the refusal below to answer.
    controller.disableOnTabLeave();
    controller.onTranslateAck(translateAck(false, u"error"_s, {}, u"bad"_s));
    EXPECT_FALSE(controller.errorText()) << "a refused disable sets no error";
}

TEST_F(LiveTranslationControllerTest, TranslatedSegmentsKeepTheirPlaceAndSpeaker)
{
    controller.onSegmentTranslate(segmentTranslate(u"s1"_s, u"Hi"_s), lookup);
    EXPECT_TRUE(controller.items().isEmpty()) << "ignored while off";

    controller.enableOnTabEnter();
    // Id and text arrive padded and are stored trimmed. The acknowledgement is still outstanding
    // at this point, yet the item is accepted because the switch already counts as on.
    controller.onSegmentTranslate(segmentTranslate(u" s1 "_s, u" Hallo "_s), lookup);
    controller.onSegmentTranslate(segmentTranslate(u"s2"_s, u"Zwei"_s, {}, std::nullopt), lookup);
    // Neither a blank text without an error code nor a blank id makes an item, which is why the
    // count below is 2 after four packets.
    controller.onSegmentTranslate(segmentTranslate(u"s3"_s, u"   "_s), lookup);
    controller.onSegmentTranslate(segmentTranslate(u"  "_s, u"x"_s), lookup);
    ASSERT_EQ(controller.items().size(), 2) << "a translation before the acknowledgement is kept; blanks add nothing";
    EXPECT_EQ(controller.items()[0],
              (MeetingTranslationTurnItem {u"s1"_s, u"Ann"_s, u"Hello there"_s, u"Hallo"_s, u"en-US"_s, false}));
    EXPECT_EQ(controller.items()[1].targetLanguage, u"en-US"_s) << "without a language, the current target's";

    lookup = [](const QString &) { return std::nullopt; }; // the segment left the page's list
    // Updating "s1" replaces translation and language in place. Speaker and source text survive
    // from the first packet, because the lookup no longer finds the segment.
    controller.onSegmentTranslate(segmentTranslate(u"s1"_s, u"Servus"_s, {}, u"de-DE"_s), lookup);
    ASSERT_EQ(controller.items().size(), 2);
    EXPECT_EQ(controller.items()[0],
              (MeetingTranslationTurnItem {u"s1"_s, u"Ann"_s, u"Hello there"_s, u"Servus"_s, u"de-DE"_s, false}));

    // An error code turns the packet into a failed item and its text is dropped. Unlike the blank
    // "s3", the segment then counts as having a translation entry.
    controller.onSegmentTranslate(segmentTranslate(u"s4"_s, u"text"_s, u"TRANSLATE_FAIL"_s), lookup);
    ASSERT_EQ(controller.items().size(), 3);
    EXPECT_TRUE(controller.items()[2].failed);
    EXPECT_TRUE(controller.items()[2].translation.isEmpty());
    EXPECT_TRUE(controller.hasTranslationFor(u"s4"_s)) << "a failed item counts";
    EXPECT_FALSE(controller.hasTranslationFor(u"s3"_s));

    QSignalSpy changes(&controller, &MeetingLiveTranslationController::changed);
    // An unknown or a blank id removes nothing and must stay silent. The padded " s2" below is
    // trimmed, matches, and gives exactly one signal.
    controller.removeItemForSegment(u"nope"_s);
    controller.removeItemForSegment(u"  "_s);
    EXPECT_EQ(changes.size(), 0);
    controller.removeItemForSegment(u" s2"_s);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(controller.items().size(), 2);
    EXPECT_FALSE(controller.itemForSegment(u"s2"_s));
}

TEST_F(LiveTranslationControllerTest, ChangingTheTargetStoresItAndAsksOnlyWhenNeeded)
{
    controller.enableOnTabEnter();
    controller.onTranslateAck(translateAck(true, u"success"_s, u"en-US"_s));
    ASSERT_TRUE(test::waitFor(controller.changeTarget(Target::enUS)));
    EXPECT_EQ(sent.size(), 1) << "the current target again while on sends nothing";

    // A different target while on is both stored and requested again, since the server has to be
    // told the new language.
    ASSERT_TRUE(test::waitFor(controller.changeTarget(Target::koKR)));
    EXPECT_EQ(sent.last(), (SentSwitch {true, u"ko-KR"_s}));
    EXPECT_EQ(PreferencesStore::instance().getString(MeetingTranslationLanguagePrefs::kKey.toString()), u"ko-KR"_s);
    controller.onTranslateAck(translateAck(true, u"success"_s, u"ko-KR"_s));

    controller.disableOnTabLeave();
    controller.onTranslateAck(translateAck(false, u"success"_s));
    // The count stays at 3: the first enable, the switch to Korean and the disable. Storing a
    // choice while the tab is left must not turn translation on.
    ASSERT_TRUE(test::waitFor(controller.changeTarget(Target::koKR)));
    EXPECT_EQ(sent.size(), 3) << "while off without a pending enable: stored only";

    ready = false;
    controller.enableOnTabEnter(); // unavailable: the enable stays pending
    ready = true;
    // The target is unchanged, which sent nothing while translation was on. Here the refused
    // enable is still wanted, so picking the language acts as a retry.
    ASSERT_TRUE(test::waitFor(controller.changeTarget(Target::koKR)));
    EXPECT_EQ(sent.last(), (SentSwitch {true, u"ko-KR"_s})) << "a pending enable is sent again";

    const qsizetype before = sent.size();
    // Stores the language and adopts it without telling the server, even though an enable has just
    // been sent.
    ASSERT_TRUE(test::waitFor(controller.setTargetLocally(Target::arAE)));
    EXPECT_EQ(sent.size(), before);
    EXPECT_EQ(controller.target(), Target::arAE);
    EXPECT_EQ(PreferencesStore::instance().getString(MeetingTranslationLanguagePrefs::kKey.toString()), u"ar-AE"_s);
}

// Builds a segment with predictable text. It is held by a shared pointer, so a test can finish a
// segment that is already in its list.
MeetingSegmentPtr segment(const QString &id, bool completed = true)
{
    auto s = std::make_shared<MeetingSegment>();
    s->segmentId = id;
    s->fixedText = u"text "_s + id;
    s->completed = completed;
    return s;
}

QStringList idsOf(const QList<MeetingSegmentPtr> &segments)
{
    QStringList ids;
    for (const MeetingSegmentPtr &s : segments)
        ids.append(s->segmentId);
    return ids;
}

TEST(MeetingTranslationTabFilterTest, ListsOnlyWhatAroseWhileTheTabWasShown)
{
    MeetingTranslationTabFilter filter;
    QList<MeetingSegmentPtr> list;
    // s1 to s11 are finished and s12 is still being spoken, which decides what counts as visible
    // after the entry below.
    for (int i = 1; i <= 12; ++i)
        list.append(segment(u"s"_s + QString::number(i), i < 12));
    EXPECT_TRUE(filter.visibleSegments(list).isEmpty()) << "nothing before the first entry";
    filter.markExcludedIfNeeded(false, u"s0"_s);
    EXPECT_TRUE(filter.excludedSegmentIds().isEmpty()) << "nothing is excluded before the first entry";

    filter.onEnterTab(list);
    // The index is the list's length at entry. Segments from position 12 on are candidates, and
    // s12 at position 11 shows as well because it was unfinished.
    EXPECT_EQ(filter.entryIndex(), 12);
    // True means the tab is shown while the segment is created, so s13 is not excluded. The call
    // comes before the append, as the id is known by then.
    filter.markExcludedIfNeeded(true, u"s13"_s);
    list.append(segment(u"s13"_s, false));
    EXPECT_EQ(idsOf(filter.visibleSegments(list)), (QStringList {u"s12"_s, u"s13"_s}))
        << "the one being spoken at entry and those after it";
    // Finishing s12 does not hide it again: it was chosen for being unfinished at the moment of
    // entry.
    list[11]->completed = true;
    filter.markExcludedIfNeeded(true, u"s14"_s);
    list.append(segment(u"s14"_s, false));

    // s12 translated, s13 not, s14 still spoken (and translated so far).
    QSet<QString> translated {u"s12"_s, u"s14"_s};
    QStringList removed;
    // Leaving drops what has no lasting translation. s13 was never translated, and s14 goes
    // although it is translated, because it is still being spoken and its text may change. The
    // finished and translated s12 stays.
    filter.onLeaveTab([&](const QString &id) { return translated.contains(id); },
                      [&](const QString &id) { removed.append(id); }, list);
    EXPECT_EQ(removed, (QStringList {u"s14"_s, u"s13"_s}));

    // Created while the tab is hidden, s15 is excluded for good. Its position lies past the entry
    // index, so the index alone would let it through on the next entry.
    filter.markExcludedIfNeeded(false, u"s15"_s);
    list.append(segment(u"s15"_s));
    filter.onEnterTab(list);
    // A second entry with 15 segments does not move the index to 15, otherwise s12 would vanish
    // from the list.
    EXPECT_EQ(filter.entryIndex(), 12) << "the first entry's index stays";
    filter.markExcludedIfNeeded(true, u"s16"_s);
    list.append(segment(u"s16"_s));
    // s13 and s14 are missing because leaving excluded them, and s15 because it arose while
    // hidden.
    EXPECT_EQ(idsOf(filter.visibleSegments(list)), (QStringList {u"s12"_s, u"s16"_s}))
        << "a segment created while hidden never shows";

    QStringList removedAgain;
    // Every id counts as translated and s16 is finished, so there is nothing left for the callback
    // to remove.
    filter.onLeaveTab([](const QString &) { return true; }, [&](const QString &id) { removedAgain.append(id); }, list);
    EXPECT_TRUE(removedAgain.isEmpty()) << "nothing to collect";
}

} // namespace
} // namespace nolk::test
