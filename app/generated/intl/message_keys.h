#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

namespace nolk::intl {

// The key table of the default catalogue (generated): every key of every
// locale, in ASCII order; a key's index is its place in that order.
int messageKeyCount();
QString messageKeyName(int key);
// -1 for a name that is no key.
int messageKeyIndex(QStringView name);
// The arguments a parameterised key's formatter takes; 0 for a plain key.
int messageArgumentCount(int key);
// N of the formatter mN of a parameterised key; -1 for a plain key.
int messageFormatterNumber(int key);

} // namespace nolk::intl
