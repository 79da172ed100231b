/*
 * Checks the helpers that turn billing values into text, plan ranks and bar tones. Most tests are
 * tables of inputs and expected results compared in a loop, with the limits and the missing values
 * among the rows. The date tests depend on the process's local time zone, so they set it first and
 * only then turn local dates into milliseconds. The reset countdown also reads the current time,
 * which a fake clock fixes for each row.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/billing/billing_formatters.h"
#include "app/widgets/business/billing_usage_tone.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scoped_time_zone.h"

#include <QtCore/QDateTime>

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A POSIX zone rule, where the offset counts westward, so CET-1 is one hour ahead of UTC. Summer
// time runs from the last Sunday in March (week 5 means the last) to the last Sunday in October at
// 03:00.
constexpr const char *kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
// Five hours behind UTC, with summer time from the second Sunday in March to the first Sunday in
// November.
constexpr const char *kNewYork = "EST5EDT,M3.2.0,M11.1.0";

// Uses the zone in force at the moment of the call, so a ScopedTimeZone has to be in place before
// it.
qint64 localMs(QDate date, QTime time)
{
    return QDateTime(date, time).toMSecsSinceEpoch();
}

TEST(BillingFormattersTest, PricesTable)
{
    const struct {
        // The code is trimmed and its case ignored, so " usd " gives a dollar sign. A missing or
        // empty one reads as yuan here, so the dollar default of checkout offers has to be set
        // when they are mapped. A code without a symbol of its own, such as CHF, is written out
        // with a space.
        std::optional<QString> currency;
        qint64 minor;
        // The plain form keeps two decimals. The checkout form drops them for a whole amount, so
        // 2000 gives $20, but 990 stays £9.90 and is not cut to £9.9.
        QString amount, checkout;
    } cases[] = {
        {u"USD"_s, 1999, u"$19.99"_s, u"$19.99"_s},       {u" usd "_s, 2000, u"$20.00"_s, u"$20"_s},
        {std::nullopt, 1999, u"¥19.99"_s, u"¥19.99"_s},   {u""_s, 2000, u"¥20.00"_s, u"¥20"_s},
        {u"CHF"_s, 1999, u"CHF 19.99"_s, u"CHF 19.99"_s}, {u"chf"_s, 2000, u"CHF 20.00"_s, u"CHF 20"_s},
        {u"HKD"_s, 5, u"HK$0.05"_s, u"HK$0.05"_s},        {u"TWD"_s, 0, u"NT$0.00"_s, u"NT$0"_s},
        {u"EUR"_s, 123456, u"€1234.56"_s, u"€1234.56"_s}, {u"JPY"_s, 100, u"¥1.00"_s, u"¥1"_s},
        {u"GBP"_s, 990, u"£9.90"_s, u"£9.90"_s},          {u"CNY"_s, 9900, u"¥99.00"_s, u"¥99"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.currency.value_or(u"none"_s).toStdString() + ' ' + std::to_string(c.minor));
        EXPECT_EQ(formatAmountMinor(c.minor, c.currency), c.amount);
        EXPECT_EQ(formatCheckoutAmountMinor(c.minor, c.currency), c.checkout);
    }
    // This one takes major units, so 19.9 means $19.90 and not 19.9 cents.
    EXPECT_EQ(formatBillingPrice(u"USD"_s, 19.9), u"$19.90"_s);
}

TEST(BillingFormattersTest, HoursAndGroupedNumbersTable)
{
    // Whole hours have no decimal and others are rounded to one: 5400 / 3600 = 1.5. The 3660 row
    // is the odd one: 1.0167 hours is not whole, so it reads "1.0" while 3600 reads "1".
    const std::pair<qint64, QString> hours[]
        = {{0, u"0"_s}, {3600, u"1"_s}, {5400, u"1.5"_s}, {7200, u"2"_s}, {3660, u"1.0"_s}, {36000, u"10"_s}};
    for (const auto &[seconds, text] : hours)
        EXPECT_EQ(formatRecordingHours(seconds), text) << seconds;
    // The smallest qint64 has no positive counterpart, so a formatter that simply negated it would
    // overflow.
    const std::pair<qint64, QString> numbers[] = {
        {0, u"0"_s},
        {999, u"999"_s},
        {1000, u"1,000"_s},
        {12345, u"12,345"_s},
        {1234567, u"1,234,567"_s},
        {-1234567, u"-1,234,567"_s},
        {std::numeric_limits<qint64>::max(), u"9,223,372,036,854,775,807"_s},
        {std::numeric_limits<qint64>::min(), u"-9,223,372,036,854,775,808"_s},
    };
    for (const auto &[value, text] : numbers)
        EXPECT_EQ(formatBillingGroupedInt(value), text) << value;
}

TEST(BillingFormattersTest, DatesAreLocalAndUnpaddedWhereAsked)
{
    const ScopedTimeZone zone(kNewYork);
    // 23:30 in New York is 04:30 on 6 January in UTC, so a date taken in UTC would be one day off.
    const qint64 fifthOfJanuary = localMs(QDate(2024, 1, 5), QTime(23, 30));
    EXPECT_EQ(formatBillingDateOnly(fifthOfJanuary), u"2024-01-05"_s);
    EXPECT_EQ(formatBillingSlashDate(fifthOfJanuary), u"2024/01/05"_s);
    EXPECT_EQ(formatBillingMonthDay(fifthOfJanuary), u"1/5"_s);
    EXPECT_EQ(formatBillingMonthDay(localMs(QDate(2024, 12, 25), QTime(8, 0))), u"12/25"_s);
    // No value, zero and a negative number all count as no date and give a dash, not a day around
    // 1970.
    for (const std::optional<qint64> none :
         {std::optional<qint64>(), std::optional<qint64>(0), std::optional<qint64>(-5)}) {
        EXPECT_EQ(formatBillingDateOnly(none), u"—"_s);
        EXPECT_EQ(formatBillingSlashDate(none), u"—"_s);
        EXPECT_EQ(formatBillingMonthDay(none), u"—"_s);
        EXPECT_EQ(billingDateTimeOf(none), std::nullopt);
    }
}

TEST(BillingFormattersTest, ResetDaysCountCalendarDaysAcrossClockChanges)
{
    const S s = S::current();
    // The count is of calendar days and not of 24-hour spans. From 23:00 to 00:01 is 61 minutes
    // and counts as 1. From noon on 30 March to 00:30 on 1 April in Berlin is 35.5 hours because
    // of the lost hour, and still counts as 2.
    const struct {
        const char *what;
        const char *zone;
        QDateTime now; // local to the zone
        std::optional<QDateTime> reset;
        // No reset moment gives an empty text; a moment later today or already past gives the
        // "soon" text.
        QString text;
    } cases[] = {
        {"no moment", kBerlin, QDateTime(QDate(2024, 3, 5), QTime(9, 0)), std::nullopt, QString()},
        {"later today", kBerlin, QDateTime(QDate(2024, 3, 5), QTime(9, 0)), QDateTime(QDate(2024, 3, 5), QTime(23, 59)),
         s.billingResetSoon()},
        {"in the past", kBerlin, QDateTime(QDate(2024, 3, 5), QTime(9, 0)), QDateTime(QDate(2024, 3, 1), QTime(9, 0)),
         s.billingResetSoon()},
        {"tomorrow at 00:01", kBerlin, QDateTime(QDate(2024, 3, 5), QTime(23, 0)),
         QDateTime(QDate(2024, 3, 6), QTime(0, 1)), s.billingResetInDays(1)},
        {"in three days", kBerlin, QDateTime(QDate(2024, 3, 5), QTime(0, 0)), QDateTime(QDate(2024, 3, 8), QTime(0, 0)),
         s.billingResetInDays(3)},
        {"after Berlin's 23-hour day", kBerlin, QDateTime(QDate(2024, 3, 31), QTime(10, 0)),
         QDateTime(QDate(2024, 4, 1), QTime(0, 30)), s.billingResetInDays(1)},
        {"across Berlin's spring-forward night", kBerlin, QDateTime(QDate(2024, 3, 30), QTime(12, 0)),
         QDateTime(QDate(2024, 4, 1), QTime(0, 30)), s.billingResetInDays(2)},
        {"after Berlin's 25-hour day", kBerlin, QDateTime(QDate(2024, 10, 27), QTime(10, 0)),
         QDateTime(QDate(2024, 10, 28), QTime(0, 30)), s.billingResetInDays(1)},
        {"after New York's 23-hour day", kNewYork, QDateTime(QDate(2024, 3, 10), QTime(10, 0)),
         QDateTime(QDate(2024, 3, 11), QTime(0, 30)), s.billingResetInDays(1)},
        {"a week over New York's change", kNewYork, QDateTime(QDate(2024, 3, 5), QTime(12, 0)),
         QDateTime(QDate(2024, 3, 12), QTime(12, 0)), s.billingResetInDays(7)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each row and declared before the clock, whose start time is read in this
        // zone.
        const ScopedTimeZone zone(c.zone);
        // Read as local times only now that the zone is set.
        ScopedFakeClock clock(QDateTime(c.now.date(), c.now.time()));
        // Only the date and time fields are taken from the table, since its values were built
        // before the row's zone was set.
        const std::optional<qint64> reset
            = c.reset ? std::optional(localMs(c.reset->date(), c.reset->time())) : std::nullopt;
        EXPECT_EQ(formatResetInDays(s, reset), c.text);
    }
}

TEST(BillingFormattersTest, PlansCyclesAndRanks)
{
    const S s = S::current();
    EXPECT_EQ(billingCycleLabel(s, BillingCycle::monthly), s.billingCycleMonthly());
    EXPECT_EQ(billingCycleLabel(s, BillingCycle::quarterly), s.billingCycleQuarterly());
    EXPECT_EQ(billingCycleLabel(s, BillingCycle::yearly), s.billingCycleYearly());
    EXPECT_EQ(billingCycleLabel(s, std::nullopt), QString());
    // No plan and the free plan share the guest label.
    EXPECT_EQ(subscriptionPlanStatusLabel(s, std::nullopt), s.subscriptionGuestMode());
    EXPECT_EQ(subscriptionPlanStatusLabel(s, BillingPlanCode::free), s.subscriptionGuestMode());
    EXPECT_EQ(subscriptionPlanStatusLabel(s, BillingPlanCode::pro), u"Pro"_s);
    EXPECT_EQ(settingsModelPlansSectionTitle(s, BillingPlanCode::max), s.settingsModelPlansSectionTitle(u"Max"_s));

    // No current plan ranks like the free one: pro is above it, free is not.
    EXPECT_TRUE(isBillingPlanAboveCurrent(BillingPlanCode::pro, std::nullopt));
    EXPECT_FALSE(isBillingPlanAboveCurrent(BillingPlanCode::free, std::nullopt));
    // The comparison is strict, so a plan is not above itself.
    EXPECT_FALSE(isBillingPlanAboveCurrent(BillingPlanCode::plus, BillingPlanCode::plus));
    EXPECT_TRUE(isBillingPlanAboveCurrent(BillingPlanCode::max, BillingPlanCode::pro));
    EXPECT_FALSE(isBillingPlanAboveCurrent(BillingPlanCode::plus, BillingPlanCode::pro));
    // The text form trims the code and ignores its case before ranking it.
    EXPECT_TRUE(isBillingPlanCodeAboveCurrent(u" max "_s, BillingPlanCode::plus));
    // An unknown code is not above anything, even when there is no current plan.
    EXPECT_FALSE(isBillingPlanCodeAboveCurrent(u"ULTRA"_s, std::nullopt));
}

TEST(BillingFormattersTest, UsageBarTonesAtTheirThresholds)
{
    // With a quota of 100 the used amount is also the percentage. The limits belong to the higher
    // tone: 59 is success and 60 a warning, 79 a warning and 80 danger. Use beyond the quota, as
    // with 150, stays danger.
    const std::pair<qint64, NolkProgressTone> cases[] = {
        {0, NolkProgressTone::success},  {59, NolkProgressTone::success}, {60, NolkProgressTone::warning},
        {79, NolkProgressTone::warning}, {80, NolkProgressTone::danger},  {150, NolkProgressTone::danger},
    };
    for (const auto &[used, tone] : cases)
        EXPECT_EQ(billingUsageProgressTone({BillingAbilityCode::modelCallPoints, 100, used}), tone) << used;
    // A quota of zero gives no ratio to judge, so the tone stays success even with 50 used.
    EXPECT_EQ(billingUsageProgressTone({BillingAbilityCode::modelCallPoints, 0, 50}), NolkProgressTone::success)
        << "no quota";
}

} // namespace
} // namespace nolk::test
