// Quoted catalogue texts that must come back unchanged.
// Calendar, onboarding, voice sheet, translation and camera, sign-in, chat and
// purchase texts as zh_CN shows them, marks and blanks included; and the two
// date patterns of chat message times, which must stay patterns.

#include "app/generated/intl/message_keys.h"
#include "app/generated/intl/messages_all.h"
#include "app/generated/l10n/l10n.h"

#include "tests/support/coro_wait.h"
#include "tests/unit/localization/test_catalogue.h"

#include <QtCore/QLocale>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

class CatalogueTextsCalendarAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetLocalizationForTesting();
        ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s})));
        ASSERT_EQ(intl::defaultLocale(), u"zh_CN"_s);
    }
    void TearDown() override
    {
        resetLocalizationForTesting();
        QLocale::setDefault(QLocale::c());
    }
};

using test::QuotedText;

TEST_F(CatalogueTextsCalendarAppTest, QuotedTextsComeBackUnchanged)
{
    const QuotedText rows[] = {
        // middle dot between words, en dash in a range, ellipsis of a running state
        {"calendarComposerTimezone", &S::calendarComposerTimezone, u"上海时间 · GMT+8"_s},
        {"calendarHrAerobic", &S::calendarHrAerobic, u"有氧区间 · 140–160 次/分"_s},
        {"calendarSyncing", &S::calendarSyncing, u"同步中…"_s},
        {"voiceSheetOrganizingTitle", &S::voiceSheetOrganizingTitle, u"正在整理录音…"_s},
        {"translationListeningBroadcast", &S::translationListeningBroadcast, u"正在聆听… · 播报中"_s},
        // a language name shown in its own script
        {"translationLangKorean", &S::translationLangKorean, u"한국어"_s},
        // full-width brackets
        {"cameraPermissionDebugNote", nullptr,
         u"调试运行的版本由 IDE 或终端启动，摄像头授权会记在启动器（如 Cursor、终端）名下。若列表中找不到本应用，请打开启动器对应的开关，或直接运行打包后的 .app 再试。"_s},
        {"authBrandFeatureCalendarDesc", &S::authBrandFeatureCalendarDesc, u"会前准备 · AI 建议 · Agent 任务"_s},
        // pieces of the agreement and legal lines keep their blanks
        {"authConsentJoinerWith", nullptr, u" 与 "_s},
        {"authLegalContinuePrefixSpaced", nullptr, u"继续即表示同意 "_s},
        {"chatModelMenuNote", &S::chatModelMenuNote, u"仅本会话生效 · 默认在 设置 › 模型 配置"_s},
        // three full stops, not the ellipsis; an ASCII colon, not a full-width one
        {"chatThinking", &S::chatThinking, u"思考中..."_s},
        {"chatWeatherDressingTips", &S::chatWeatherDressingTips, u"穿衣TIPS:"_s},
        // the minus sign U+2212; curly quotes
        {"m16YearlySave17", &S::m16YearlySave17, u"年付 −17%"_s},
        {"m16MobileGuideStore", nullptr,
         u"请在 App Store 或 Google Play 搜索“Nolk AI”下载。购买后，请返回桌面端并点击“我已完成购买”。"_s},
    };
    for (const QuotedText &row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(readText(row), row.expected);
    }
}

QString formatWithPattern(const QString &pattern, int year, int month, int day)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale zhCn("zh", "CN");
    icu::GregorianCalendar calendar(*icu::TimeZone::getGMT(), zhCn, status);
    calendar.clear();
    calendar.set(year, month - 1, day, 12, 0);
    const icu::UnicodeString icuPattern(reinterpret_cast<const UChar *>(pattern.utf16()),
                                        static_cast<int32_t>(pattern.size()));
    icu::SimpleDateFormat format(icuPattern, zhCn, status);
    format.setCalendar(calendar);
    icu::UnicodeString out;
    format.format(calendar.getTime(status), out);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

struct DatePatternCase {
    const char *key;
    QString (S::*getter)() const;
    QString pattern;
    QString formatted; // 5 March 2024
};

TEST_F(CatalogueTextsCalendarAppTest, ChatMessageDatePatternsKeepTheirFieldLetters)
{
    const DatePatternCase rows[] = {
        {"chatMessageFullDatePattern", &S::chatMessageFullDatePattern, u"y年M月d日"_s, u"2024年3月5日"_s},
        {"chatMessageMonthDayPattern", &S::chatMessageMonthDayPattern, u"M月d日"_s, u"3月5日"_s},
    };
    for (const DatePatternCase &row : rows) {
        SCOPED_TRACE(row.key);
        const QString pattern = (S::current().*row.getter)();
        EXPECT_EQ(pattern, row.pattern);
        EXPECT_EQ(formatWithPattern(pattern, 2024, 3, 5), row.formatted);
    }
}

} // namespace
} // namespace nolk
