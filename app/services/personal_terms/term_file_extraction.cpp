/*
 * Stateless helpers that judge a picked document by its name and size before it is uploaded. The
 * extension is cut from the name first, and the support check and the MIME lookup both compare
 * against that lower-case form without its dot.
 */
#include "app/services/personal_terms/term_file_extraction.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

QString TermFileExtraction::extensionOf(const QString &fileName)
{
    QString base = fileName;
    base.replace(u'\\', u'/');
    base = base.mid(base.lastIndexOf(u'/') + 1);
    const qsizetype dot = base.lastIndexOf(u'.');
    // No dot gives -1 and ".md" gives 0, so both count as no extension; "notes." fails the second
    // test.
    if (dot <= 0 || dot == base.size() - 1)
        return {};
    return base.mid(dot + 1).toLower();
}

bool TermFileExtraction::isSupported(const QString &extension, qint64 sizeBytes)
{
    const bool known = extension == u"txt"_s || extension == u"md"_s || extension == u"pdf"_s || extension == u"doc"_s
        || extension == u"docx"_s;
    return known && sizeBytes >= 0 && sizeBytes < kMaxBytes;
}

QString TermFileExtraction::mimeFor(const QString &extension)
{
    if (extension == u"txt"_s)
        return u"text/plain"_s;
    if (extension == u"md"_s)
        return u"text/markdown"_s;
    if (extension == u"pdf"_s)
        return u"application/pdf"_s;
    if (extension == u"doc"_s)
        return u"application/msword"_s;
    if (extension == u"docx"_s)
        return u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"_s;
    return u"application/octet-stream"_s;
}

int TermFileExtraction::uploadPercent(double fractionSent)
{
    if (!std::isfinite(fractionSent))
        return 0;
    // 0.256 gives 26, 1.0 is held at 99 and a negative fraction at 0.
    return int(std::clamp(std::round(fractionSent * 100), 0.0, 99.0));
}

} // namespace nolk
