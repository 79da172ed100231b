#pragma once

#include <QtCore/QString>

namespace nolk {

class S;

// The label of a profile key in the review of an introduction; an unknown
// key is shown as it is.
QString profileExtraLabel(const S &s, const QString &key);

} // namespace nolk
