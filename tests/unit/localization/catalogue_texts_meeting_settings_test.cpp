// Quoted catalogue texts that must come back unchanged.
// Meeting, settings, subscription and billing texts whose marks are easy to
// lose in an edit: the single ellipsis character, the middle dot between
// blanks, full-width colons, corner and lenticular brackets, curly quotation
// marks, the bullet, the en dash and the blanks that stand inside a text.

#include "app/generated/l10n/l10n.h"

#include "tests/support/coro_wait.h"
#include "tests/unit/localization/test_catalogue.h"

#include <QtCore/QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

class CatalogueTextsMeetingSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { resetLocalizationForTesting(); }
    void TearDown() override
    {
        resetLocalizationForTesting();
        QLocale::setDefault(QLocale::c());
    }
};

using test::QuotedText;

TEST_F(CatalogueTextsMeetingSettingsTest, QuotedTextsComeBackUnchangedInZhCn)
{
    const QuotedText rows[] = {
        {"meetingRecordListening", &S::meetingRecordListening, u"正在聆听…"_s},
        {"meetingClipboardFootnote", &S::meetingClipboardFootnote, u"【来自 Nolk App。内容由 AI 生成，仅供参考。】"_s},
        {"meetingShareOptionTranscript", &S::meetingShareOptionTranscript, u"原文转写 · 含发言人"_s},
        {"meetingHotwordAddedTitle", &S::meetingHotwordAddedTitle, u"已添加以下热词到“常用术语”"_s},
        {"meetingViewpointStanceSeparator", &S::meetingViewpointStanceSeparator, u"："_s},
        {"settingsPermissionIntro", &S::settingsPermissionIntro,
         u"在 macOS「系统设置」或 Windows「设置」中管理 Nolk 权限。点击条目可记录跳转意向。"_s},
        {"settingsModelPickMinutes", &S::settingsModelPickMinutes, u"选择纪要 · 改写模型"_s},
        {"settingsSecurityDeleteInstructionPrefix", &S::settingsSecurityDeleteInstructionPrefix,
         u"请确认您想要删除的账户，然后在下面输入「"_s},
        {"settingsSecurityDeleteOnceItem1", &S::settingsSecurityDeleteOnceItem1,
         u"• 所有数据（包括文件、对话记录、知识内容等）将被永久删除，且无法恢复"_s},
        {"settingsMemoryImportVoiceDesc", &S::settingsMemoryImportVoiceDesc, u"连续说 3–5 分钟，AI 自动拆成条目"_s},
        {"settingsTranscriptionEntryHint", &S::settingsTranscriptionEntryHint,
         u"可一次性输入多个术语，用逗号分隔（全角或半角），点击“开始分析”进行智能分词。"_s},
        {"settingsTranscriptionPlaceholder", &S::settingsTranscriptionPlaceholder, u"例如：ABC, BCD,CDE"_s},
        {"subscriptionHoursMetaEmpty", &S::subscriptionHoursMetaEmpty, u"0 / 0 小时"_s},
        {"subscriptionInvoiceSubmitHint", &S::subscriptionInvoiceSubmitHint, u"预计 1-15 天内发送至邮箱"_s},
    };

    ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s})));
    for (const QuotedText &row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(test::readText(row), row.expected);
    }
}

} // namespace
} // namespace nolk
