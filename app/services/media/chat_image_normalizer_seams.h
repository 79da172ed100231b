#pragma once

#include <QtCore/QString>

// Stand-ins for the chat composer, which is not built yet; the normaliser
// and the audio import read its rules through them.
namespace nolk::seam {

// What the normaliser asks of the chat composer's rules until the composer lands.
struct ChatComposerLimits {
    // A picture type the composer allows but the model does not take as it is
    // (gif, webp, bmp, heic, heif).
    static bool needsModelImageNormalization(const QString &fileName);
};
struct Attachment {
    // The MIME type from the lower-cased extension; "application/octet-stream" when unknown.
    static QString detectMime(const QString &fileName);
};

} // namespace nolk::seam
