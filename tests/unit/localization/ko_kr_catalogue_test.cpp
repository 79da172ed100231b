// The Korean catalogue: its writing rules fail the build on a fixture per
// rule, its pinned templates come back exactly through the built table, and
// the formatters put their arguments where Korean wants them.

#include "app/generated/intl/message_keys.h"
#include "app/generated/intl/messages_all.h"
#include "app/generated/l10n/l10n.h"

#include "tests/support/coro_wait.h"
#include "tests/unit/localization/test_catalogue.h"
#include "tools/l10n_gen/l10n_catalogue_reader.h"

#include <QtCore/QLocale>

#include <gtest/gtest.h>

#include <span>

using namespace Qt::StringLiterals;
using nolk::l10n_gen::Diagnostics;

namespace nolk {
namespace ko_kr_catalogue_test {

// zh_CN rows of the fixture: a plain key and one with an argument.
const QString kDefaults = uR"(demoTitle = "标题"
demoWith(text name) = "用 {0} 继续"
)"_s;

QString koreanTexts(const QString &title, const QString &with)
{
    return u"demoTitle = \"%1\"\ndemoWith = \"%2\"\n"_s.arg(title, with);
}

TEST(KoreanConventions, FailTheBuildOnAFixturePerRule)
{
    struct Case {
        const char *name;
        QString title;
        QString with;
        QString pinned; // ko_KR.pinned, empty for none
        QString error; // part of the expected error; empty: none
    };
    const Case cases[] = {
        {"texts that keep the rules", u"Apple로 계속: 파일을 저장"_s, u"{0}(으)로 계속"_s, {}, {}},
        {"full-width colon", u"시간："_s, u"{0}(으)로 계속"_s, {}, u"demoTitle has a full-width colon (U+FF1A)"_s},
        {"one form after an argument",
         u"제목"_s,
         u"{0}로 계속"_s,
         {},
         u"demoWith: \"로\" after {0} fits only some words; write \"(으)로\""_s},
        {"one form after a quoted argument",
         u"제목"_s,
         u"“{0}”를 입력"_s,
         {},
         u"\"를\" after {0} fits only some words; write \"을(를)\""_s},
        {"both forms after a fixed word",
         u"Nolk(으)로 계속"_s,
         u"{0}(으)로 계속"_s,
         {},
         u"demoTitle: \"(으)로\" follows a fixed word"_s},
        {"object particle that does not fit",
         u"파일를 저장"_s,
         u"{0}(으)로 계속"_s,
         {},
         u"demoTitle: \"일를\" takes \"을\""_s},
        {"object particle after a vowel",
         u"녹음 기록을 사용자을 위해"_s,
         u"{0}(으)로 계속"_s,
         {},
         u"\"자을\" takes \"를\""_s},
        {"a pinned text stands as written", u"제목"_s, u"{0}으로 계속"_s, u"demoWith = \"{0}으로 계속\"\n"_s, {}},
        {"the colon rule holds for pinned texts too", u"시간："_s, u"{0}(으)로 계속"_s, u"demoTitle = \"시간：\"\n"_s,
         u"full-width colon"_s},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        QList<std::pair<QString, QString>> files {{u"zh_CN/demo.txt"_s, kDefaults},
                                                  {u"ko_KR/demo.txt"_s, koreanTexts(row.title, row.with)}};
        if (!row.pinned.isEmpty())
            files.append({u"ko_KR.pinned"_s, row.pinned});
        test::expectErrorPart(test::readCatalogueFixture(files), row.error);
    }
}

class KoKrCatalogueTest : public test::BuiltLocaleTest {
protected:
    void SetUp() override { loadBuiltLocale(u"ko"_s, u"KR"_s); }
};

// The pinned file holds the templates and fixed texts transcribed from the
// Korean tables: each comes back from the built table exactly.
TEST_F(KoKrCatalogueTest, PinnedTextsAndTemplatesComeBackExactly)
{
    EXPECT_EQ(test::expectPinnedTextsReadBack(u"ko_KR"_s), 179);
}

TEST_F(KoKrCatalogueTest, EveryKeyHasAKoreanText)
{
    expectEveryKeyHasAText();
}

TEST_F(KoKrCatalogueTest, FormattersAndJoinersReadAsKoreanThroughTheAccessor)
{
    const S s = S::current();
    // arguments of the keys without a member
    const QString args0[] = {u"2026"_s, u"7"_s};
    const QString args1[] = {u"2026"_s, u"7"_s, u"31"_s};
    const QString args2[] = {u"연결됨"_s, u"80%"_s};
    const test::CallRow rows[] = {
        // the total (given by the accessor) before the count entered
        {"otpA11yProgress(3)", [&] { return s.otpA11yProgress(3); }, u"인증 코드, 6자리 중 3자리 입력됨"_s},
        // dates without leading zeros; year and month turned round
        {"calendarYearMonth(2026, 7)", [&] { return test::lookupWith(u"calendarYearMonth", args0); }, u"7/2026"_s},
        {"calendarDateYmd(2026, 7, 31)", [&] { return test::lookupWith(u"calendarDateYmd", args1); }, u"2026/7/31"_s},
        {"messageCenterYearMonthDay", [&] { return s.messageCenterYearMonthDay(2026, 7, 31); }, u"2026/7/31"_s},
        {"authMagicWaitingMessage", [&] { return s.authMagicWaitingMessage(u"a@b.co"_s); },
         u"a@b.co(으)로 로그인 링크를 보냈습니다.\n이 기기에서 링크를 열어 계속해 주세요."_s},
        // fixed arguments the accessor passes itself
        {"settingsNotificationUsageSubtitle()", [&] { return s.settingsNotificationUsageSubtitle(); },
         u"Nolk 답변 완료, 이벤트 시작, 지식 새 제안 시 알림을 받습니다."_s},
        {"meetingDeleteTitle()", [&] { return s.meetingDeleteTitle(); }, u"선택한 녹음 1개를 삭제할까요?"_s},
        {"meetingHotwordCost()", [&] { return s.meetingHotwordCost(); }, u"추출 시 회당 약 10 포인트가 사용됩니다"_s},
        {"meetingIdentityJudgedTitleWithCompany",
         [&] { return s.meetingIdentityJudgedTitleWithCompany(u"Acme"_s, u"엔지니어"_s); },
         u"AI가 귀하를 Acme의 엔지니어(으)로 인식합니다"_s},
        {"calendarRepeatMonthlyNthWeekday",
         [&] { return s.calendarRepeatMonthlyNthWeekday(s.calendarOrdinal2(), s.calendarWeekdayTue()); },
         u"매월 2번째 화요일"_s},
        // a key without a member is a formatter of its arguments all the same
        {"shellBatteryStatusLine", [&] { return test::lookupWith(u"shellBatteryStatusLine", args2); },
         u"연결됨 · 배터리 80%"_s},
        // joiners keep their blanks
        {"authConsentComma", [&] { return s.authConsentComma(); }, u", "_s},
        {"authConsentAnd", [&] { return s.authConsentAnd(); }, u"및"_s},
        {"onboardingExtractionMeetingSuffix", [&] { return s.onboardingExtractionMeetingSuffix(); }, u" 회의"_s},
        {"calendarDetailTimeLabel", [&] { return s.calendarDetailTimeLabel(); }, u"시간: "_s},
        {"settingsSecurityDeleteInstruction",
         [&] {
             QString text = s.settingsSecurityDeleteInstructionPrefix();
             text += s.settingsSecurityDeletePhrase();
             text += s.settingsSecurityDeleteInstructionSuffix();
             return text;
         },
         u"삭제할 계정을 확인한 뒤 아래에 「내 계정 삭제」를 입력한 뒤 제출하세요"_s},
        // language names in their own script
        {"settingsLanguageThai", [&] { return s.settingsLanguageThai(); }, u"ไทย"_s},
        {"settingsLanguageKorean", [&] { return s.settingsLanguageKorean(); }, u"한국어"_s},
        {"chatMessageFullDatePattern", [&] { return s.chatMessageFullDatePattern(); }, u"MMM d, y"_s},
    };
    test::expectCalls(rows);
}

} // namespace ko_kr_catalogue_test
} // namespace nolk
