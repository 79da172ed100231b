#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

class QUrl;

namespace nolk {

// Puts the text on the plain-text clipboard; false when there is none.
bool copyPlainTextToClipboard(const QString &text);

// How a share link leaves the app, each reported under `event` with its
// channel ("copy_link", "email"); false when it did not, and the caller says so.
bool copyShareLinkReported(const QString &event, const QString &link);
// Opens the mail link in the desktop's mail program; false when none is set up.
[[nodiscard]] QCoro::Task<bool> openShareMailReported(QString event, QUrl mail);

} // namespace nolk
