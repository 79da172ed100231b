/*
 * Turns billing amounts, dates, durations and plan codes into display text. Prices pass through
 * one prefix function that picks a symbol or code, and dates pass through billingDateTimeOf, which
 * rejects missing moments and converts to local time before a date is taken. Labels come from the
 * localized texts handed in, except plan names, which are fixed. The functions keep no state of
 * their own, but the reset text depends on the current clock.
 */
#include "app/services/billing/billing_formatters.h"

#include "app/generated/l10n/l10n.h"
#include "runtime/clock/clock.h"

#include <QtCore/QJsonValue>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

const QString kBillingNoDate = u"—"_s;

// Compares exactly, so the caller must pass a trimmed, upper-case code. None means the code has no
// symbol here, not that it is invalid.
std::optional<QString> billingCurrencySymbol(const QString &code)
{
    static const QList<std::pair<QString, QString>> symbols {
        {u"USD"_s, u"$"_s}, {u"CNY"_s, u"¥"_s},   {u"GBP"_s, u"£"_s},   {u"EUR"_s, u"€"_s},
        {u"JPY"_s, u"¥"_s}, {u"HKD"_s, u"HK$"_s}, {u"TWD"_s, u"NT$"_s},
    };
    for (const auto &[known, symbol] : symbols) {
        if (known == code)
            return symbol;
    }
    return std::nullopt;
}

QString billingCurrencyPrefix(const std::optional<QString> &currency)
{
    // Normalizes first, so " usd " finds "$". A blank currency is treated like a missing one.
    const QString code = currency.value_or(QString()).trimmed().toUpper();
    if (code.isEmpty())
        return u"¥"_s;
    if (const std::optional<QString> symbol = billingCurrencySymbol(code))
        return *symbol;
    return code + u' ';
}

QString billingDateParts(std::optional<qint64> ms, QChar separator)
{
    const std::optional<QDateTime> moment = billingDateTimeOf(ms);
    if (!moment)
        return kBillingNoDate;
    const QDate date = moment->date();
    // Pads by hand to fixed widths, so month 3 becomes "03" and the text does not depend on the
    // locale's date format.
    const auto padded = [](int value, qsizetype width) { return QString::number(value).rightJustified(width, u'0'); };
    return padded(date.year(), 4) + separator + padded(date.month(), 2) + separator + padded(date.day(), 2);
}

} // namespace

QString formatBillingPrice(const std::optional<QString> &currency, double amount)
{
    return billingCurrencyPrefix(currency) + QString::number(amount, 'f', 2);
}

QString formatAmountMinor(qint64 amountMinor, const std::optional<QString> &currency)
{
    // Divides by 100 whatever the currency: 1990 becomes 19.90.
    return formatBillingPrice(currency, double(amountMinor) / 100.0);
}

QString formatCheckoutAmountMinor(qint64 amountMinor, const std::optional<QString> &currency)
{
    // Whole amounts stay in integer arithmetic: 2000 gives "20", while 1999 leaves a remainder and
    // falls through to "19.99".
    if (amountMinor % 100 == 0)
        return billingCurrencyPrefix(currency) + QString::number(amountMinor / 100);
    return formatAmountMinor(amountMinor, currency);
}

std::optional<QDateTime> billingDateTimeOf(std::optional<qint64> ms)
{
    if (!ms || *ms <= 0)
        return std::nullopt;
    // The local conversion decides the calendar day: a moment shortly before midnight UTC can
    // already fall on the next date further east.
    return QDateTime::fromMSecsSinceEpoch(*ms).toLocalTime();
}

QString formatBillingDateOnly(std::optional<qint64> ms)
{
    return billingDateParts(ms, u'-');
}

QString formatBillingSlashDate(std::optional<qint64> ms)
{
    return billingDateParts(ms, u'/');
}

QString formatBillingMonthDay(std::optional<qint64> ms)
{
    const std::optional<QDateTime> moment = billingDateTimeOf(ms);
    if (!moment)
        return kBillingNoDate;
    return QString::number(moment->date().month()) + u'/' + QString::number(moment->date().day());
}

QString formatResetInDays(const S &s, std::optional<qint64> ms)
{
    const std::optional<QDateTime> moment = billingDateTimeOf(ms);
    if (!moment)
        return QString();
    // Calendar days, not 24-hour spans: a 23-hour night before a clock change is still a day.
    const QDate today = Clock::current().now().toLocalTime().date();
    // Both dates are local, so the difference counts midnights crossed: from 7 March to 10 March
    // is 3, and later on the same day is 0.
    const qint64 days = today.daysTo(moment->date());
    return days > 0 ? s.billingResetInDays(days) : s.billingResetSoon();
}

QString formatRecordingHours(qint64 seconds)
{
    const double hours = double(seconds) / 3600.0;
    // 7200 seconds are exactly 2 hours and print "2"; 5400 seconds print "1.5".
    if (hours == std::round(hours))
        return QString::number(qint64(std::round(hours)));
    return QString::number(hours, 'f', 1);
}

QString formatBillingGroupedInt(qint64 value)
{
    // Grouping the text form, not the magnitude, leaves the smallest qint64 whole.
    const QString text = QString::number(value);
    // The minus sign is copied first and left out of the digit count, so -1234 becomes "-1,234"
    // and a comma never follows the sign directly.
    const qsizetype sign = text.startsWith(u'-') ? 1 : 0;
    QString grouped = text.left(sign);
    const qsizetype digits = text.size() - sign;
    for (qsizetype i = 0; i < digits; ++i) {
        // A comma goes in where the digits still to come are a multiple of three. For 1234567 that
        // holds at i = 1 and i = 4, giving 1,234,567; i > 0 prevents a leading comma for 123456.
        if (i > 0 && (digits - i) % 3 == 0)
            grouped += u',';
        grouped += text.at(sign + i);
    }
    return grouped;
}

QString billingCycleLabel(const S &s, std::optional<BillingCycle> cycle)
{
    if (!cycle)
        return QString();
    switch (*cycle) {
    case BillingCycle::monthly: return s.billingCycleMonthly();
    case BillingCycle::quarterly: return s.billingCycleQuarterly();
    case BillingCycle::yearly: return s.billingCycleYearly();
    }
    // Reached only for a value outside the named cycles.
    return QString();
}

QString subscriptionPlanStatusLabel(const S &s, std::optional<BillingPlanCode> planCode)
{
    if (!planCode || *planCode == BillingPlanCode::free)
        return s.subscriptionGuestMode();
    return billingPlanDisplayName(*planCode);
}

QString settingsModelPlansSectionTitle(const S &s, std::optional<BillingPlanCode> planCode)
{
    return s.settingsModelPlansSectionTitle(subscriptionPlanStatusLabel(s, planCode));
}

bool isBillingPlanAboveCurrent(BillingPlanCode plan, std::optional<BillingPlanCode> current)
{
    // The comparison is strict, so the current plan itself is not above.
    return billingPlanRank(plan) > billingPlanRank(current.value_or(BillingPlanCode::free));
}

bool isBillingPlanCodeAboveCurrent(const QString &plan, std::optional<BillingPlanCode> current)
{
    // An unrecognized code parses as FREE, so with no current plan the answer is false.
    return isBillingPlanAboveCurrent(parseBillingPlanCode(QJsonValue(plan)), current);
}

} // namespace nolk
