// The Japanese catalogue: its pinned texts and templates read back through the
// accessor, the formatters' edge cases, the plan quotas split at "・", and the
// build checks of its writing rules fail on a fixture per rule.

#include "app/generated/intl/message_keys.h"
#include "app/generated/intl/messages_all.h"
#include "app/generated/l10n/l10n.h"
#include "app/services/billing/plan_cta.h"
#include "app/services/settings/account_delete_confirmation.h"

#include "tests/support/coro_wait.h"
#include "tests/unit/localization/test_catalogue.h"
#include "tools/l10n_gen/l10n_conventions.h"

#include "app/theme/design_style/nolk_font_fallbacks.h"
#include "app/theme/design_style/nolk_theme_types.h"

#include <QtCore/QLocale>
#include <QtGui/QTextLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace ja_jp_catalogue_test {

// Gives each test the built ja_JP catalogue as the current one and removes it afterwards, so a
// test body can go straight to S::current(). The convention tests at the end of the file use plain
// TEST because they read no loaded catalogue.
class JaJpCatalogueTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so no test compares its texts against
    // another locale's catalogue.
    void SetUp() override
    {
        // Clears whatever an earlier test in the same process left loaded, so the load below
        // starts from a known state.
        resetLocalizationForTesting();
        // The locale comes in as separate parts with the middle one left unset. The line after
        // checks that "ja" and "JP" alone end up as ja_JP.
        ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"ja"_s, std::nullopt, u"JP"_s})));
        ASSERT_EQ(intl::defaultLocale(), u"ja_JP"_s);
    }
    void TearDown() override
    {
        resetLocalizationForTesting();
        // QLocale's default is shared by the whole process, so it goes back to the C locale for
        // the tests that run next.
        QLocale::setDefault(QLocale::c());
    }

    // Reads a key that has no member in S: the name is turned into its index, and the arguments
    // fill {0}, {1} and so on in the order given.
    static QString byName(const char16_t *name, std::initializer_list<QString> args)
    {
        // The span only points at the caller's argument list, which lives until the statement with
        // the call ends. That is long enough because the text comes back as a QString of its own.
        return intl::lookupMessage({}, intl::messageKeyIndex(name),
                                   std::span<const QString>(args.begin(), args.size()));
    }
};

TEST_F(JaJpCatalogueTest, PinnedTextsReadBackThroughTheAccessor)
{
    // The helper returns how many pinned texts it compared. Asking for more than 0 keeps the test
    // from passing when there was nothing to compare.
    EXPECT_GT(test::expectPinnedTextsReadBack(u"ja_JP"_s), 0);
}

TEST_F(JaJpCatalogueTest, EveryKeyHasItsOwnText)
{
    test::expectEveryKeyAnswered();
}

TEST_F(JaJpCatalogueTest, FormatterEdgeCases)
{
    const S s = S::current();
    // The texts are computed while this table is built, so every formatter has already run before
    // the first row is compared. The call string is only a label for the failure message and has
    // to be kept in step with the real call by hand.
    const struct {
        const char *call;
        QString text;
        QString expected;
    } rows[] = {
        {"shellMonthDay(3, 7)", s.shellMonthDay(3, 7), u"3月7日"_s},
        {"messageCenterYearMonthDay(2026, 7, 31)", s.messageCenterYearMonthDay(2026, 7, 31), u"2026年7月31日"_s},
        {"meetingMonthDayTime(7, 31, 09:05)", s.meetingMonthDayTime(u"7"_s, u"31"_s, u"09:05"_s), u"7月31日 09:05"_s},
        {"m16PlanChangeConfirmTitle(Maxへアップグレード)", s.m16PlanChangeConfirmTitle(u"Maxへアップグレード"_s),
         u"Maxへアップグレード"_s},
        {"m16PlanChangeConfirmTitle(upgrade to Max)",
         s.m16PlanChangeConfirmTitle(s.m16PlanChangeUpgradeAction(u"Max"_s)), u"Maxへアップグレード"_s},
        {"settingsNotificationUsageSubtitle()", s.settingsNotificationUsageSubtitle(),
         u"Nolkの返信完了、予定の開始、ナレッジの提案などを通知します。"_s},
        {"otpA11yProgress(3)", s.otpA11yProgress(3), u"認証コード、3 / 6 桁入力済み"_s},
        {"calendarRepeatMonthlyNthWeekday(2, Tuesday)",
         s.calendarRepeatMonthlyNthWeekday(s.calendarOrdinal2(), s.calendarWeekdayTue()), u"毎月第2火曜日"_s},
        {"meetingRecordMaxDurationMessage(6 h)", s.meetingRecordMaxDurationMessage(s.archiveDurationHours(6)),
         u"最大録音時間 6時間 に達しました。この録音の扱いを選択してください。"_s},
        {"calendarDoneWithCount(3)", s.calendarDoneWithCount(3), u"完了（3/10）"_s},
        {"meetingIdentityJudgedTitleWithCompany(Acme, エンジニア)",
         s.meetingIdentityJudgedTitleWithCompany(u"Acme"_s, u"エンジニア"_s),
         u"AI はあなたをAcmeのエンジニアとして分析します"_s},
        {"chatHomeGreeting(佐藤)", s.chatHomeGreeting(u"佐藤"_s), u"Hi、佐藤さん、今日は何をお手伝いできますか？"_s},
        {"calendarDurationHoursMinutes(1, 5)", s.calendarDurationHoursMinutes(1, 5), u"1 時間 5 分"_s},
        {"archiveDurationHoursMinutes(1, 5)", s.archiveDurationHoursMinutes(1, 5), u"1時間5分"_s},
        {"chatMaxImages()", s.chatMaxImages(), u"画像は最大 10 枚"_s},
        {"meetingDeleteTitle()", s.meetingDeleteTitle(), u"1件の録音を削除しますか？"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.call);
        EXPECT_EQ(row.text, row.expected);
    }
    // Keys without a member, read through the same lookup.
    EXPECT_EQ(byName(u"calendarDateYmd", {u"2026"_s, u"7"_s, u"31"_s}), u"2026年7月31日"_s);
    // The first argument is the state and the second the charge, so "接続済み" and "80%" land on
    // either side of " · バッテリー ".
    EXPECT_EQ(byName(u"shellBatteryStatusLine", {u"接続済み"_s, u"80%"_s}), u"接続済み · バッテリー 80%"_s);
    // Checks only that the message breaks into two lines; its wording is not compared here.
    EXPECT_EQ(s.authMagicWaitingMessage(u"a@b.co"_s).count(u'\n'), 1);
}

TEST_F(JaJpCatalogueTest, JoinedPiecesAndTheDeletionPhrase)
{
    const S s = S::current();
    // The consent sentence is shown in pieces, so the pieces are compared as one joined string: a
    // stray blank or a doubled comma at a joint would show up here.
    EXPECT_EQ(s.authConsentAgreePrefix() + s.authProtocolTerms() + s.authConsentComma() + s.authProtocolPrivacy()
                  + s.authConsentAnd() + s.authProtocolBiometric(),
              u"内容を読み、同意します利用規約、プライバシーポリシーと生体情報の取扱い"_s);
    EXPECT_EQ(s.meetingTranslationDetectedPrefix(), u"検出済み："_s);
    // The phrase to type stands between these two texts, so the opening bracket must be the last
    // character of one and the closing bracket the first of the other.
    EXPECT_EQ(s.settingsSecurityDeleteInstructionPrefix().back(), u'「');
    EXPECT_EQ(s.settingsSecurityDeleteInstructionSuffix().front(), u'」');
    const QString phrase = s.settingsSecurityDeletePhrase();
    // One blank before and two after the phrase are ignored. The Chinese phrase below is refused,
    // because the comparison is with the phrase of the loaded locale.
    EXPECT_TRUE(isDeletePhraseTyped(u" アカウントを削除する  "_s, phrase));
    EXPECT_FALSE(isDeletePhraseTyped(u"删除我的账户"_s, phrase));
}

TEST_F(JaJpCatalogueTest, QuotasSplitIntoBenefitLines)
{
    const S s = S::current();
    // Each "・" in the quota text starts a new benefit line, so a translation that uses the mark
    // inside a benefit would add a line and fail here.
    EXPECT_EQ(planBenefitLines(s, BillingPlanCode::max),
              (QStringList {u"録音45時間/月"_s, u"20,000クレジット"_s, u"クラウド30GB"_s, u"クラウドの超長期メモリ"_s,
                            u"選べるすべてのモデルを利用可能"_s}));
    EXPECT_EQ(planBenefitLines(s, BillingPlanCode::plus),
              (QStringList {u"録音10時間/月"_s, u"3,000クレジット"_s, u"クラウド2GB"_s, u"メモリ1万文字"_s,
                            u"Nolk Highモデル"_s}));
    // Only the first three lines are pinned for this plan, and first(3) needs a list of at least
    // three.
    EXPECT_EQ(planBenefitLines(s, BillingPlanCode::pro).first(3),
              (QStringList {u"録音20時間/月"_s, u"10,000クレジット"_s, u"クラウド10GB"_s}));
}

// Lines set in the interface font at any width never begin with 、 or 。.
TEST_F(JaJpCatalogueTest, LinesNeverStartWithACommaOrFullStop)
{
    const S s = S::current();
    const QString texts[] = {s.settingsMemoryFeatureInfoBody(), s.meetingRecordComplianceDecline(),
                             s.settingsSecurityCancelSubMessageAlipay()};
    NolkTextStyle style;
    style.fontFamily = u"Inter"_s;
    style.fontFamilyFallback = NolkFontFallbacks::ui();
    style.fontSize = 14;
    const QFont font = style.font();
    // Japanese and Chinese share code points for many characters but draw them differently. The
    // earlier family in the list is tried first, so the Japanese font has to precede the
    // Simplified Chinese one.
    EXPECT_LT(font.families().indexOf(u"Noto Sans CJK JP"_s), font.families().indexOf(u"Noto Sans CJK SC"_s));
    for (const QString &text : texts) {
        // Steps through 41 widths from 40 to 400, so the breaks fall at many different places in
        // each text.
        for (int width = 40; width <= 400; width += 9) {
            QTextLayout layout(text, font);
            layout.beginLayout();
            // Each line gets its width before the next is created, because the next one starts
            // where this one ended. createLine() returns an invalid line once the text is used up.
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
                line.setLineWidth(width);
            layout.endLayout();
            for (int i = 0; i < layout.lineCount(); ++i) {
                const QChar first = text.at(layout.lineAt(i).textStart());
                EXPECT_TRUE(first != u'、' && first != u'。') << "width " << width << ": " << text.toStdString();
            }
        }
    }
}

TEST(JaJpConventions, EachRuleFailsOnItsFixture)
{
    // The key counts as much as the text, since some keys are exempt from a rule: "140–160" passes
    // under calendarHrAerobic, while "1–15" under demoText fails. Ranges otherwise take the wave
    // dash of "3〜5", not the similar full-width tilde of "1～2".
    const struct {
        const char *name;
        const char16_t *key;
        QString text;
        QString error; // part of the error; empty: the text passes
    } rows[] = {
        {"a well-written text", u"demoText", u"「保存」をタップしてください。Max にアップグレード（3〜5 分）"_s, {}},
        {"the joiner keeps its blanks", u"authConsentJoinerWith", u" と "_s, {}},
        {"the heart-rate zone keeps its en dash", u"calendarHrAerobic", u"有酸素 · 140–160 回/分"_s, {}},
        {"the three formatters keep the ASCII colon", u"commonOperationFailed", u"操作に失敗しました: {0}"_s, {}},
        {"half-width comma beside kana", u"demoText", u"保存しました,閉じる"_s, u"half-width punctuation"_s},
        {"half-width parenthesis beside kanji", u"demoText", u"保存(3)"_s, u"half-width punctuation"_s},
        {"ASCII colon and blank elsewhere", u"demoText", u"AI: {0}"_s, u"an ASCII colon and a blank"_s},
        {"curly quotes", u"demoText", u"“保存”をタップ"_s, u"double quotes"_s},
        {"straight quotes", u"demoText", u"\"Nolk\" を開く"_s, u"double quotes"_s},
        {"exclamation mark", u"demoText", u"ようこそ！"_s, u"an exclamation mark"_s},
        {"half-width exclamation mark", u"demoText", u"Hi!"_s, u"an exclamation mark"_s},
        {"double blank", u"demoText", u"Nolk  を開く"_s, u"a double blank"_s},
        {"non-breaking space", u"demoText", u"Nolk\u00a0を開く"_s, u"non-breaking"_s},
        {"zero-width space", u"demoText", u"Nolk\u200bを開く"_s, u"zero-width"_s},
        {"direction mark", u"demoText", u"Nolk\u200fを開く"_s, u"direction"_s},
        {"blank at the end", u"demoText", u"保存 "_s, u"a blank at the start or the end"_s},
        {"blank beside Japanese punctuation", u"demoText", u"保存しました 。"_s,
         u"a blank beside Japanese punctuation"_s},
        {"range with a hyphen", u"demoText", u"1-2 分"_s, u"a range not written with"_s},
        {"range with an en dash", u"demoText", u"1–15 日"_s, u"a range not written with"_s},
        {"range with a full-width tilde", u"demoText", u"1～2 分"_s, u"a range not written with"_s},
        {"three full stops", u"demoText", u"お待ちください..."_s, u"the ellipsis is"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QStringList errors
            = test::conventionErrors(l10n_gen::checkJaJpConventions, QString::fromUtf16(row.key), row.text);
        // A passing row must give no error at all. A failing row needs its part somewhere among
        // the errors, and further errors do not matter.
        if (row.error.isEmpty()) {
            EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        } else {
            // Leaves the whole test, so the rows after one that wrongly passes are not run.
            ASSERT_FALSE(errors.isEmpty());
            EXPECT_TRUE(errors.join(u'\n').contains(row.error)) << errors.join(u'\n').toStdString();
        }
    }
}

} // namespace ja_jp_catalogue_test
} // namespace nolk
