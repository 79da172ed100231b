/*
 * Formats an attachment's byte count for display and derives a MIME type from a file name. The two
 * functions are independent: the label reads only the optional size, and the type lookup reads
 * only the name passed in, never the file's content.
 */
#include "app/models/chat/chat_attachment.h"

#include <QtCore/QHash>

using namespace Qt::StringLiterals;

namespace nolk {

QString Attachment::sizeLabel() const
{
    if (!size)
        return {};
    const qint64 bytes = *size;
    // Units are 1024-based and picked from the raw byte count, so 1023 gives "1023 B", 1536 gives
    // "1.5 KB" and 1572864 gives "1.5 MB".
    if (bytes < 1024)
        return QString::number(bytes) + u" B"_s;
    if (bytes >= 1048576)
        return QString::number(double(bytes) / 1048576.0, 'f', 1) + u" MB"_s;
    return QString::number(double(bytes) / 1024.0, 'f', 1) + u" KB"_s;
}

QString Attachment::detectMime(const QString &name)
{
    // Built once on first use and never deleted, so it stays usable during static destruction.
    // Keys must be lower-case to match the lookup.
    static const QHash<QString, QString> *const types = new QHash<QString, QString> {
        {u"jpg"_s, u"image/jpeg"_s},
        {u"jpeg"_s, u"image/jpeg"_s},
        {u"png"_s, u"image/png"_s},
        {u"gif"_s, u"image/gif"_s},
        {u"webp"_s, u"image/webp"_s},
        {u"heic"_s, u"image/heic"_s},
        {u"heif"_s, u"image/heif"_s},
        {u"bmp"_s, u"image/bmp"_s},
        {u"svg"_s, u"image/svg+xml"_s},
        {u"pdf"_s, u"application/pdf"_s},
        {u"doc"_s, u"application/msword"_s},
        {u"docx"_s, u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"_s},
        {u"txt"_s, u"text/plain"_s},
        {u"md"_s, u"text/markdown"_s},
        {u"csv"_s, u"text/csv"_s},
        {u"json"_s, u"application/json"_s},
        {u"zip"_s, u"application/zip"_s},
        {u"mp3"_s, u"audio/mpeg"_s},
        {u"wav"_s, u"audio/wav"_s},
        {u"aac"_s, u"audio/aac"_s},
        {u"m4a"_s, u"audio/x-m4a"_s},
        {u"mp4"_s, u"video/mp4"_s},
        {u"mov"_s, u"video/quicktime"_s},
    };
    const qsizetype dot = name.lastIndexOf(u'.');
    // Without a dot the index is -1, so mid(0) takes the whole name. "photo.JPG" becomes "jpg" and
    // gives "image/jpeg".
    return types->value(name.mid(dot + 1).toLower(), u"application/octet-stream"_s);
}

} // namespace nolk
