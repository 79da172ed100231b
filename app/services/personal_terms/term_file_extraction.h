#pragma once

#include <QtCore/QString>

namespace nolk {

// The documents the add-terms dialog extracts terms from.
class TermFileExtraction final {
public:
    // 10 MiB: the largest accepted file has one byte less.
    static constexpr qint64 kMaxBytes = 10485760;
    static constexpr QStringView kOssPrefix = u"pellax/vaxo/settings/terms";

    // The lower-cased extension of the file name without its dot; empty when
    // there is none (a leading or trailing dot is none).
    static QString extensionOf(const QString &fileName);
    // txt, md, pdf, doc or docx under 10 MiB.
    static bool isSupported(const QString &extension, qint64 sizeBytes);
    static QString mimeFor(const QString &extension);
    // The upload's progress as shown: 0..99, so 100 appears only once the upload gave its URL.
    static int uploadPercent(double fractionSent);
};

} // namespace nolk
