/*
 * Checks a typed e-mail address and reshapes a typed phone number, using nothing but the arguments
 * and a set of shared patterns. The address check does its length and dot tests before it matches
 * the local part and the domain labels. The phone side reduces the text to bare digits and builds
 * the grouping anew on an edit, so the previous value plays no part.
 */
#include "app/services/auth/login_input_rules.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// Compiled once, on first use.
struct EmailAddressPatterns {
    QRegularExpression localPart {u"^[A-Za-z0-9._-]+$"_s};
    QRegularExpression nonProLocalPart {u"^[A-Za-z0-9._+-]+$"_s};
    // One to 63 characters with no hyphen at either end: a first character, up to 61 in the middle
    // and a last one.
    QRegularExpression domainLabel {u"^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"_s};
    QRegularExpression topLevelDomain {u"^[A-Za-z]{2,}$"_s};
};

const EmailAddressPatterns &emailAddressPatterns()
{
    static const EmailAddressPatterns patterns;
    return patterns;
}

bool emailPartHasBadDots(const QString &part)
{
    return part.startsWith(u'.') || part.endsWith(u'.') || part.contains(u".."_s);
}

} // namespace

bool EmailAddressValidator::isValid(const QString &value, const AppEnvironment &environment)
{
    if (value.isEmpty() || value.size() > 254)
        return false;
    if (value != value.trimmed())
        return false;
    const QStringList parts = value.split(u'@');
    if (parts.size() != 2)
        return false;
    const QString &local = parts.at(0);
    const QString &domain = parts.at(1);
    if (local.isEmpty() || local.size() > 64)
        return false;
    if (emailPartHasBadDots(local))
        return false;
    const EmailAddressPatterns &patterns = emailAddressPatterns();
    const QRegularExpression &localPattern
        = environment == AppEnvironment::pro ? patterns.localPart : patterns.nonProLocalPart;
    if (!localPattern.match(local).hasMatch())
        return false;
    if (domain.isEmpty() || emailPartHasBadDots(domain))
        return false;
    const QStringList labels = domain.split(u'.');
    // At least two labels: "user@localhost" stops here.
    if (labels.size() < 2)
        return false;
    for (const QString &label : labels) {
        if (!patterns.domainLabel.match(label).hasMatch())
            return false;
    }
    return patterns.topLevelDomain.match(labels.last()).hasMatch();
}

QString ChinaPhoneNumberFormatter::digitsOf(const QString &text)
{
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    return digits;
}

PhoneEditingValue ChinaPhoneNumberFormatter::formatEditUpdate(const PhoneEditingValue &,
                                                              const PhoneEditingValue &newValue)
{
    QString digits = digitsOf(newValue.text);
    // The prefix goes only when more than 11 digits are there: 8613800000000 has 13 and becomes
    // 13800000000, while a shorter number that starts with 86 stays whole.
    if (digits.startsWith(u"86"_s) && digits.size() > 11)
        digits.remove(0, 2);
    if (digits.size() > 11)
        digits.truncate(11);
    QString text;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // The space is written just before the fourth and eighth digit, so "138" gets no trailing
        // space and 13800000000 becomes "138 0000 0000".
        if (i == 3 || i == 7)
            text.append(u' ');
        text.append(digits.at(i));
    }
    // Read before the move below, after which the text's size can no longer be relied on.
    const int caret = int(text.size());
    return {std::move(text), caret};
}

} // namespace nolk
