// The parameterised messages: every method against its zh_CN pattern, through
// the built-in text and through the zh_CN catalogue; argument forms; the key table.

#include "app/generated/intl/message_keys.h"
#include "app/generated/intl/message_lookup.h"
#include "app/generated/intl/messages_all.h"
#include "app/generated/l10n/l10n.h"

#include "tests/support/coro_wait.h"

#include <QtCore/QLocale>
#include <QtCore/QVariant>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Ties a key to the method that shows it. The row is run twice, once before any load and once with
// the zh_CN catalogue, and must give the same text both times.
struct MethodCase {
    // Spelled as in the key table, because the test looks up the key's index by this name; it also
    // labels a failing row.
    const char *key;
    // Takes the accessor as a parameter and holds none itself, so the same call can be made on the
    // accessor of before and of after the load.
    std::function<QString(const S &)> call;
    // One text for both passes, since the built-in text and the zh_CN catalogue have to agree.
    QString expected;
};

// One row per method; ints 12345, 8, 31 and texts "Alpha", "β", "C&<d>" in slot order.
const std::vector<MethodCase> &methodCases()
{
    // Built on the first call and kept, so the rows have the same order and addresses in both
    // passes. The sample values are chosen to show mistakes: 12345 would reveal a grouping
    // separator such as 12,345, β a loss of non-Latin text, and C&<d> any escaping for markup.
    // Where a method takes a QVariant, the rows vary its type: 1.5 and 99.9 as numbers, 3000 as an
    // integer, and texts such as 报告.pdf. Methods called without arguments, such as chatMaxFiles,
    // still expect a number in the text, which the method itself supplies.
    static const std::vector<MethodCase> cases {
        {"archiveDurationHours", [](const S &s) { return s.archiveDurationHours(12345); }, u"12345小时"_s},
        {"archiveDurationHoursMinutes", [](const S &s) { return s.archiveDurationHoursMinutes(12345, 8); },
         u"12345小时8分钟"_s},
        {"archiveDurationMinutes", [](const S &s) { return s.archiveDurationMinutes(12345); }, u"12345分钟"_s},
        {"archiveDurationMinutesSeconds", [](const S &s) { return s.archiveDurationMinutesSeconds(12345, 8); },
         u"12345分钟8秒"_s},
        {"archiveDurationSeconds", [](const S &s) { return s.archiveDurationSeconds(12345); }, u"12345秒"_s},
        {"authCodeSentTo", [](const S &s) { return s.authCodeSentTo(u"Alpha"_s); }, u"已发送至 +86 Alpha"_s},
        {"authErrorProviderLoginFailed", [](const S &s) { return s.authErrorProviderLoginFailed(u"Alpha"_s); },
         u"Alpha 登录失败，请重试"_s},
        {"authMagicWaitingMessage", [](const S &s) { return s.authMagicWaitingMessage(u"Alpha"_s); },
         u"登录链接已发送至 Alpha。\n点击邮件中的按钮即可完成登录。"_s},
        {"authResendCountdown", [](const S &s) { return s.authResendCountdown(12345); }, u"重新发送 12345s"_s},
        {"billingOrderCloudAddon", [](const S &s) { return s.billingOrderCloudAddon(u"Alpha"_s); },
         u"云空间 +AlphaGB"_s},
        {"billingOrderPlanCycle", [](const S &s) { return s.billingOrderPlanCycle(u"Alpha"_s, u"β"_s); },
         u"Alpha · β"_s},
        {"billingOrderPointsWithAmount", [](const S &s) { return s.billingOrderPointsWithAmount(u"Alpha"_s); },
         u"点数充值 · Alpha 点"_s},
        {"billingOrderRecordingAddon", [](const S &s) { return s.billingOrderRecordingAddon(u"Alpha"_s); },
         u"录音加油包 Alpha 小时"_s},
        {"billingResetInDays", [](const S &s) { return s.billingResetInDays(12345); }, u"12345 天后重置"_s},
        {"calendarDoneWithCount", [](const S &s) { return s.calendarDoneWithCount(12345); }, u"完成（12345/10）"_s},
        {"calendarDurationHours", [](const S &s) { return s.calendarDurationHours(QVariant(1.5)); }, u"1.5 小时"_s},
        {"calendarDurationHoursMinutes", [](const S &s) { return s.calendarDurationHoursMinutes(12345, 8); },
         u"12345 小时 8 分钟"_s},
        {"calendarDurationMinutes", [](const S &s) { return s.calendarDurationMinutes(12345); }, u"12345 分钟"_s},
        {"calendarMonthDay", [](const S &s) { return s.calendarMonthDay(12345, 8); }, u"12345月8日"_s},
        {"calendarMonthDayEventCount", [](const S &s) { return s.calendarMonthDayEventCount(12345); },
         u"12345 个日程"_s},
        {"calendarPleaseEnter", [](const S &s) { return s.calendarPleaseEnter(u"Alpha"_s); }, u"请输入Alpha"_s},
        {"calendarRemindHoursBefore", [](const S &s) { return s.calendarRemindHoursBefore(12345); }, u"12345小时前"_s},
        {"calendarRemindMinutesBefore", [](const S &s) { return s.calendarRemindMinutesBefore(12345); },
         u"12345分钟前"_s},
        {"calendarRepeatMonthlyNthWeekday",
         [](const S &s) { return s.calendarRepeatMonthlyNthWeekday(u"Alpha"_s, u"β"_s); }, u"每月第Alpha个β"_s},
        {"calendarRepeatMonthlyOnDay", [](const S &s) { return s.calendarRepeatMonthlyOnDay(12345); },
         u"每月12345号"_s},
        {"calendarRepeatWeeklyOn", [](const S &s) { return s.calendarRepeatWeeklyOn(u"Alpha"_s); }, u"每Alpha"_s},
        {"calendarSaveWithCount", [](const S &s) { return s.calendarSaveWithCount(12345); }, u"保存（12345）"_s},
        {"calendarSelectedCount", [](const S &s) { return s.calendarSelectedCount(12345); }, u"已选择 12345 项"_s},
        {"calendarSyncSelectedWithCount", [](const S &s) { return s.calendarSyncSelectedWithCount(12345); },
         u"同步所选日历（12345）"_s},
        {"calendarSyncedCalendarSummary", [](const S &s) { return s.calendarSyncedCalendarSummary(12345); },
         u"已选择 12345 个日历"_s},
        {"cameraPermissionBody", [](const S &s) { return s.cameraPermissionBody(u"Alpha"_s); },
         u"Alpha需要使用摄像头，请在「系统设置 › 隐私与安全性 › 摄像头」中允许本应用访问。"_s},
        {"chatFileExceedsSizeLimit", [](const S &s) { return s.chatFileExceedsSizeLimit(u"Alpha"_s, 8); },
         u"Alpha 超过 8MB"_s},
        {"chatHomeGreeting", [](const S &s) { return s.chatHomeGreeting(u"Alpha"_s); },
         u"Hi，Alpha，我今天有什么可以帮你？"_s},
        {"chatKbSourcesCount", [](const S &s) { return s.chatKbSourcesCount(12345); }, u"知识库来源 · 12345"_s},
        {"chatMaxFiles", [](const S &s) { return s.chatMaxFiles(); }, u"文件最多 10 个"_s},
        {"chatMaxImages", [](const S &s) { return s.chatMaxImages(); }, u"图片最多 10 张"_s},
        {"chatMessageDateWithTime", [](const S &s) { return s.chatMessageDateWithTime(u"Alpha"_s, u"β"_s); },
         u"Alpha β"_s},
        {"chatPodcastAddedToPlaylist", [](const S &s) { return s.chatPodcastAddedToPlaylist(12345); },
         u"已将 12345 个播客加入播单"_s},
        {"chatUploadFailedDetail", [](const S &s) { return s.chatUploadFailedDetail(u"Alpha"_s); },
         u"上传失败: Alpha"_s},
        {"chatUploadFailedNamed", [](const S &s) { return s.chatUploadFailedNamed(QVariant(u"报告.pdf"_s)); },
         u"「报告.pdf」上传失败，请重试"_s},
        {"chatWeatherWindLevelValue", [](const S &s) { return s.chatWeatherWindLevelValue(u"Alpha"_s); }, u"Alpha级"_s},
        {"chatWebSourcesCount", [](const S &s) { return s.chatWebSourcesCount(12345); }, u"联网来源 · 12345"_s},
        {"commonClosePopover", [](const S &s) { return s.commonClosePopover(u"Alpha"_s); }, u"关闭Alpha"_s},
        {"commonOperationFailed", [](const S &s) { return s.commonOperationFailed(u"Alpha"_s); }, u"操作失败: Alpha"_s},
        {"connectorConnectTitle", [](const S &s) { return s.connectorConnectTitle(u"Alpha"_s); }, u"连接 Alpha"_s},
        {"connectorDisconnectTitle", [](const S &s) { return s.connectorDisconnectTitle(u"Alpha"_s); },
         u"断开 Alpha？"_s},
        {"connectorDisconnectedToast", [](const S &s) { return s.connectorDisconnectedToast(u"Alpha"_s); },
         u"Alpha 已断开连接"_s},
        {"m16CashierPlanCycleName", [](const S &s) { return s.m16CashierPlanCycleName(u"Alpha"_s, u"β"_s); },
         u"Alpha·β"_s},
        {"m16CashierTrialTodayDate", [](const S &s) { return s.m16CashierTrialTodayDate(u"Alpha"_s); },
         u"今天，Alpha"_s},
        {"m16CreditsPayName", [](const S &s) { return s.m16CreditsPayName(QVariant(3000)); }, u"点数充值 · 3000"_s},
        {"m16CreditsUsageMeta", [](const S &s) { return s.m16CreditsUsageMeta(12345); }, u"本月订阅用量已用 12345%"_s},
        {"m16PlanChangeConfirmTitle", [](const S &s) { return s.m16PlanChangeConfirmTitle(u"Alpha"_s); },
         u"即将Alpha"_s},
        {"m16PlanChangeDowngradeAction", [](const S &s) { return s.m16PlanChangeDowngradeAction(u"Alpha"_s); },
         u"调整为Alpha"_s},
        {"m16PlanChangeUpgradeAction", [](const S &s) { return s.m16PlanChangeUpgradeAction(u"Alpha"_s); },
         u"升级到Alpha"_s},
        {"m16RecordingPackPayName", [](const S &s) { return s.m16RecordingPackPayName(QVariant(u"10 小时"_s)); },
         u"录音时长包 · 10 小时"_s},
        {"m16StartTrial", [](const S &s) { return s.m16StartTrial(12345); }, u"开始 12345 天免费试用"_s},
        {"m16SubscriptionScheduledMessage", [](const S &s) { return s.m16SubscriptionScheduledMessage(u"Alpha"_s); },
         u"当前Alpha方案到期后会自动切换并扣费，中途可随时调整"_s},
        {"m16SubscriptionScheduledTitle", [](const S &s) { return s.m16SubscriptionScheduledTitle(u"Alpha"_s); },
         u"方案已调整为 Alpha"_s},
        {"m16SubscriptionSuccessTitle", [](const S &s) { return s.m16SubscriptionSuccessTitle(u"Alpha"_s); },
         u"欢迎升级到 Alpha"_s},
        {"m16TrialDays", [](const S &s) { return s.m16TrialDays(12345); }, u"12345 天免费试用"_s},
        {"m16TrialStarted", [](const S &s) { return s.m16TrialStarted(12345); }, u"已开通 12345 天免费试用"_s},
        {"meetingDeleteTitle", [](const S &s) { return s.meetingDeleteTitle(); }, u"删除 1 条录音？"_s},
        {"meetingDeletedCount", [](const S &s) { return s.meetingDeletedCount(12345); }, u"已删除 12345 条录音"_s},
        {"meetingHotwordCost", [](const S &s) { return s.meetingHotwordCost(); }, u"提取会消耗点数，每次约 10 点"_s},
        {"meetingHotwordPosition", [](const S &s) { return s.meetingHotwordPosition(12345, 8); }, u"12345/8"_s},
        {"meetingHotwordQuestion", [](const S &s) { return s.meetingHotwordQuestion(u"Alpha"_s); },
         u"“Alpha”应该怎么写？"_s},
        {"meetingHotwordResultPoints", [](const S &s) { return s.meetingHotwordResultPoints(u"Alpha"_s); },
         u"*本次任务已扣除Alpha点用量"_s},
        {"meetingIdentityJudgedTitle", [](const S &s) { return s.meetingIdentityJudgedTitle(u"Alpha"_s); },
         u"AI 判断你是Alpha"_s},
        {"meetingIdentityJudgedTitleWithCompany",
         [](const S &s) { return s.meetingIdentityJudgedTitleWithCompany(u"Alpha"_s, u"β"_s); },
         u"AI 判断你是Alpha的β"_s},
        {"meetingKnowledgeItemN", [](const S &s) { return s.meetingKnowledgeItemN(12345); }, u"知识条目 12345"_s},
        {"meetingListSourceFromDevice", [](const S &s) { return s.meetingListSourceFromDevice(u"Alpha"_s); },
         u"来自 Alpha"_s},
        {"meetingLoadMoreFailedRetry", [](const S &s) { return s.meetingLoadMoreFailedRetry(u"Alpha"_s); },
         u"Alpha，点击重试"_s},
        {"meetingMicDeviceReappearedBanner",
         [](const S &s) { return s.meetingMicDeviceReappearedBanner(u"Alpha"_s, u"β"_s); },
         u"Alpha 已重新连接，当前仍使用 β"_s},
        {"meetingMicInputLabeled", [](const S &s) { return s.meetingMicInputLabeled(u"Alpha"_s); },
         u"麦克风 · Alpha"_s},
        {"meetingMicSwitchedBanner", [](const S &s) { return s.meetingMicSwitchedBanner(u"Alpha"_s); },
         u"已切换到Alpha，录音继续"_s},
        {"meetingMinutesEditNamed", [](const S &s) { return s.meetingMinutesEditNamed(u"Alpha"_s); },
         u"编辑纪要 · Alpha"_s},
        {"meetingMonthDayTime", [](const S &s) { return s.meetingMonthDayTime(u"Alpha"_s, u"β"_s, u"C&<d>"_s); },
         u"Alpha 月 β 日 C&<d>"_s},
        {"meetingNetworkDisconnectedTimeline",
         [](const S &s) { return s.meetingNetworkDisconnectedTimeline(u"Alpha"_s); },
         u"Alpha 网络断开，实时服务暂停。"_s},
        {"meetingNetworkRestoredTimeline", [](const S &s) { return s.meetingNetworkRestoredTimeline(u"Alpha"_s); },
         u"Alpha 网络已恢复，实时服务正在继续。"_s},
        {"meetingRecordMaxDurationMessage", [](const S &s) { return s.meetingRecordMaxDurationMessage(u"Alpha"_s); },
         u"已达到最大录音时长 Alpha，请选择如何处理这段录音。"_s},
        {"meetingReplaceSpeakerAll", [](const S &s) { return s.meetingReplaceSpeakerAll(u"Alpha"_s); },
         u"将全文中的“Alpha”全部替换"_s},
        {"meetingSelectedCount", [](const S &s) { return s.meetingSelectedCount(12345); }, u"已选 12345 条"_s},
        {"meetingTranslationFailedWithDetail",
         [](const S &s) { return s.meetingTranslationFailedWithDetail(u"Alpha"_s); }, u"翻译失败：Alpha"_s},
        {"meetingWordInterpretSelectionTooLong", [](const S &s) { return s.meetingWordInterpretSelectionTooLong(); },
         u"选区过长，请缩短后再试（最多 100 字）"_s},
        {"messageCenterMonthDay", [](const S &s) { return s.messageCenterMonthDay(12345, 8); }, u"12345月8日"_s},
        {"messageCenterYearMonthDay", [](const S &s) { return s.messageCenterYearMonthDay(12345, 8, 31); },
         u"12345年8月31日"_s},
        {"minutesFindToast", [](const S &s) { return s.minutesFindToast(12345); }, u"已全部替换12345个结果"_s},
        {"onboardingCalendarSyncedCount", [](const S &s) { return s.onboardingCalendarSyncedCount(12345); },
         u"已同步 12345 个日历"_s},
        {"onboardingVoiceErrorTooShort", [](const S &s) { return s.onboardingVoiceErrorTooShort(); },
         u"请至少录制 6 秒后再停止。"_s},
        {"otpA11yProgress", [](const S &s) { return s.otpA11yProgress(12345); }, u"验证码，已输入 12345 位，共 6 位"_s},
        {"settingsLanguageFollowSystemDesc", [](const S &s) { return s.settingsLanguageFollowSystemDesc(u"Alpha"_s); },
         u"当前为 Alpha"_s},
        {"settingsMemoryEditTitle", [](const S &s) { return s.settingsMemoryEditTitle(u"Alpha"_s); }, u"编辑Alpha"_s},
        {"settingsMemoryImportConfirmCta", [](const S &s) { return s.settingsMemoryImportConfirmCta(12345); },
         u"添加 12345 条到记忆"_s},
        {"settingsMemoryImportFilterDuplicate", [](const S &s) { return s.settingsMemoryImportFilterDuplicate(12345); },
         u"重复 12345"_s},
        {"settingsMemoryImportFilterNew", [](const S &s) { return s.settingsMemoryImportFilterNew(12345); },
         u"新增 12345"_s},
        {"settingsMemoryImportFilterSensitive", [](const S &s) { return s.settingsMemoryImportFilterSensitive(12345); },
         u"敏感 12345"_s},
        {"settingsMemoryRecordTime", [](const S &s) { return s.settingsMemoryRecordTime(u"Alpha"_s); },
         u"记录时间：Alpha"_s},
        {"settingsMemoryRecordedAt", [](const S &s) { return s.settingsMemoryRecordedAt(u"Alpha"_s); },
         u"记录时间 · Alpha"_s},
        {"settingsMemorySource", [](const S &s) { return s.settingsMemorySource(u"Alpha"_s); }, u"来源：Alpha"_s},
        {"settingsMemoryTypeLabel", [](const S &s) { return s.settingsMemoryTypeLabel(u"Alpha"_s); }, u"# Alpha"_s},
        {"settingsModelPickGeneric", [](const S &s) { return s.settingsModelPickGeneric(u"Alpha"_s); }, u"选择Alpha"_s},
        {"settingsModelPlansSectionTitle", [](const S &s) { return s.settingsModelPlansSectionTitle(u"Alpha"_s); },
         u"方案与可选模型 · 当前 Alpha"_s},
        {"settingsNotificationUsageSubtitle", [](const S &s) { return s.settingsNotificationUsageSubtitle(); },
         u"当Nolk完成回复、日程即将开始、知识库有动态建议时，为你发送通知。"_s},
        {"settingsPermissionDeniedTitle",
         [](const S &s) { return s.settingsPermissionDeniedTitle(QVariant(u"麦克风"_s)); }, u"麦克风权限未授予"_s},
        {"settingsSecurityCurrentAccount", [](const S &s) { return s.settingsSecurityCurrentAccount(u"Alpha"_s); },
         u"当前账号：Alpha"_s},
        {"settingsSoundTimbreHint", [](const S &s) { return s.settingsSoundTimbreHint(u"Alpha"_s); },
         u"官方音色，用于朗读与播报 · 当前：Alpha"_s},
        {"settingsThemeSelectA11y", [](const S &s) { return s.settingsThemeSelectA11y(u"Alpha"_s); },
         u"选择 Alpha 主题"_s},
        {"settingsTranscriptionCategoriesSelected",
         [](const S &s) { return s.settingsTranscriptionCategoriesSelected(12345); }, u"已选 12345 项"_s},
        {"settingsTranscriptionResultCost", [](const S &s) { return s.settingsTranscriptionResultCost(12345); },
         u"提取到以下术语（本次扣除12345点用量）"_s},
        {"settingsTranscriptionTermsAddedCount",
         [](const S &s) { return s.settingsTranscriptionTermsAddedCount(12345); }, u"已添加 12345 个术语"_s},
        {"settingsTranscriptionUploadProgress", [](const S &s) { return s.settingsTranscriptionUploadProgress(12345); },
         u"正在上传 12345%"_s},
        {"shellMeetingBadgeSemantic", [](const S &s) { return s.shellMeetingBadgeSemantic(u"Alpha"_s); },
         u"Alpha 条新生成纪要"_s},
        {"shellMinutesAgo", [](const S &s) { return s.shellMinutesAgo(12345); }, u"12345 分钟前"_s},
        {"shellMonthDay", [](const S &s) { return s.shellMonthDay(12345, 8); }, u"12345 月 8 日"_s},
        {"shellTodayTime", [](const S &s) { return s.shellTodayTime(u"Alpha"_s); }, u"今天 Alpha"_s},
        {"shellYesterdayTime", [](const S &s) { return s.shellYesterdayTime(u"Alpha"_s); }, u"昨天 Alpha"_s},
        {"subscriptionHoursMeta", [](const S &s) { return s.subscriptionHoursMeta(u"Alpha"_s, u"β"_s); },
         u"Alpha/β 小时"_s},
        {"subscriptionInvoiceLabeledValue",
         [](const S &s) { return s.subscriptionInvoiceLabeledValue(QVariant(u"金额"_s), QVariant(99.9)); },
         u"金额：99.9"_s},
        {"subscriptionNextRenewal", [](const S &s) { return s.subscriptionNextRenewal(u"Alpha"_s); },
         u"下次续费 · Alpha"_s},
        {"subscriptionPendingCurrentActive", [](const S &s) { return s.subscriptionPendingCurrentActive(u"Alpha"_s); },
         u"当前生效：Alpha"_s},
        {"subscriptionPendingItemPurchased", [](const S &s) { return s.subscriptionPendingItemPurchased(u"Alpha"_s); },
         u"Alpha 购买"_s},
        {"subscriptionPendingItemRange", [](const S &s) { return s.subscriptionPendingItemRange(u"Alpha"_s, u"β"_s); },
         u"预计 Alpha — β"_s},
        {"subscriptionPendingSection", [](const S &s) { return s.subscriptionPendingSection(12345); },
         u"待生效（12345）"_s},
        {"subscriptionPendingValidUntil", [](const S &s) { return s.subscriptionPendingValidUntil(u"Alpha"_s); },
         u"有效期至 Alpha"_s},
        {"subscriptionPointsMeta", [](const S &s) { return s.subscriptionPointsMeta(u"Alpha"_s, u"β"_s); },
         u"Alpha/β 点"_s},
        {"subscriptionPricePerCycle", [](const S &s) { return s.subscriptionPricePerCycle(u"Alpha"_s, u"β"_s); },
         u"Alpha / β"_s},
        {"subscriptionPricePlaceholder", [](const S &s) { return s.subscriptionPricePlaceholder(u"Alpha"_s, u"β"_s); },
         u"Alpha— / β"_s},
        {"subscriptionUsageSection", [](const S &s) { return s.subscriptionUsageSection(u"Alpha"_s); },
         u"本月用量 · Alpha 重置"_s},
        {"translationConnectionError", [](const S &s) { return s.translationConnectionError(u"Alpha"_s); },
         u"连接错误: Alpha"_s},
        {"voiceprintWaveformA11y", [](const S &s) { return s.voiceprintWaveformA11y(u"Alpha"_s); },
         u"声纹波形：Alpha"_s},
    };
    return cases;
}

// For keys that can only be reached through intl::lookupMessage, so the row holds plain arguments
// where a MethodCase holds a call.
struct CatalogueOnlyCase {
    const char *key;
    // One entry per slot, in slot order and already in text form. The test compares their number
    // with the argument count in the key table, so leaving one out fails the row.
    QStringList args;
    QString expected;
};

// Parameterised keys without a method stay in the catalogue and answer by name.
const std::vector<CatalogueOnlyCase> &catalogueOnlyCases()
{
    // The letters show which argument went where. For example, billingRestoreFoundWithDate gets A,
    // B and C and must give 已找到 A（B/C 购买），可恢复, so a swap of the last two would show as C/B.
    static const std::vector<CatalogueOnlyCase> cases {
        {"authContinueWithProvider", {u"A"_s}, u"通过 A 继续"_s},
        {"authOverseasLinkSent", {u"A"_s}, u"我们已向 A 发送登录链接。打开邮件中的链接即可继续。"_s},
        {"authResendAfterSeconds", {u"A"_s}, u"A 秒后可重新发送"_s},
        {"billingRestoreFound", {u"A"_s}, u"已找到 A，可恢复"_s},
        {"billingRestoreFoundWithDate", {u"A"_s, u"B"_s, u"C"_s}, u"已找到 A（B/C 购买），可恢复"_s},
        {"calendarConflictSuggestionFallback",
         {u"A"_s},
         u"AI：检测到 A 项时间冲突，建议调整其中一项并预留缓冲时间。"_s},
        {"calendarConflictSuggestionWithText", {u"A"_s}, u"AI：A"_s},
        {"calendarDateYmd", {u"A"_s, u"B"_s, u"C"_s}, u"A年B月C日"_s},
        {"calendarDueLabel", {u"A"_s}, u"截止 A"_s},
        {"calendarFrequencyDailyAt", {u"A"_s}, u"每天 · A"_s},
        {"calendarLunarMonthDay", {u"A"_s, u"B"_s}, u"农历A月B"_s},
        {"calendarRemindAhead", {u"A"_s, u"B"_s}, u"提前 A B提醒"_s},
        {"calendarRepeatCutoff", {u"A"_s}, u"截止 A"_s},
        {"calendarSelectWeek", {u"A"_s}, u"选择 A"_s},
        {"calendarShareTitle", {u"A"_s}, u"分享“A”"_s},
        {"calendarTodoMonthDay", {u"A"_s, u"B"_s, u"C"_s}, u"待办 · A月B日 C"_s},
        {"calendarYearMonth", {u"A"_s, u"B"_s}, u"A年B月"_s},
        {"chatGreetingWithName", {u"A"_s, u"B"_s}, u"A，B"_s},
        {"chatShareReadonlyUntil", {u"A"_s}, u"只读 H5 · 有效至 A"_s},
        {"commonCloseTitle", {u"A"_s}, u"关闭A"_s},
        {"commonCollapseTitle", {u"A"_s}, u"收起A"_s},
        {"connectorAllSection", {u"A"_s}, u"全部连接器 · A"_s},
        {"connectorConnectedSection", {u"A"_s}, u"已连接 · A"_s},
        {"m16AlipayOrderNo", {u"A"_s}, u"订单号 A"_s},
        {"m16AlipayPayWithin", {u"A"_s}, u"请在 A 内完成支付"_s},
        {"m16EntitlementCloud", {u"A"_s}, u"AGB 云空间"_s},
        {"m16EntitlementPoints", {u"A"_s}, u"A 点数"_s},
        {"m16EntitlementRecording", {u"A"_s}, u"A 小时录音 / 月"_s},
        {"m16MobileAccountHint", {u"A"_s}, u"当前账号：A"_s},
        {"m16SubscriptionSuccessMessage", {u"A"_s}, u"A已生效"_s},
        {"m16SubscriptionSuccessRenewal", {u"A"_s}, u"下次续费 · A"_s},
        {"meetingFilterProcessing", {u"A"_s}, u"处理中 A"_s},
        {"meetingMicSwitchedToast", {u"A"_s}, u"已切换到 A"_s},
        {"meetingProcessingCount", {u"A"_s}, u"A 条录音处理中"_s},
        {"meetingProcessingDeleteItem", {u"A"_s}, u"删除 A"_s},
        {"meetingProcessingIssues", {u"A"_s}, u"另有 A 条处理失败"_s},
        {"meetingProcessingMetaLine", {u"A"_s, u"B"_s}, u"A，B"_s},
        {"meetingProcessingRetryItem", {u"A"_s}, u"重新处理 A"_s},
        {"meetingTemplateDeleteTitle", {u"A"_s}, u"删除纪要 · A"_s},
        {"meetingTemplateDialogSuccess", {u"A"_s}, u"A成功"_s},
        {"settingsAutomationAttachSubtitle",
         {u"A"_s},
         u"开启后，在与A对话中上传的文件，可自动保存私有云并进行知识库处理"_s},
        {"settingsAutomationShareSubtitle", {u"A"_s}, u"开启后，分享到A的链接，可自动保存私有云并进行知识库处理"_s},
        {"settingsAutomationShareTitle", {u"A"_s}, u"分享到A的内容"_s},
        {"settingsCloudLegendPct", {u"A"_s, u"B"_s}, u"A B%"_s},
        {"settingsPlanBadge", {u"A"_s}, u"A 方案"_s},
        {"settingsSecurityDeleteConfirmLabel", {u"A"_s}, u"请输入「A」以确认"_s},
        {"shellBatteryLevel", {u"A"_s}, u"电量 A"_s},
        {"shellBatteryStatusLine", {u"A"_s, u"B"_s}, u"A · 电量 B"_s},
        {"shellOpenDeviceDetail", {u"A"_s}, u"打开 A 详情"_s},
        {"subscriptionValidUntil", {u"A"_s}, u"有效期至 · A"_s},
    };
    return cases;
}

// Installs no fixture tables, unlike the lookup tests, so a load here reads the zh_CN catalogue
// that is compiled in.
class ParameterisedMessagesTest : public ::testing::Test {
protected:
    // After the reset the accessor answers from its built-in texts, which the tests that make no
    // load rely on.
    void SetUp() override { resetLocalizationForTesting(); }
    void TearDown() override
    {
        resetLocalizationForTesting();
        // One test sets a German default locale and the loads set their own, so the neutral one is
        // put back for whatever runs next in the process.
        QLocale::setDefault(QLocale::c());
    }

    // The middle value is the script, left out here, and CN is the country. As with any ASSERT in
    // a helper, a failure ends only the helper, so the tests that need the catalogue check its
    // pointer afterwards.
    static void loadZhCn() { ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s}))); }
};

// Runs the whole table without a load first and then again with zh_CN loaded. The built-in texts
// and the catalogue are separate sources, and this is what keeps them from drifting apart.
TEST_F(ParameterisedMessagesTest, EveryMethodGivesItsPatternBuiltInAndFromTheCatalogue)
{
    // Fails when a row is added or taken away without changing this number, so a method and its
    // row have to be updated together.
    ASSERT_EQ(methodCases().size(), 130u);
    // The first pass has to be collected before the load, since after it the catalogue answers and
    // the built-in texts can no longer be seen.
    std::vector<QString> builtIn;
    // Pushes one text per row in table order, so builtIn[i] below belongs to methodCases()[i].
    for (const MethodCase &row : methodCases())
        builtIn.push_back(row.call(S::current()));
    loadZhCn();
    const intl::MessageLookup *zhCn = intl::_findExact(u"zh_CN"_s);
    // Stops the test here, because the loop below calls through this pointer.
    ASSERT_NE(zhCn, nullptr);
    // Goes by index and not by element, since two lists are read in step.
    for (size_t i = 0; i < methodCases().size(); ++i) {
        const MethodCase &row = methodCases()[i];
        SCOPED_TRACE(row.key);
        const int key = intl::messageKeyIndex(QString::fromLatin1(row.key));
        // An unknown name gives -1. ASSERT ends the test at that point, so a negative index is not
        // passed on to the calls below.
        ASSERT_GE(key, 0);
        // Holds for methods without parameters as well: chatMaxImages() is called with nothing,
        // yet its key has a slot that the method fills.
        EXPECT_GT(intl::messageArgumentCount(key), 0);
        // Needed because both sources give the same Chinese text. Without it, a key absent from
        // the catalogue would be answered by the built-in text and the comparison of the second
        // pass would still succeed.
        EXPECT_TRUE(zhCn->contains(key)) << "the catalogue must answer, not the fallback";
        // Checks the text from before the load. Together with the next check it tells which of the
        // two sources is wrong when a row fails.
        EXPECT_EQ(builtIn[i], row.expected);
        // Takes a new accessor after the load, so the text is looked up with zh_CN in place.
        EXPECT_EQ(row.call(S::current()), row.expected);
    }
}

// These keys have no method on S, so name, index and arguments go directly to the lookup that
// takes any key.
TEST_F(ParameterisedMessagesTest, KeysWithoutAMethodAnswerByName)
{
    // Guards the size of the second table in the same way as the 130 above.
    ASSERT_EQ(catalogueOnlyCases().size(), 50u);
    loadZhCn();
    const intl::MessageLookup *zhCn = intl::_findExact(u"zh_CN"_s);
    ASSERT_NE(zhCn, nullptr);
    for (const CatalogueOnlyCase &row : catalogueOnlyCases()) {
        SCOPED_TRACE(row.key);
        const int key = intl::messageKeyIndex(QString::fromLatin1(row.key));
        ASSERT_GE(key, 0);
        // Equality is possible here, where the method test can only ask for more than zero,
        // because each row lists all its arguments and none is supplied behind the call.
        EXPECT_EQ(intl::messageArgumentCount(key), row.args.size());
        // The first argument is the text to use when no catalogue answers. No row expects the word
        // "fallback", so it cannot be mistaken for a real answer. The arguments go in as a pointer
        // and a length into row.args, which belongs to a static table and outlives the call.
        const QString text = intl::lookupMessage(u"fallback"_s, key, {row.args.constData(), size_t(row.args.size())});
        EXPECT_EQ(text, row.expected);
    }
}

TEST_F(ParameterisedMessagesTest, ArgumentsShowInTheirPlainTextForm)
{
    // A grouping locale as the default must not reach the arguments.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // No load has been made, so these checks run on the built-in zh_CN patterns while the German
    // locale is the default.
    const S s = S::current();
    // German grouping would turn the number into 1.234.567, so this fails if the default locale is
    // used to format integers.
    EXPECT_EQ(s.archiveDurationHours(1234567), u"1234567小时"_s);
    // A negative number keeps a plain ASCII minus sign and is not refused or cut to zero.
    EXPECT_EQ(s.shellMinutesAgo(-5), u"-5 分钟前"_s);
    // The German decimal sign is a comma, so the point shows that the locale plays no part for
    // fractions either.
    EXPECT_EQ(s.calendarDurationHours(1.5), u"1.5 小时"_s);
    // A whole number passed as an integer gets no decimal places: 2 and not 2.0.
    EXPECT_EQ(s.calendarDurationHours(2), u"2 小时"_s);
    EXPECT_EQ(s.calendarDurationHours(0.25), u"0.25 小时"_s);
    // A text is inserted as it stands. The comma is not read as a decimal sign and turned into a
    // point.
    EXPECT_EQ(s.calendarDurationHours(u"1,5"_s), u"1,5 小时"_s);
    // The first value is a text and the second a 64-bit integer, so a single call mixes two types.
    // The result is 10000 without grouping.
    EXPECT_EQ(s.subscriptionInvoiceLabeledValue(u"金额"_s, QVariant(qint64(10000))), u"金额：10000"_s);
    // A null text leaves its slot empty and the rest of the pattern stays: 请输入Alpha in the table
    // above becomes 请输入 here.
    EXPECT_EQ(s.calendarPleaseEnter(QString()), u"请输入"_s);
    // The pattern holds one line break and the argument none, so splitting must give two parts. A
    // break left in the text as a backslash and an n would give only one.
    EXPECT_EQ(s.authMagicWaitingMessage(u"a@b.c"_s).split(u'\n').size(), 2);
    // Only the 4 is passed; the total of 6 in the text does not come from the caller.
    EXPECT_EQ(s.otpA11yProgress(4), u"验证码，已输入 4 位，共 6 位"_s);
    // A text argument is never read as a pattern.
    EXPECT_EQ(s.meetingHotwordQuestion(u"{0}"_s), u"“{0}”应该怎么写？"_s);
}

// Checks the values that methods fill in themselves and texts built by passing one message into
// another, this time with the catalogue loaded.
TEST_F(ParameterisedMessagesTest, SuppliedConstantsAndComposedArguments)
{
    // Makes the catalogue answer. The patterns for these methods then come from a table that knows
    // nothing of the constants, so the numbers have to come from the methods as arguments.
    loadZhCn();
    const S s = S::current();
    // Called without arguments, yet the pattern's slot must be filled: a 10 that went missing
    // would show up as a bare {0} or a gap.
    EXPECT_EQ(s.chatMaxImages(), u"图片最多 10 张"_s);
    EXPECT_EQ(s.chatMaxFiles(), u"文件最多 10 个"_s);
    // The method is fixed to a single recording; meetingDeletedCount in the table above is one
    // that takes its number from the caller.
    EXPECT_EQ(s.meetingDeleteTitle(), u"删除 1 条录音？"_s);
    EXPECT_EQ(s.meetingWordInterpretSelectionTooLong(), u"选区过长，请缩短后再试（最多 100 字）"_s);
    EXPECT_EQ(s.onboardingVoiceErrorTooShort(), u"请至少录制 6 秒后再停止。"_s);
    EXPECT_EQ(s.meetingHotwordCost(), u"提取会消耗点数，每次约 10 点"_s);
    // The supplied value need not be a number: here it is the product name inside a longer
    // sentence.
    EXPECT_EQ(s.settingsNotificationUsageSubtitle(),
              u"当Nolk完成回复、日程即将开始、知识库有动态建议时，为你发送通知。"_s);
    // The inner call gives 升级到Pro, and the outer pattern puts 即将 before it. An inner text is an
    // ordinary argument, so the two together read 即将升级到Pro.
    EXPECT_EQ(s.m16PlanChangeConfirmTitle(s.m16PlanChangeUpgradeAction(u"Pro"_s)), u"即将升级到Pro"_s);
    // The same outer message with the other action, 调整为Plus, so the title does not depend on which
    // of the two changes is made.
    EXPECT_EQ(s.m16PlanChangeConfirmTitle(s.m16PlanChangeDowngradeAction(u"Plus"_s)), u"即将调整为Plus"_s);
}

// Walks the whole key table once and recomputes the formatter numbers along the way, to check the
// numbering without relying on the table's own values.
TEST(MessageKeyTable, HoldsEveryKeyInAsciiOrderWithFormattersNumberedInKeyOrder)
{
    // The size is fixed on purpose: adding or removing a key means updating this number, and the
    // one for the formatters as well if the key has arguments.
    ASSERT_EQ(intl::messageKeyCount(), 3293);
    // The number that the next key with arguments must have; it grows only when such a key is met.
    int formatters = 0;
    for (int key = 0; key < intl::messageKeyCount(); ++key) {
        // The first key has no predecessor to compare with.
        if (key > 0) {
            // Strictly less, so the order also rules out a name that occurs twice. A failure ends
            // the walk, since one misplaced key would make the later checks hard to read.
            ASSERT_LT(intl::messageKeyName(key - 1), intl::messageKeyName(key));
        }
        // From index to name and back must give the same index. This checks the search for every
        // key, including the first and the last.
        EXPECT_EQ(intl::messageKeyIndex(intl::messageKeyName(key)), key);
        // Keys without arguments get -1 and do not use up a number. If the first three keys took
        // 0, 1 and 2 arguments, their expected numbers would be -1, 0 and 1.
        const int expected = intl::messageArgumentCount(key) > 0 ? formatters++ : -1;
        EXPECT_EQ(intl::messageFormatterNumber(key), expected);
    }
    // Since numbering starts at 0, this total is also one more than the highest formatter number,
    // so an array indexed by these numbers needs 204 places.
    EXPECT_EQ(formatters, 204);
    // The first key in table order that takes arguments, which pins the start of the numbering to
    // a known name.
    EXPECT_EQ(intl::messageFormatterNumber(intl::messageKeyIndex(u"appLogClearDone")), 0);
    // The last one, numbered 204 - 1 = 203. A shift anywhere in between would move it.
    EXPECT_EQ(intl::messageFormatterNumber(intl::messageKeyIndex(u"voiceprintWaveformA11y")), 203);
    // An unknown name gives -1 and not a nearby key, so a caller has to check the result before
    // using it as an index.
    EXPECT_EQ(intl::messageKeyIndex(u"noSuchKey"), -1);
    // An empty name is treated as any other unknown one and does not match the first key.
    EXPECT_EQ(intl::messageKeyIndex(u""), -1);
}

} // namespace
} // namespace nolk
