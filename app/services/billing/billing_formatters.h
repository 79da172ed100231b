#pragma once

#include "app/services/billing/billing_models.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

namespace nolk {

class S;

// Display texts of billing values, in the local time zone. Amounts in minor
// units are hundredths of the currency unit for every currency.

// The currency's symbol ($19.90), else its code and a blank (CHF 19.90), else
// "¥"; always two decimals.
QString formatBillingPrice(const std::optional<QString> &currency, double amount);
QString formatAmountMinor(qint64 amountMinor, const std::optional<QString> &currency);
// Whole amounts without decimals ($20), others as formatAmountMinor.
QString formatCheckoutAmountMinor(qint64 amountMinor, const std::optional<QString> &currency);

// Local date-time; none for no moment or one of 0 or less.
std::optional<QDateTime> billingDateTimeOf(std::optional<qint64> ms);
QString formatBillingDateOnly(std::optional<qint64> ms); // 2024-03-07, or "—"
QString formatBillingSlashDate(std::optional<qint64> ms); // 2024/03/07, or "—"
QString formatBillingMonthDay(std::optional<qint64> ms); // 3/7, or "—"
// "Resets in N days" by local calendar days from today; today or past is
// "Resets soon"; "" for no moment.
QString formatResetInDays(const S &s, std::optional<qint64> ms);
// Whole hours as an integer, others with one decimal.
QString formatRecordingHours(qint64 seconds);
// Digits grouped in threes with "," (1,234,567).
QString formatBillingGroupedInt(qint64 value);

QString billingCycleLabel(const S &s, std::optional<BillingCycle> cycle);
// The guest-mode text for no plan or FREE, else the plan's fixed name.
QString subscriptionPlanStatusLabel(const S &s, std::optional<BillingPlanCode> planCode);
QString settingsModelPlansSectionTitle(const S &s, std::optional<BillingPlanCode> planCode);
// No current plan counts as FREE.
bool isBillingPlanAboveCurrent(BillingPlanCode plan, std::optional<BillingPlanCode> current);
bool isBillingPlanCodeAboveCurrent(const QString &plan, std::optional<BillingPlanCode> current);

} // namespace nolk
