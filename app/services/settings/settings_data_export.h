#pragma once

#include <QtCore/QString>

namespace nolk {

// The address check of every export of the user's data by e-mail (the
// privacy panel, the account panel, the memory export) and of the invoice
// address: a local part, one "@", and a domain with a dot inside; no blanks
// and no second "@". The caller trims first.
bool isDataExportEmailAddress(const QString &address);

} // namespace nolk
