/*
 * Pins down the rules of a recording session as plain function calls on literal input: texts for
 * durations, logs and start times, the reaction to a changed microphone list, and the limits on
 * speaker names. The name rules build on one another, with length and maximum giving the limit
 * that the input formatter then enforces while typing. Apart from the three devices defined at the
 * top, the tests share no state.
 */
#include "app/services/meeting/recording/meeting_mic_device_change.h"
#include "app/services/meeting/recording/meeting_record_page_state.h"
#include "app/services/meeting/recording/meeting_record_start_time.h"
#include "app/services/meeting/recording/meeting_speaker_rename_manager.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

using Action = MeetingMicDeviceChangeAction;

const InputDevice kHeadset {u"usb-headset"_s, u"Headset H"_s};
const InputDevice kBuiltIn {u"builtin"_s, u"Built-in"_s};
const InputDevice kUsbMic {u"usb-mic"_s, u"USB Mic"_s};

TEST(MeetingRecordSessionRulesTest, DurationTextKeepsCountingHoursPastADay)
{
    // Milliseconds are cut off, not rounded, so 999 is still zero. 3,723,000 ms are 3723 s, or 1 h
    // 2 min 3 s, and hours run on past 24 and past two digits.
    const struct {
        qint64 ms;
        const char *text;
    } cases[] = {{0, "00:00:00"},
                 {999, "00:00:00"},
                 {3'723'000, "01:02:03"},
                 {90'000'000, "25:00:00"},
                 {442'800'000, "123:00:00"}};
    for (const auto &c : cases)
        EXPECT_EQ(formatMeetingRecordDuration(c.ms), QString::fromUtf8(c.text)) << c.ms;
}

TEST(MeetingRecordSessionRulesTest, LongLogTextsAreClippedWithTheCountLeftOut)
{
    EXPECT_EQ(meetingRecordClipForLog(QString(120, u'a')), QString(120, u'a'));
    // 150 characters keep the first 120 and report the other 30. Exactly 120 is not clipped.
    EXPECT_EQ(meetingRecordClipForLog(QString(150, u'a')), QString(120, u'a') + u"…(+30)"_s);
}

TEST(MeetingRecordSessionRulesTest, StartTimeUsesTheChineseAndJapanesePatternElseTheMonthName)
{
    // Single-digit day, hour and minute show which parts are padded: the time is, the month and
    // day are not.
    const QDateTime time(QDate(2024, 3, 5), QTime(9, 7), QTimeZone::systemTimeZone());
    EXPECT_EQ(formatMeetingRecordingStartedAt(time, QLocale(u"zh_CN"_s)), u"3月5日 09:07"_s);
    EXPECT_EQ(formatMeetingRecordingStartedAt(time, QLocale(u"ja_JP"_s)), u"3月5日 09:07"_s);
    EXPECT_EQ(formatMeetingRecordingStartedAt(time, QLocale(u"en_US"_s)), u"Mar 5, 09:07"_s);
    // Western digits even where the locale's own differ.
    EXPECT_TRUE(formatMeetingRecordingStartedAt(time, QLocale(u"ar_AE"_s)).contains(u"09:07"_s));
}

TEST(MeetingRecordSessionRulesTest, MicDeviceChangeDecisionTable)
{
    // The active input counts as lost when it was in the previous list and is gone from the new
    // one; the fallback is the default if listed, else the first device. Otherwise an earlier lost
    // id is reported as back when it is new to the list. An expected value of {} is the decision
    // with nothing to do.
    const struct {
        const char *name;
        std::optional<QString> lost;
        QList<InputDevice> devices;
        QList<InputDevice> previous;
        std::optional<InputDevice> active;
        std::optional<QString> defaultId;
        MeetingMicDeviceChangeDecision expected;
    } cases[] = {
        {"the only device went away",
         {},
         {},
         {kHeadset},
         kHeadset,
         {},
         {.action = Action::noDeviceAvailable, .lostDeviceLabel = kHeadset.label}},
        {"falls back to the default",
         {},
         {kUsbMic, kBuiltIn},
         {kHeadset, kUsbMic, kBuiltIn},
         kHeadset,
         kBuiltIn.id,
         {.action = Action::switchedToFallback, .fallbackDevice = kBuiltIn, .lostDeviceLabel = kHeadset.label}},
        {"falls back to the first without a listed default",
         {},
         {kUsbMic, kBuiltIn},
         {kHeadset, kUsbMic},
         kHeadset,
         u"gone"_s,
         {.action = Action::switchedToFallback, .fallbackDevice = kUsbMic, .lostDeviceLabel = kHeadset.label}},
        {"nothing lost", u" "_s, {kBuiltIn, kUsbMic}, {kBuiltIn}, kBuiltIn, {}, {}},
        {"the lost one was there before", kHeadset.id, {kHeadset, kBuiltIn}, {kHeadset, kBuiltIn}, kBuiltIn, {}, {}},
        {"the lost one is still away", kHeadset.id, {kBuiltIn, kUsbMic}, {kBuiltIn}, kBuiltIn, {}, {}},
        {"the lost one is back",
         u" usb-headset "_s,
         {kBuiltIn, kHeadset},
         {kBuiltIn},
         kBuiltIn,
         {},
         {.action = Action::previousDeviceReappeared, .reappearedDevice = kHeadset}},
        {"an active input that was never listed is not lost", {}, {kBuiltIn}, {kBuiltIn}, kHeadset, {}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decideMeetingMicDeviceChange(c.lost, c.devices, c.previous, c.active, c.defaultId), c.expected)
            << c.name;
}

TEST(MeetingRecordSessionRulesTest, PinnedInputIsReassertedOnlyWhenTheDefaultReallyMoved)
{
    // The first id is the pinned input, the second the new default. Both are trimmed, and a
    // missing or blank one never leads to a reassertion.
    EXPECT_TRUE(shouldReassertPinnedInputOnSystemDefaultChange(u"a"_s, u"b"_s));
    EXPECT_FALSE(shouldReassertPinnedInputOnSystemDefaultChange(u" a "_s, u"a"_s));
    EXPECT_FALSE(shouldReassertPinnedInputOnSystemDefaultChange(u"a"_s, std::nullopt));
    EXPECT_FALSE(shouldReassertPinnedInputOnSystemDefaultChange(u"  "_s, u"b"_s));
}

TEST(MeetingRecordSessionRulesTest, SpeakerNameLimitCountsCodePointsAndEastAsianScript)
{
    EXPECT_EQ(meetingSpeakerNameLength(u"王小明"_s), 3);
    // One Han character is enough for the lower limit of 7, so "Anna李" uses 5 of 7 while the
    // purely Latin "Anna" may grow to 17.
    EXPECT_EQ(meetingSpeakerNameMaxLength(u"王小明"_s), 7);
    EXPECT_EQ(meetingSpeakerNameMaxLength(u"Anna李"_s), 7);
    EXPECT_EQ(meetingSpeakerNameLength(u"Anna李"_s), 5);
    EXPECT_EQ(meetingSpeakerNameMaxLength(u"Anna"_s), 17);
    // The emoji takes two UTF-16 units, so the string's own size would be 4.
    EXPECT_EQ(meetingSpeakerNameLength(u"Bo😀"_s), 3) << "an emoji counts once";
    // 17 letters just fit and 18 do not. For Han the eighth character is the first too many, and a
    // blank name fails although it is short.
    EXPECT_TRUE(isMeetingSpeakerNameWithinLimit(u"Abcdefghijklmnopq"_s));
    EXPECT_FALSE(isMeetingSpeakerNameWithinLimit(u"Abcdefghijklmnopqr"_s));
    EXPECT_FALSE(isMeetingSpeakerNameWithinLimit(u"王小明王小明王小"_s));
    EXPECT_FALSE(isMeetingSpeakerNameWithinLimit(u"   "_s));
    EXPECT_TRUE(isMeetingSpeakerNameWithinLimit(u"  김민수  "_s));
}

TEST(MeetingRecordSessionRulesTest, PlaceholderSpeakersAreNeverTracked)
{
    // Padding is ignored, but case matters and only digits may follow the prefix.
    EXPECT_TRUE(isMeetingPlaceholderSpeakerId(u" UserId-12 "_s));
    EXPECT_FALSE(isMeetingPlaceholderSpeakerId(u"userid-12"_s));
    EXPECT_FALSE(isMeetingPlaceholderSpeakerId(u"UserId-12a"_s));
    EXPECT_FALSE(shouldTrackMeetingSpeakerInPool(u"UserId-3"_s, u"Ann"_s));
    EXPECT_FALSE(shouldTrackMeetingSpeakerInPool(u"spk-1"_s, u" "_s));
    EXPECT_TRUE(shouldTrackMeetingSpeakerInPool(u"spk-1"_s, u"Ann"_s));
}

TEST(MeetingRecordSessionRulesTest, NameFieldKeepsTheLimitExceptWhileComposing)
{
    using Value = MeetingSpeakerNameEditValue;
    // One character over the limit from a full field returns the old value whole, caret included,
    // so the field does not appear to react.
    const Value seven {.text = u"王小明王小明王"_s, .selectionBase = 7, .selectionExtent = 7};
    const Value eighth {.text = u"王小明王小明王小"_s, .selectionBase = 8, .selectionExtent = 8};
    EXPECT_EQ(MeetingSpeakerNameInputFormatter::formatEditUpdate(seven, eighth), seven) << "an eighth Han is refused";

    // Growing from an empty field, 20 letters are cut to the 17 that fit, and the caret moves from
    // 20 to 17 to stay inside the text.
    const Value pasted {.text = u"abcdefghijklmnopqrst"_s, .selectionBase = 20, .selectionExtent = 20};
    const Value cut = MeetingSpeakerNameInputFormatter::formatEditUpdate(Value {}, pasted);
    EXPECT_EQ(cut.text, u"abcdefghijklmnopq"_s);
    EXPECT_EQ(cut.selectionBase, 17);
    EXPECT_FALSE(cut.isComposing());

    // While an input method is composing, the text may exceed the limit. Cutting it here would
    // break the composition before the user has chosen the characters.
    Value composing = eighth;
    composing.composingStart = 7;
    composing.composingEnd = 8;
    Value composingBefore = seven;
    composingBefore.composingStart = 6;
    composingBefore.composingEnd = 7;
    EXPECT_EQ(MeetingSpeakerNameInputFormatter::formatEditUpdate(composingBefore, composing), composing);
    // The old value is itself too long here, so keeping it would not help. The new text is cut to
    // 7 instead.
    const Value committed = MeetingSpeakerNameInputFormatter::formatEditUpdate(composing, eighth);
    EXPECT_EQ(committed.text, u"王小明王小明王"_s) << "committing the composition cuts it";

    // 16 letters, the emoji and "x" are 18 code points in 19 units. The cut falls after code point
    // 17, so the emoji's two halves stay together.
    const Value emoji {.text = u"abcdefghijklmnop😀x"_s, .selectionBase = 19, .selectionExtent = 19};
    EXPECT_EQ(MeetingSpeakerNameInputFormatter::formatEditUpdate(Value {}, emoji).text, u"abcdefghijklmnop😀"_s);
}

} // namespace
} // namespace nolk
