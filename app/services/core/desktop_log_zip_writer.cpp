/*
 * Packs a list of files into a new deflated zip archive and offers that function to the host
 * through a C-linkage entry point that returns a static table. Entries are copied one after
 * another, and the first error closes the archive and ends the run with a message. Success is
 * reported only once closing the archive has raised no error either.
 */
#include "app/services/core/app_archive_module.h"

#include <QtCore/QFile>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace nolk {

Result<void, QString> writeDesktopLogZip(const std::vector<DesktopLogExportEntry> &entries, const QString &archivePath)
{
    using ZipWritten = Result<void, QString>;
    QuaZip zip(archivePath);
    // Has to be set before entries are added, as it decides how their names are encoded.
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate)) {
        return ZipWritten::failure(u"cannot create "_s + archivePath + u" (zip error "_s
                                   + QString::number(zip.getZipError()) + u')');
    }
    for (const DesktopLogExportEntry &entry : entries) {
        QFile in(entry.file);
        if (!in.open(QIODevice::ReadOnly)) {
            zip.close();
            return ZipWritten::failure(u"cannot read "_s + entry.file + u": "_s + in.errorString());
        }
        QuaZipFile out(&zip);
        // The entry is stored under archiveName, while its timestamp is taken from the file on
        // disk.
        const QuaZipNewInfo info(entry.archiveName, entry.file);
        if (!out.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION)
            || !DesktopLogExport::copyInto(in, out)) {
            out.close();
            zip.close();
            return ZipWritten::failure(u"cannot add "_s + entry.archiveName + u" (zip error "_s
                                       + QString::number(out.getZipError()) + u')');
        }
        out.close();
        // Closing an entry writes out the compressed data still held back, so an error may show up
        // only now.
        if (out.getZipError() != ZIP_OK) {
            zip.close();
            return ZipWritten::failure(u"cannot add "_s + entry.archiveName + u" (zip error "_s
                                       + QString::number(out.getZipError()) + u')');
        }
    }
    zip.close();
    // Closing the archive writes its central directory, which readers need to find the entries, so
    // this last result counts as much as the earlier ones.
    if (zip.getZipError() != ZIP_OK) {
        return ZipWritten::failure(u"cannot finish "_s + archivePath + u" (zip error "_s
                                   + QString::number(zip.getZipError()) + u')');
    }
    return ZipWritten::success();
}

} // namespace nolk

extern "C" const nolk::AppArchiveModule *nolk_app_archive_module()
{
    static constexpr nolk::AppArchiveModule kAppArchiveModule {
        .abi = nolk::moduleAbiOf<nolk::AppArchiveModule>(),
        .writeZip = &nolk::writeDesktopLogZip,
    };
    return &kAppArchiveModule;
}
