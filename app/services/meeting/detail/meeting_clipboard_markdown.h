#pragma once

#include <QtCore/QString>

namespace nolk {

// Minutes markdown without its mind-map sections: a mind-map heading (in any
// of the app's languages, optionally numbered) and everything under it up to
// the next heading of its level or higher go; fenced code is never read as a
// heading. Trimmed.
QString meetingClipboardMarkdown(const QString &text);

} // namespace nolk
