#pragma once

#include "runtime/async/result.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// What the chat composer uploads for one picture.
struct ChatImageNormalizeResult {
    QString path;
    QString fileName;
    QString mimeType;
    qint64 sizeBytes = 0;
};

struct ChatImageNormalizeException {
    static constexpr QStringView kDecodeOrEncodeFailed = u"decode_or_encode_failed";
    QString message;

    QString toString() const { return u"ChatImageNormalizeException("_qs + message + u')'; }
};

// Pictures the model does not take become JPEGs: the first frame, at most
// 4096 pixels on the longer side, at most 10 MiB when the quality and shrink
// steps allow it. Decoding and encoding run on a worker thread; the JPEG is
// written, created exclusively, to "nolk_chat_img" in the private temporary folder.
class ChatImageNormalizer final {
public:
    static constexpr int kMaxSide = 4096;
    static constexpr qint64 kMaxBytes = 10485760;

    [[nodiscard]] static QCoro::Task<Result<ChatImageNormalizeResult, ChatImageNormalizeException>>
    prepareForModelUpload(QString fileName, QString path);
    // The JPEG bytes, or nothing when the bytes are no picture.
    static std::optional<QByteArray> encodeFirstFrameAsJpeg(const QByteArray &bytes);
    // The folder the JPEGs go to; empty when it cannot be made private.
    static QString outputFolder();
};

} // namespace nolk
