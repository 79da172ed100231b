/*
 * Tests the rough shape of an e-mail address with one anchored pattern, built once for all calls.
 */
#include "app/services/settings/settings_data_export.h"

#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

namespace nolk {

bool isDataExportEmailAddress(const QString &address)
{
    static const QRegularExpression pattern(u"\\A[^\\s@]+@[^\\s@]+\\.[^\\s@]+\\z"_s);
    return pattern.match(address).hasMatch();
}

} // namespace nolk
