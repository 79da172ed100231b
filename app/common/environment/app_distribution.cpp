/*
 * Decides the distribution channel from the disk alone, by looking for a receipt file near the
 * running executable.
 */
#include "app/common/environment/app_distribution.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>

using namespace Qt::StringLiterals;

namespace nolk {

QString AppDistribution::targetMarketFor(const QString &executablePath)
{
    // From the executable's folder up to the bundle's contents folder.
    const QString contents = QFileInfo(QFileInfo(executablePath).absolutePath()).absolutePath();
    // For /X.app/Contents/MacOS/x this probes /X.app/Contents/_MASReceipt/receipt; only existence
    // counts, the content is not read.
    const bool hasReceipt = QFileInfo::exists(contents + u"/_MASReceipt/receipt"_s);
    return hasReceipt ? u"mac_app_store"_s : u"official"_s;
}

QString AppDistribution::targetMarket()
{
    return targetMarketFor(QCoreApplication::applicationFilePath());
}

} // namespace nolk
