#pragma once

#include "app/common/environment/app_environment.h"

#include <QtCore/QString>

namespace nolk {

// Whether an address may be sent a sign-in link. Outside production a plus
// sign is allowed in the local part (test accounts use it).
class EmailAddressValidator final {
public:
    static bool isValid(const QString &value, const AppEnvironment &environment);
};

// A text and its caret after an edit.
struct PhoneEditingValue {
    QString text;
    int caret = 0;

    friend bool operator==(const PhoneEditingValue &, const PhoneEditingValue &) = default;
};

// Keeps a login phone number to 11 digits grouped 3-4-4; a pasted +86 prefix
// is dropped. The caret always ends up at the end.
class ChinaPhoneNumberFormatter final {
public:
    static PhoneEditingValue formatEditUpdate(const PhoneEditingValue &oldValue, const PhoneEditingValue &newValue);
    // The bare digits of a formatted number.
    static QString digitsOf(const QString &text);
};

} // namespace nolk
