#pragma once

#include <QtCore/QString>

class QProcess;
class QUrl;

namespace nolk::test {

// A deployment file in the case's root that puts every host on
// `gatewayBaseUrl`; its path (empty when it could not be written).
QString writeGatewayDeploymentFile(const QUrl &gatewayBaseUrl);

// Starts the Nolk program next to the test on the offscreen platform with
// `deployment` as its deployment file; its merged output is appended to `output`.
void startNolkOffscreen(QProcess &process, QString &output, const QString &deployment);
// The same on the X server of `display` (":N").
void startNolkOnDisplay(QProcess &process, QString &output, const QString &deployment, const QString &display);

} // namespace nolk::test
