#include "app/generated/l10n/l10n.h"
#include "app/services/media/chat_podcast_playback_controller.h"
#include "app/services/media/media_image_loader.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/chat_reply/chat_podcast_cards.h"
#include "app/widgets/business/chat_reply/chat_schedule_card.h"
#include "app/widgets/business/chat_reply/weather_fallback_cards.h"
#include "runtime/async/signal_latch.h"
#include "tests/support/coro_wait.h"
#include "tests/support/toast_texts.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QTest>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Collects texts in the order the child search finds them. Visibility is judged relative to the
// root, so a text hidden inside the card is left out even when no window is on screen. A visible
// text that is empty still counts as an entry.
QStringList textsOf(QWidget *root)
{
    QStringList out;
    for (NolkText *text : root->findChildren<NolkText *>()) {
        if (text->isVisibleTo(root))
            out.append(text->text());
    }
    return out;
}

// Plays whatever it is asked at once; the test reads what it was asked.
class InstantPodcastPlayer final : public ChatPodcastAudioPlayer {
public:
    // Keeps a reference to the caller's list, so that list has to outlive the player.
    explicit InstantPodcastPlayer(QStringList &calls)
        : m_calls(calls)
    {
    }
    QCoro::Task<Result<void, QString>> play(QString url) override
    {
        // The request is logged and the state change sent before the task completes, with no
        // suspension in between.
        m_calls.append(u"play "_s + url);
        Q_EMIT stateChanged(State::playing);
        co_return Result<void, QString>::success();
    }
    void pause() override
    {
        m_calls.append(u"pause"_s);
        Q_EMIT stateChanged(State::paused);
    }
    // A stop is not logged, so the last entry in the list is still the latest play or pause.
    void stop() override { Q_EMIT stateChanged(State::stopped); }

private:
    QStringList &m_calls;
};

// Builds one episode record. The id may be a number or a text, and the title and default address
// are made from its text form: "a" gives the title "第 a 期" and a file named a.mp3.
QJsonObject episode(const QJsonValue &songId, const QString &url = {})
{
    const QString id = songId.toVariant().toString();
    const QString title = u"第 "_s + id + u" 期"_s;
    // Tests for null, not for empty: leaving the argument out gives the default address, while a
    // blank string is kept as it is. The failed-play test depends on that.
    const QString address = url.isNull() ? QString(u"https://cdn.example/"_s + id + u".mp3"_s) : url;
    return {{u"songId"_s, songId},
            {u"songName"_s, title},
            {u"playUrl"_s, address},
            {u"artistName"_s, u"Nolk 电台"_s},
            {u"duration"_s, 1800}};
}

// Gives each test a fresh controller over a logging player, with English texts loaded.
class ChatReplyCardsTest : public DesignViewTest {
protected:
    void SetUp() override
    {
        DesignViewTest::SetUp();
        // A failed load is fatal here, and googletest then skips the test body instead of
        // reporting a run of wrong texts.
        ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"en"_s, std::nullopt, u"US"_s})));
        controller = std::make_unique<ChatPodcastPlaybackController>(std::make_unique<InstantPodcastPlayer>(calls));
    }
    void TearDown() override
    {
        // Toasts are dismissed while the base fixture is still set up; its own tear-down comes
        // after.
        dismissAllNolkToasts();
        // Chinese is loaded last, because the language is shared by the whole process and would
        // otherwise stay English for the tests that follow.
        DesignViewTest::TearDown();
        (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s}));
    }

    // Declared before the controller, so it is destroyed after it. The player owned by the
    // controller refers to this list until the end.
    QStringList calls;
    std::unique_ptr<ChatPodcastPlaybackController> controller;
};

TEST(ChatPodcastItemsTest, ACardListsTheFirstFiveEpisodesWithASongId)
{
    // The first three entries have no usable id: one is no object, one lacks the id and one has an
    // empty id. The numeric 42 and then s1 to s6 follow.
    QJsonArray list {u"not an object"_s, QJsonObject {{u"songName"_s, u"no id"_s}}, episode(u""_s), episode(42)};
    for (int i = 1; i <= 6; ++i)
        list.append(episode(QString(u"s"_s + QString::number(i))));
    // The limit counts kept episodes, not raw entries: 42, s1, s2, s3 and s4 make five. Cutting
    // the raw list to five first would leave just 42 and s1.
    const QList<ChatPodcastItem> items = chatPodcastCardItems(list);
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items.first().songId, u"42"_s) << "a numeric id reads as its text";
    EXPECT_EQ(items.last().songId, u"s4"_s);

    // Fields are read leniently: a duration may be a text with blanks around it, and a value of
    // the wrong type falls back to empty or 0 without rejecting the record.
    const ChatPodcastItem read = ChatPodcastItem::fromJson(
        {{u"songId"_s, 7}, {u"duration"_s, u" 90 "_s}, {u"songName"_s, 3}, {u"coverImgUrl"_s, u"https://c/1.png"_s}});
    EXPECT_EQ(read.duration, 90);
    EXPECT_EQ(read.songName, QString()) << "a title that is no text is empty";
    EXPECT_EQ(read.coverImgUrl, u"https://c/1.png"_s);
    EXPECT_EQ(ChatPodcastItem::fromJson({{u"duration"_s, 12.5}}).duration, 0) << "not a whole number";
}

TEST(ChatPodcastItemsTest, DurationsRoundToMinutesAndHours)
{
    // Seconds round to the nearest minute before hours are split off: 29 gives 0m, 30 gives 1m,
    // and 3570 is 59.5 minutes, which rounds to 60 and reads 1h. Zero and negative values give no
    // text at all, unlike 29.
    const std::pair<qint64, QString> cases[] = {
        {1800, u"30m"_s}, {3600, u"1h"_s}, {5400, u"1h 30m"_s}, {29, u"0m"_s},
        {30, u"1m"_s},    {0, QString()},  {-5, QString()},     {3570, u"1h"_s},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(chatPodcastDurationText(seconds), text) << seconds;
}

TEST_F(ChatReplyCardsTest, APodcastCardPlaysPausesAndHandsThePlayingMarkBetweenCards)
{
    const QJsonArray list {episode(u"a"_s), episode(u"b"_s)};
    // Both cards are given the same controller, which is how one card learns that the other has
    // started an episode.
    auto *first = add(new ChatPodcastListCard(list, *controller));
    auto *second = add(new ChatPodcastListCard(QJsonArray {episode(u"c"_s)}, *controller));
    ASSERT_EQ(first->rows().size(), 2);
    EXPECT_EQ(first->rows().first()->infoLine(), u"30m · Nolk 电台"_s);
    EXPECT_EQ(first->rows().first()->playControl()->semantics().label, u"Play 第 a 期"_s);

    click(first->rows().first()->playControl());
    // Playing starts through a task, so the mark is waited for instead of being read right after
    // the click.
    ASSERT_TRUE(waitUntil([&] { return first->rows().first()->playing(); }));
    EXPECT_EQ(calls.constLast(), u"play https://cdn.example/a.mp3"_s);
    EXPECT_EQ(first->rows().first()->playControl()->semantics().label, u"Pause 第 a 期"_s);

    // The other card's episode takes over; the first card shows play again.
    QTest::keyClick(second->rows().first()->playControl(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return second->rows().first()->playing(); }));
    EXPECT_FALSE(first->rows().first()->playing());

    // A tap on the text pauses what plays.
    QWidget *row = second->rows().first();
    // The click is sent to the row widget itself, 8 pixels in from its right edge and halfway
    // down, not to the play control.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 8, row->height() / 2));
    // Nothing is waited for here: the player pauses and signals within the call, so the mark has
    // to be gone when the click returns.
    EXPECT_EQ(calls.constLast(), u"pause"_s);
    EXPECT_FALSE(second->rows().first()->playing());
}

TEST_F(ChatReplyCardsTest, APodcastCardReportsAFailedPlayAndCountsItsEpisodesIntoTheQueue)
{
    // The first episode's address is two blanks. It has an id, so the card still lists it, but
    // there is nothing to play.
    auto *card = add(new ChatPodcastListCard(QJsonArray {episode(u"a"_s, u"  "_s), episode(u"b"_s)}, *controller));
    click(card->rows().first()->playControl());
    EXPECT_TRUE(waitUntil([] { return toastTextsOnScreen().contains(u"Couldn't play this episode. Try again."_s); }));
    EXPECT_TRUE(calls.isEmpty()) << "nothing played without an address";

    // Clears the error toast, so the later check looks at the toast from the queue button.
    dismissAllNolkToasts();
    // Episode b is queued beforehand. Adding the card's a and b must then give a queue of two, not
    // three, while the toast still says 2, not the 1 that was new.
    controller->addAllToPlaylist({ChatPodcastItem::fromJson(episode(u"b"_s))});
    ASSERT_TRUE(card->addToQueueButton());
    click(card->addToQueueButton());
    EXPECT_EQ(controller->playlist().size(), 2);
    EXPECT_TRUE(toastTextsOnScreen().contains(u"Added 2 podcasts to your queue"_s))
        << "every episode of the card counts";

    // The single entry has no id, so no row is left, and without rows the card makes no queue
    // button: the accessor returns null.
    auto *empty = add(new ChatPodcastListCard(QJsonArray {QJsonObject {{u"songName"_s, u"x"_s}}}, *controller));
    EXPECT_TRUE(empty->rows().isEmpty());
    EXPECT_EQ(empty->addToQueueButton(), nullptr);
    EXPECT_EQ(textsOf(empty), QStringList {u"Podcast picks"_s}) << "only the header";
}

TEST_F(ChatReplyCardsTest, AMusicCardShowsThePickAndItsIconWithoutACover)
{
    auto *card = add(new ChatMusicItemCard(
        {{u"songName"_s, u"Clair de Lune"_s}, {u"artistName"_s, u"Debussy"_s}, {u"recommendReason"_s, u"Calm"_s}}));
    // The list is compared whole, which pins both the order of the lines and the absence of
    // others.
    EXPECT_EQ(textsOf(card), (QStringList {u"Music picks"_s, u"Clair de Lune"_s, u"Debussy"_s, u"Calm"_s}));
    const QList<ChatCardCover *> covers = card->findChildren<ChatCardCover *>();
    ASSERT_EQ(covers.size(), 1);
    EXPECT_FALSE(covers.first()->showsPicture());
    EXPECT_FALSE(covers.first()->usable() && covers.first()->focusPolicy() != Qt::NoFocus) << "no controls";
    // Only a title is given, yet three texts are expected: the header, the title and an artist
    // line. A missing artist does not remove its line, whereas a missing reason does.
    EXPECT_EQ(textsOf(add(new ChatMusicItemCard({{u"songName"_s, u"x"_s}}))).size(), 3) << "no reason line";
}

TEST_F(ChatReplyCardsTest, AWeatherCardWithoutItsRecordFallsBackToThePlainCardOfItsName)
{
    // The builder returns null for a name it has no plain card for, so callers have to check the
    // result.
    EXPECT_EQ(buildWeatherFallbackCard(u"WeatherWind"_s, {}), nullptr) << "the generic card's";
    // Holds odd input on purpose: a name with blanks around it, a numeric temperature and a detail
    // that is no object. The card must keep the blanks, print 28 and still show the two valid
    // details.
    const QJsonObject daily {{u"name"_s, u" 上海 "_s},
                             {u"condition"_s, u"晴"_s},
                             {u"currentTemp"_s, 28},
                             {u"details"_s,
                              QJsonArray {QJsonObject {{u"name"_s, u"湿度"_s}, {u"value"_s, u"40%"_s}},
                                          QJsonObject {{u"name"_s, u"风"_s}, {u"value"_s, u"3级"_s}}, u"skipped"_s}}};
    // Both names lead to the same card class.
    for (const QString &name : {u"WeatherOverview"_s, u"WeatherDailyFallback"_s}) {
        QWidget *view = add(buildWeatherFallbackCard(name, daily));
        ASSERT_TRUE(qobject_cast<WeatherFallbackDailyCard *>(view)) << name.toStdString();
        const QStringList texts = textsOf(view);
        EXPECT_TRUE(texts.contains(u" 上海 "_s)) << "strings as they stand";
        EXPECT_TRUE(texts.contains(u"· 晴"_s));
        EXPECT_TRUE(texts.contains(u"28"_s)) << "a number in its text form";
        EXPECT_TRUE(texts.contains(u"湿度"_s) && texts.contains(u"3级"_s));
    }

    QWidget *multiDay = add(buildWeatherFallbackCard(u"WeatherInfoMultiDay"_s, {}));
    ASSERT_TRUE(qobject_cast<WeatherFallbackMultiDayCard *>(multiDay));
    // One empty string is expected, not an empty list: the title widget exists even when the
    // record has no name.
    EXPECT_EQ(textsOf(multiDay), QStringList {QString()}) << "the flag and an empty title";
    QWidget *withDays = add(buildWeatherFallbackCard(
        u"WeatherInfoMultiDay"_s,
        {{u"highlight"_s, QJsonObject {{u"temperature"_s, u"30°"_s}, {u"description"_s, u"热"_s}}},
         {u"forecast"_s, QJsonArray {QJsonObject {{u"day"_s, u"周一"_s}, {u"highTemp"_s, u"30"_s}}}}}));
    EXPECT_TRUE(textsOf(withDays).contains(u"30°"_s));
    EXPECT_TRUE(textsOf(withDays).contains(u"周一"_s));

    QWidget *advice = add(
        buildWeatherFallbackCard(u"WeatherBehaviorAdvice"_s,
                                 {{u"suggestion"_s, u"适宜出行"_s},
                                  {u"details"_s,
                                   QJsonArray {QJsonObject {{u"name"_s, u"a"_s}}, QJsonObject {{u"name"_s, u"b"_s}},
                                               QJsonObject {{u"name"_s, u"c"_s}}}}}));
    ASSERT_TRUE(qobject_cast<WeatherFallbackAdviceCard *>(advice));
    QList<QWidget *> items;
    for (NolkText *text : advice->findChildren<NolkText *>()) {
        // Picks out the detail names a, b and c by their length of one. The four-character
        // suggestion and empty texts do not match.
        if (text->text().size() == 1)
            items.append(text);
    }
    ASSERT_EQ(items.size(), 3);
    // Positions are mapped into the card's coordinates, since each text may sit in a parent of its
    // own.
    EXPECT_EQ(items.at(0)->mapTo(advice, QPoint()).y(), items.at(2)->mapTo(advice, QPoint()).y()) << "one row";
    EXPECT_EQ(advice->focusPolicy(), Qt::NoFocus);
}

// A schedule card of the given status over entries "e0", "e1", …, with a
// selection list and a confirmation the test answers.
class ChatScheduleCardTest : public ChatReplyCardsTest {
protected:
    // Builds the record as JSON text and runs it through the real parser, so the tests cover
    // parsing as well as the widget. Entry 0 gets the schedule id s0, the rule id r0 and the title
    // e0; the selection list names rule ids.
    ChatScheduleCard *card(int status, int entries, QJsonArray selected = {}, bool actionable = true,
                           bool withConfirm = true)
    {
        QJsonArray list;
        for (int i = 0; i < entries; ++i) {
            const QString n = QString::number(i);
            list.append(QJsonObject {{u"scheduleId"_s, QString(u"s"_s + n)},
                                     {u"scheduleRuleId"_s, QString(u"r"_s + n)},
                                     {u"title"_s, QString(u"e"_s + n)}});
        }
        const QString text = QString::fromUtf8(
            QJsonDocument(QJsonObject {{u"data"_s, QJsonObject {{u"status"_s, status}, {u"scheduleList"_s, list}}}})
                .toJson());
        const QJsonObject extra {{u"selectIdList"_s, selected}};
        const std::optional<ChatScheduleCardData> data = ChatScheduleCardData::tryParse(text, extra);
        EXPECT_TRUE(data);
        ChatScheduleCardConfirm confirm;
        // Without a confirmation the callback stays empty, which the card has to treat as being
        // unable to act.
        if (withConfirm) {
            // The coroutine reaches the fixture through the lambda object, so the stored callback
            // must outlive a question that is still waiting.
            confirm = [this](ChatScheduleCardItem item) -> QCoro::Task<bool> {
                // Logged before the first suspension, so a test can read it straight after the
                // click.
                asked.append(item.scheduleId);
                // The coroutine and the fixture each hold the latch, so it stays alive until the
                // wait is over even if a newer question replaces the pending one.
                const auto latch = std::make_shared<SignalLatch>();
                pending = latch;
                co_await qCoro(latch.get(), &SignalLatch::fired);
                // Read after the wait, so the answer that counts is the one set when the latch
                // fires.
                co_return answer;
            };
        }
        return add(new ChatScheduleCard(*data, confirm, actionable));
    }
    // Null when the card gives that row no button, which the query test relies on.
    static NolkButton *button(ChatScheduleCard *card, int index)
    {
        return card->findChild<NolkButton *>(ChatScheduleCard::kActionKeyPrefix + QString::number(index));
    }
    static QString label(NolkButton *button) { return button->semantics().label; }
    static bool struck(ChatScheduleCard *card, int index)
    {
        QWidget *row = card->findChild<QWidget *>(ChatScheduleCard::kRowKeyPrefix + QString::number(index));
        // The first text found in the row is taken as its title. A missing row also reads as not
        // struck through.
        return row && row->findChildren<NolkText *>().first()->resolvedStyle().lineThrough;
    }

    // Answers the confirmation waiting.
    void release()
    {
        // Does nothing before the first question. The latch is kept afterwards, so this always
        // fires the newest one.
        if (pending)
            pending->fire();
    }

    QStringList asked;
    bool answer = true;
    std::shared_ptr<SignalLatch> pending;
};

TEST_F(ChatScheduleCardTest, OneProposedEntryHasOneButtonThatConfirmsIt)
{
    ChatScheduleCard *view = card(1, 1);
    EXPECT_EQ(view->objectName(), u"chat-schedule-card"_s);
    EXPECT_EQ(view->accessibleName(), S::current().chatScheduleCardCreate());
    EXPECT_FALSE(view->multiRow());
    NolkButton *confirm = button(view, 0);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(label(confirm), u"Add"_s);
    EXPECT_TRUE(confirm->leadingIcon().isEmpty());
    EXPECT_GT(confirm->mapTo(view, QPoint()).x(),
              view->findChild<QWidget *>(u"chat-schedule-card-row-0"_s)->mapTo(view, QPoint()).x())
        << "to the right of the row";

    click(confirm);
    EXPECT_EQ(asked, QStringList {u"s0"_s});
    // Row 0 is a real running row, so "none running" is an absent value and not zero; the wait
    // below tests for that absence.
    EXPECT_EQ(view->runningRow(), 0);
    EXPECT_TRUE(confirm->loading());
    EXPECT_FALSE(confirm->usable());
    release();
    ASSERT_TRUE(waitUntil([&] { return !view->runningRow(); }));
    EXPECT_TRUE(view->isSettled(0));
    EXPECT_EQ(label(confirm), u"Added"_s);
    EXPECT_EQ(confirm->leadingIcon(), u"assets/icons/nolk/feedback-check.svg"_s);
    EXPECT_FALSE(confirm->usable());
}

TEST_F(ChatScheduleCardTest, AProposedDeletionStrikesThroughEachRowOnceConfirmedOneAtATime)
{
    // The selection names rule r2, so row 2 starts out as deleted. The empty id must match no row.
    ChatScheduleCard *view = card(7, 3, QJsonArray {u"r2"_s, u""_s});
    ASSERT_TRUE(view->multiRow());
    EXPECT_EQ(view->accessibleName(), u"Delete event"_s);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(button(view, i)) << i;
    EXPECT_TRUE(struck(view, 2)) << "selected by the server";
    EXPECT_EQ(label(button(view, 2)), u"Deleted"_s);
    EXPECT_FALSE(struck(view, 0));

    click(button(view, 1));
    // Clicked while row 1 still waits for its answer. The click is dropped, not queued: row 0
    // stays unsettled after the release and has to be clicked again below.
    click(button(view, 0));
    EXPECT_EQ(asked, QStringList {u"s1"_s}) << "one confirmation at a time";
    release();
    ASSERT_TRUE(waitUntil([&] { return view->isSettled(1); }));
    EXPECT_TRUE(struck(view, 1));
    EXPECT_FALSE(struck(view, 0));
    EXPECT_TRUE(button(view, 0)->usable());

    // Set before the click, so the new question for row 0 is answered with no.
    answer = false;
    click(button(view, 0));
    release();
    ASSERT_TRUE(waitUntil([&] { return !view->runningRow(); }));
    EXPECT_FALSE(view->isSettled(0)) << "a refusal leaves the row as it was";
    EXPECT_TRUE(button(view, 0)->usable());
    EXPECT_EQ(label(button(view, 0)), u"Delete"_s);

    hover(view->findChild<QWidget *>(u"chat-schedule-card-row-0"_s));
    EXPECT_EQ(view->hoveredRow(), 0);
}

TEST_F(ChatScheduleCardTest, ButtonsFollowTheStatusAndWhetherTheCardCanAct)
{
    EXPECT_EQ(button(card(5, 3), 0), nullptr) << "a query shows rows only";
    EXPECT_EQ(card(5, 3)->accessibleName(), u"Your schedule"_s);
    // With these statuses the buttons are already settled: disabled, with an icon, and labelled in
    // the past tense. Status 3 reads Updated, 2 and 4 read Added.
    for (const int settled : {2, 3, 4}) {
        ChatScheduleCard *view = card(settled, 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_FALSE(button(view, i)->usable()) << settled;
            EXPECT_FALSE(button(view, i)->leadingIcon().isEmpty()) << settled;
        }
        EXPECT_EQ(label(button(view, 0)), settled == 3 ? u"Updated"_s : u"Added"_s);
    }
    // The status would offer an update, but the card is built as not actionable: the label stays
    // "Update", and the click must not reach the confirmation.
    ChatScheduleCard *older = card(6, 2, {}, false);
    EXPECT_EQ(label(button(older, 0)), u"Update"_s);
    EXPECT_FALSE(button(older, 0)->usable()) << "not the last message";
    click(button(older, 0));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(button(card(1, 1, {}, true, false), 0)->usable()) << "without a confirmation";

    // A record with an empty list still parses and still yields a card object; the card hides
    // itself instead of being left out.
    ChatScheduleCard *none = card(1, 0);
    EXPECT_FALSE(none->isVisibleTo(m_root.get())) << "a card without entries is drawn as nothing";
}

} // namespace
} // namespace nolk::test
