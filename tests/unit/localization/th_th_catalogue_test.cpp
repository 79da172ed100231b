// The Thai catalogue: its writing rules fail the build on a fixture per rule,
// its pinned templates come back exactly through the built table, the
// formatters put day before month, and the texts that once said something
// other than their key now say what it means.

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
namespace th_th_catalogue_test {

Diagnostics readFixture(const QString &thaiTitle)
{
    return test::readCatalogueFixture({{u"zh_CN/demo.txt"_s, u"demoTitle = \"标题\" "_s},
                                       {u"th_TH/demo.txt"_s, u"demoTitle = \"%1\" "_s.arg(thaiTitle)}});
}

TEST(ThaiConventions, FailTheBuildOnAFixturePerRule)
{
    struct Case {
        const char *name;
        QString text;
        QString error; // part of the expected error; empty: none
    };
    const Case cases[] = {
        {"hour abbreviation, ellipsis and Latin tokens keep their dot",
         u"2 ชม. 30 นาที กำลังคิด... ไฟล์ a.txt เวอร์ชัน 1.5 type.*"_s,
         {}},
        {"Thai digit", u"รีเซ็ตใน ๓ วัน"_s, u"demoTitle has the Thai digit ๓"_s},
        {"full stop at the end of a sentence", u"บันทึกไม่สำเร็จ."_s, u"demoTitle has a full stop"_s},
        {"full stop after a Latin word", u"อัปเกรดเป็น Pro. ทันที"_s, u"demoTitle has a full stop"_s},
        {"two dots are no ellipsis", u"กำลังคิด.."_s, u"demoTitle has a full stop"_s},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        test::expectErrorPart(readFixture(row.text), row.error);
    }
}

class ThThCatalogueTest : public test::BuiltLocaleTest {
protected:
    void SetUp() override { loadBuiltLocale(u"th"_s, u"TH"_s); }
};

// The pinned file holds the templates and fixed texts transcribed from the
// Thai tables (three templates mended to say what their key means): each
// comes back from the built table exactly.
TEST_F(ThThCatalogueTest, PinnedTextsAndTemplatesComeBackExactly)
{
    EXPECT_EQ(test::expectPinnedTextsReadBack(u"th_TH"_s), 179);
}

TEST_F(ThThCatalogueTest, EveryKeyHasAThaiText)
{
    expectEveryKeyHasAText();
}

TEST_F(ThThCatalogueTest, FormattersAndJoinersReadAsThaiThroughTheAccessor)
{
    const S s = S::current();
    // arguments of the keys without a member
    const QString args0[] = {u"2026"_s, u"7"_s, u"31"_s};
    const QString args1[] = {u"2026"_s, u"7"_s};
    const QString args2[] = {u"Other"_s};
    const QString args3[] = {u"x"_s, u"80%"_s};
    const test::CallRow rows[] = {
        // day before month, no leading zeros
        {"calendarMonthDay(7, 31)", [&] { return s.calendarMonthDay(7, 31); }, u"31/7"_s},
        {"messageCenterYearMonthDay(2026, 7, 31)", [&] { return s.messageCenterYearMonthDay(2026, 7, 31); },
         u"31/7/2026"_s},
        {"meetingMonthDayTime(7, 31, 09:30)", [&] { return s.meetingMonthDayTime(u"7"_s, u"31"_s, u"09:30"_s); },
         u"31/7 09:30"_s},
        {"calendarDateYmd(2026, 7, 31)", [&] { return test::lookupWith(u"calendarDateYmd", args0); }, u"31/7/2026"_s},
        {"calendarYearMonth(2026, 7)", [&] { return test::lookupWith(u"calendarYearMonth", args1); }, u"7/2026"_s},
        // the weekday first, the ordinal last
        {"calendarRepeatMonthlyNthWeekday",
         [&] { return s.calendarRepeatMonthlyNthWeekday(s.calendarOrdinal2(), s.calendarWeekdayTue()); },
         u"ทุกเดือนในอังคารสัปดาห์ที่ 2"_s},
        // the role before the company
        {"meetingIdentityJudgedTitleWithCompany",
         [&] { return s.meetingIdentityJudgedTitleWithCompany(u"Acme"_s, u"วิศวกร"_s); },
         u"AI วิเคราะห์ว่าคุณเป็นวิศวกรที่Acme"_s},
        // the entered count first, the total the accessor adds second
        {"otpA11yProgress(3)", [&] { return s.otpA11yProgress(3); }, u"รหัสยืนยัน กรอกแล้ว 3 จาก 6 หลัก"_s},
        // fixed arguments the accessor passes itself; one formatter ignores its argument
        {"settingsNotificationUsageSubtitle()", [&] { return s.settingsNotificationUsageSubtitle(); },
         u"เมื่อ Nolk ตอบเสร็จ ตารางงานใกล้เริ่ม หรือคลังความรู้มีคำแนะนำใหม่ ระบบจะแจ้งให้คุณทราบ"_s},
        {"settingsNotificationUsageSubtitle(other)",
         [&] { return test::lookupWith(u"settingsNotificationUsageSubtitle", args2); },
         u"เมื่อ Nolk ตอบเสร็จ ตารางงานใกล้เริ่ม หรือคลังความรู้มีคำแนะนำใหม่ ระบบจะแจ้งให้คุณทราบ"_s},
        {"shellBatteryStatusLine", [&] { return test::lookupWith(u"shellBatteryStatusLine", args3); },
         u"เชื่อมต่อแล้ว · แบตเตอรี่ 80%"_s},
        {"meetingDeleteTitle()", [&] { return s.meetingDeleteTitle(); }, u"ลบบันทึกเสียง 1 รายการหรือไม่"_s},
        {"meetingHotwordCost()", [&] { return s.meetingHotwordCost(); }, u"การดึงคำศัพท์ใช้ประมาณ 10 คะแนนต่อครั้ง"_s},
        {"authMagicWaitingMessage", [&] { return s.authMagicWaitingMessage(u"a@b.co"_s); },
         u"ส่งลิงก์เข้าสู่ระบบไปที่ a@b.co แล้ว\nเปิดลิงก์บนอุปกรณ์นี้เพื่อดำเนินการต่อ"_s},
        {"archiveDurationHoursMinutes(1, 5)", [&] { return s.archiveDurationHoursMinutes(1, 5); }, u"1 ชม. 5 นาที"_s},
        // joiners keep their blanks
        {"authConsentComma", [&] { return s.authConsentComma(); }, u", "_s},
        {"authConsentAnd", [&] { return s.authConsentAnd(); }, u"และ"_s},
        {"onboardingExtractionMeetingSuffix", [&] { return s.onboardingExtractionMeetingSuffix(); }, u"การประชุม"_s},
        {"meetingViewpointStanceSeparator", [&] { return s.meetingViewpointStanceSeparator(); }, u", "_s},
        {"settingsSecurityDeleteInstruction",
         [&] {
             QString text = s.settingsSecurityDeleteInstructionPrefix();
             text += s.settingsSecurityDeletePhrase();
             text += s.settingsSecurityDeleteInstructionSuffix();
             return text;
         },
         u"โปรดยืนยันบัญชีที่ต้องการลบ แล้วพิมพ์ 「ลบบัญชีของฉัน」แล้วส่ง"_s},
        {"chatMessageFullDatePattern", [&] { return s.chatMessageFullDatePattern(); }, u"d MMM y"_s},
        {"settingsLanguageKorean", [&] { return s.settingsLanguageKorean(); }, u"한국어"_s},
        // texts that once said something other than their key
        {"chatScheduleTomorrow", [&] { return s.chatScheduleTomorrow(); }, u"พรุ่งนี้"_s},
        {"billingCycleQuarterly", [&] { return s.billingCycleQuarterly(); }, u"รายไตรมาส"_s},
        {"m16Quarterly", [&] { return s.m16Quarterly(); }, u"รายไตรมาส"_s},
        {"subscriptionCycleShortQuarter", [&] { return s.subscriptionCycleShortQuarter(); }, u"ไตรมาส"_s},
        {"settingsSoundTimbrePreviewText", [&] { return s.settingsSoundTimbrePreviewText(); },
         u"สวัสดี นี่คือ Nolk กำลังฟังตัวอย่างเสียงอ่านอย่างเป็นทางการ"_s},
        {"calendarOrdinal1", [&] { return s.calendarOrdinal1(); }, u"1"_s},
        {"calendarWeekdaySunShort", [&] { return s.calendarWeekdaySunShort(); }, u"อา"_s},
        {"appUpdateChecking", [&] { return s.appUpdateChecking(); }, u"กำลังตรวจสอบ…"_s},
        {"authVerifying", [&] { return s.authVerifying(); }, u"กำลังยืนยัน..."_s},
        {"translationYouEnglish", [&] { return s.translationYouEnglish(); }, u"อีกฝ่าย"_s},
        {"translationMeEnglish", [&] { return s.translationMeEnglish(); }, u"ฉัน"_s},
        {"m16TrialStarted(7)", [&] { return s.m16TrialStarted(7); }, u"เริ่มทดลองใช้ฟรี 7 วันแล้ว"_s},
        {"meetingReplaceSpeakerAll", [&] { return s.meetingReplaceSpeakerAll(u"ผู้พูด 1"_s); },
         u"แทนที่ \"ผู้พูด 1\" ทั้งหมดในข้อความถอดเสียง"_s},
        {"settingsMemoryImportConfirmCta(4)", [&] { return s.settingsMemoryImportConfirmCta(4); },
         u"เพิ่ม 4 รายการลงในความจำ"_s},
    };
    test::expectCalls(rows);
}

} // namespace th_th_catalogue_test
} // namespace nolk
