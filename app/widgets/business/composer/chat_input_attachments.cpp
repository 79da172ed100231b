/*
 * Takes picked files and clipboard pictures into the composer, uploads them and draws their strip
 * of tiles. Picking and pasting both check kind, count and size, let the normalizer prepare
 * pictures, then append a shared item to m_attachments and start its upload. The upload writes
 * status, progress and URLs back into that item, and the tiles are rebuilt from it. The long steps
 * are static coroutines holding a QPointer to the composer, which has to be tested again after a
 * co_await. Temporary copies travel in the item's ownedFiles, apart from the user's own files, so
 * that cleanup deletes nothing of the user's.
 */
#include "app/generated/l10n/l10n.h"
#include "app/models/chat/chat_composer_limits.h"
#include "app/services/core/desktop_file_picker.h"
#include "app/services/media/chat_image_normalizer.h"
#include "app/services/media/file_preview_service.h"
#include "app/services/media/media_url_cache_keys.h"
#include "app/services/media/upload_service.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/business/composer/chat_attachment_tiles.h"
#include "app/widgets/business/composer/chat_input.h"
#include "app/widgets/business/composer/chat_input_field.h"
#include "app/widgets/media/nolk_image_preview.h"
#include "app/widgets/media/nolk_network_image.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryFile>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtWidgets/QVBoxLayout>

#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace nolk {

// A pasted picture as written to the private temporary folder. Outside the
// anonymous namespace: a coroutine frame holds it, and GCC reports a frame
// field of internal linkage in a unity build.
struct ChatPastedImageFile {
    // Filled in even when the picture is refused, because the caller tells the outcomes apart by
    // it: over the limit with an empty path means too large, 0 without an error means there was
    // nothing to write.
    qint64 size = 0;
    QString path; // empty when not written
    // Set for technical failures (encoding, folder, writing); a picture that is too large or empty
    // leaves it blank.
    QString error;
};

namespace {

constexpr QStringView kChatInputAttachmentsTag = u"[ChatInput]";
constexpr QStringView kChatPasteFolder = u"nolk_chat_paste";

// PNG bytes of the clipboard's picture, checked against the limit and written
// to a file of our own in the private temporary folder. Runs on a worker.
ChatPastedImageFile writePastedImage(QByteArray png, QImage image, qint64 limit)
{
    ChatPastedImageFile out;
    // Ready PNG bytes are written as they are; the image is encoded only when there are none. The
    // buffer writes into this function's own copy of the byte array.
    if (png.isEmpty() && !image.isNull()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) {
            out.error = u"could not encode the picture"_s;
            return out;
        }
    }
    out.size = png.size();
    // Returns without an error on purpose: the caller reads the size and shows the limit message
    // or falls back to pasting text.
    if (out.size == 0 || out.size > limit)
        return out;
    const QString temp = StandardPaths::privateTemp();
    const QString folder = temp.isEmpty() ? QString() : temp + u'/' + kChatPasteFolder;
    if (folder.isEmpty() || !StandardPaths::ensurePrivateDirectory(folder)) {
        out.error = u"no private temporary folder"_s;
        return out;
    }
    QTemporaryFile file(folder + u"/nolk_paste_XXXXXX.png"_s);
    // The file has to outlive this QTemporaryFile, since the upload reads it later. From here on
    // deleting it is up to the code, which is why the failure branch below removes it by hand.
    file.setAutoRemove(false);
    if (!file.open() || file.write(png) != png.size() || !file.flush()) {
        // The message is built before the removal, while the file object still holds the error of
        // the failed step.
        out.error = u"could not write "_s + file.fileName() + u": "_s + file.errorString();
        file.remove();
        return out;
    }
    out.path = file.fileName();
    file.close();
    return out;
}

ChatAttachmentTileState tileStateOf(UploadStatus status)
{
    // Pending and uploading share one look, so an attachment whose upload has not begun already
    // shows as uploading.
    switch (status) {
    case UploadStatus::error: return ChatAttachmentTileState::failed;
    case UploadStatus::success: return ChatAttachmentTileState::complete;
    case UploadStatus::pending:
    case UploadStatus::uploading: break;
    }
    return ChatAttachmentTileState::uploading;
}

void removeFiles(const QStringList &files)
{
    for (const QString &file : files)
        QFile::remove(file);
}

bool chatInputIsAllowedExtension(const QString &extension)
{
    return ChatComposerLimits::imageExtensions().contains(extension)
        || ChatComposerLimits::documentExtensions().contains(extension)
        || ChatComposerLimits::audioExtensions().contains(extension);
}

} // namespace

// --- the list ---

int ChatInput::indexOf(const ChatInputAttachment *item) const
{
    // Compares addresses, not contents, so two attachments of the same file stay distinct. The -1
    // for an item that has left the list can go straight to removeAttachment or retryUpload, which
    // ignore it.
    for (int i = 0; i < m_attachments.size(); ++i) {
        if (m_attachments.at(i).get() == item)
            return i;
    }
    return -1;
}

int ChatInput::addAttachment(std::shared_ptr<ChatInputAttachment> item)
{
    // The item joins the list before its upload starts, because uploadIn refreshes the strip and
    // the toolbar from this list. The result is the index of the new last item.
    m_attachments.append(std::move(item));
    refreshAttachments();
    refreshToolbar();
    Q_EMIT attachmentsChanged();
    return int(m_attachments.size()) - 1;
}

void ChatInput::removeAttachment(int index)
{
    if (index < 0 || index >= m_attachments.size())
        return;
    // Held by value so that the item survives its removal from the list for the steps below.
    const std::shared_ptr<ChatInputAttachment> item = m_attachments.takeAt(index);
    // Read by uploadIn and its progress callback, which then leave the tiles alone and report no
    // error for this item.
    item->removed = true;
    // A running upload keeps reading its file; it is dropped when the upload ends.
    if (!item->uploading)
        dropOwnedFiles(*item);
    refreshAttachments();
    refreshToolbar();
    // Removing the last attachment of an emptied edit leaves edit mode as an emptied field does.
    if (m_editingMessageId && m_attachments.isEmpty() && text().trimmed().isEmpty()) {
        m_editingMessageId.reset();
        refreshEditTip();
    }
    Q_EMIT attachmentsChanged();
}

void ChatInput::dropOwnedFiles(ChatInputAttachment &item)
{
    // Deletes the temporary copies and forgets them, so a second call does nothing. A local path
    // that pointed at a deleted copy is cleared and later previews go by the URL; the path of a
    // file the user picked is not in the list and stays.
    for (const QString &path : std::as_const(item.ownedFiles)) {
        if (QFile::exists(path) && !QFile::remove(path))
            Log::warning(kChatInputAttachmentsTag, u"could not remove a temporary attachment file"_s);
        if (item.attachment.localPath == path)
            item.attachment.localPath.clear();
    }
    item.ownedFiles.clear();
}

void ChatInput::showUploadError(const QString &name)
{
    showToast(S::of(this).chatUploadFailedNamed(name), true);
}

// --- picking ---

void ChatInput::pickFiles()
{
    spawn(kChatInputAttachmentsTag, u"file pick"_s, pickFilesIn(QPointer<ChatInput>(this)));
}

QCoro::Task<> ChatInput::pickFilesIn(QPointer<ChatInput> self)
{
    // Handles the picked files one after another and collects the reasons for refusals in flags,
    // so that a pick of many files ends in one toast at most. A refused file does not stop the
    // ones after it.
    DesktopFilePicker::Options options;
    options.type = DesktopFileType::custom;
    options.allowedExtensions = ChatComposerLimits::pickerAllowedExtensions();
    options.allowMultiple = true;
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<DesktopFilePickerResult>> pick = DesktopFilePicker::pickFiles(options);
    const std::optional<DesktopFilePickerResult> picked = co_await std::move(pick);
    // A cancelled dialog still ends the run with its signal; a destroyed composer has nobody left
    // to tell.
    if (!self || !picked) {
        if (self)
            Q_EMIT self->attachRunFinished();
        co_return;
    }
    bool unsupported = false;
    bool conversionFailed = false;
    bool tooManyImages = false;
    bool tooManyFiles = false;
    std::optional<QString> sizeMessage;
    for (const DesktopPickedFile &file : picked->files) {
        QString name = file.name;
        QString path = file.path;
        qint64 size = QFileInfo(path).size();
        const std::optional<QString> extension = ChatComposerLimits::extensionOf(name);
        if (!extension || !chatInputIsAllowedExtension(*extension)) {
            unsupported = true;
            continue;
        }
        QString mimeType = Attachment::detectMime(name);
        const bool isImage = ChatComposerLimits::imageExtensions().contains(*extension);
        // A size of 0, which QFileInfo also gives for a file it cannot find, passes this check;
        // only a known size is compared with the limit.
        if (size >= 1 && size > ChatComposerLimits::maxBytesForFile(name, mimeType)) {
            // The first file over its limit gives the message; later ones are skipped without
            // replacing it.
            if (!sizeMessage)
                sizeMessage
                    = S::of(self).chatFileExceedsSizeLimit(name, ChatComposerLimits::maxSizeMbForFile(name, mimeType));
            continue;
        }
        // Asked anew for each file, because earlier files of the same pick have already been
        // added. With one place left, the first of three pictures is attached and the other two
        // only set the flag.
        if (isImage && self->imageCount() >= ChatComposerLimits::kMaxImagesPerMessage) {
            tooManyImages = true;
            continue;
        }
        if (!isImage && self->fileCount() >= ChatComposerLimits::kMaxFilesPerMessage) {
            tooManyFiles = true;
            continue;
        }
        QStringList owned;
        if (isImage) {
            auto normalize = ChatImageNormalizer::prepareForModelUpload(name, path);
            const auto normalized = co_await std::move(normalize);
            // The composer can be destroyed while the picture is being prepared, and everything
            // below uses it.
            if (!self)
                co_return;
            if (!normalized.isSuccess()) {
                Log::warning(kChatInputAttachmentsTag,
                             u"Chat image normalize failed: "_s + normalized.error().toString());
                conversionFailed = true;
                continue;
            }
            const ChatImageNormalizeResult &result = normalized.value();
            // A different path means the normalizer made a copy, which is ours to delete. An
            // unchanged path is the user's own file and must stay out of this list.
            if (result.path != path)
                owned.append(result.path);
            // Checked a second time because preparing the picture may change its size, name and
            // type, and the limit depends on the last two.
            if (result.sizeBytes > 0
                && result.sizeBytes > ChatComposerLimits::maxBytesForFile(result.fileName, result.mimeType)) {
                if (!sizeMessage)
                    sizeMessage = S::of(self).chatFileExceedsSizeLimit(
                        name, ChatComposerLimits::maxSizeMbForFile(result.fileName, result.mimeType));
                // The copy has no attachment yet that would clean it up, so it goes here.
                for (const QString &copy : std::as_const(owned))
                    QFile::remove(copy);
                continue;
            }
            // From here on the prepared picture stands for the picked one, so that path, name,
            // type and size describe the same bytes when they are uploaded.
            path = result.path;
            name = result.fileName;
            mimeType = result.mimeType;
            size = result.sizeBytes;
        }
        Attachment attachment;
        attachment.localPath = path;
        attachment.name = name;
        attachment.type = isImage ? AttachmentType::image : AttachmentType::file;
        attachment.size = size;
        attachment.mimeType = mimeType;
        auto item = std::make_shared<ChatInputAttachment>(ChatInputAttachment {attachment, owned});
        self->addAttachment(item);
        self->startUpload(item);
    }
    const S s = S::of(self);
    // One toast for the whole pick, in this order of precedence: an unsupported format hides a
    // failed conversion, which hides the size message, then the picture and file counts. The files
    // that passed are attached all the same.
    if (unsupported)
        self->showToast(s.chatAttachmentFormatUnsupported());
    else if (conversionFailed)
        self->showToast(s.chatImageConvertFailed());
    else if (sizeMessage)
        self->showToast(*sizeMessage);
    else if (tooManyImages)
        self->showToast(s.chatMaxImages());
    else if (tooManyFiles)
        self->showToast(s.chatMaxFiles());
    Q_EMIT self->attachRunFinished();
}

// --- pasting ---

void ChatInput::pasteClipboardImage(std::function<void()> pasteText)
{
    // An overlapping request goes as a whole, its text fallback too.
    if (m_isPasting)
        return;
    spawn(kChatInputAttachmentsTag, u"paste"_s, pasteIn(QPointer<ChatInput>(this), std::move(pasteText)));
}

QCoro::Task<> ChatInput::pasteIn(QPointer<ChatInput> self, std::function<void()> pasteText)
{
    // Set before the first suspension, so a second paste is turned away by pasteClipboardImage
    // until this run clears the flag at its end.
    self->m_isPasting = true;
    // The clipboard owns this object and may replace it when its contents change. All that is
    // needed is therefore copied out before the first co_await, and the pointer is not used after
    // that.
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    QStringList imageFiles;
    QByteArray png;
    QImage image;
    if (mime) {
        // Web links and local files that are not allowed pictures are passed over. If no picture
        // file remains, the clipboard's image data is tried next.
        for (const QUrl &url : mime->urls()) {
            if (url.isLocalFile() && ChatComposerLimits::isAllowedImageFileName(url.fileName()))
                imageFiles.append(url.toLocalFile());
        }
        if (imageFiles.isEmpty()) {
            // PNG data is preferred because it can be written as it is, while a decoded image has
            // to be encoded again.
            if (mime->hasFormat(u"image/png"_s))
                png = mime->data(u"image/png"_s);
            else if (mime->hasImage())
                image = qvariant_cast<QImage>(mime->imageData());
        }
    }
    if (!imageFiles.isEmpty()) {
        // Attached one at a time, so that the count check in attachPastedImage sees the pictures
        // before it. Once picture files were found, the text fallback is not used, even if none of
        // them could be attached.
        for (const QString &path : std::as_const(imageFiles)) {
            if (!self)
                co_return;
            const QFileInfo info(path);
            if (info.exists()) {
                // The empty list marks the file as the user's: attachPastedImage adds to it only a
                // copy made by the normalizer.
                QCoro::Task<> attach = attachPastedImage(self, path, info.size(), QStringList());
                co_await std::move(attach);
            }
        }
    } else if (!png.isEmpty() || !image.isNull()) {
        // Encoding and writing a large picture would hold up the interface, so they run on a
        // worker thread. It gets its own copies of the data and does not touch the composer.
        QFuture<ChatPastedImageFile> write
            = QtConcurrent::run(&writePastedImage, png, image, qint64(kMaxPastedImageBytes));
        const ChatPastedImageFile written = co_await std::move(write);
        // With the composer gone, no attachment will take over the written file, so it is deleted
        // here.
        if (!self) {
            if (!written.path.isEmpty())
                QFile::remove(written.path);
            co_return;
        }
        // A technical failure is logged, not shown, and the paste goes on as a text paste.
        if (!written.error.isEmpty()) {
            Log::warning(kChatInputAttachmentsTag, u"Chat paste failed: "_s + written.error);
            if (pasteText)
                pasteText();
        } else if (written.size > kMaxPastedImageBytes) {
            // No file was written in this case. The name is only for the message, and 10 is the
            // limit in megabytes: 10485760 / (1024 * 1024) = 10.
            const QString name = u"image.png"_s;
            self->showToast(S::of(self).chatFileExceedsSizeLimit(name, 10));
        } else if (self->imageCount() >= ChatComposerLimits::kMaxImagesPerMessage) {
            QFile::remove(written.path);
            self->showToast(S::of(self).chatMaxImages());
        } else if (!written.path.isEmpty()) {
            // Hands the file over: attachPastedImage either deletes it on a refusal or passes it
            // on to the attachment.
            QStringList owned;
            owned.append(written.path);
            QCoro::Task<> attach = attachPastedImage(self, written.path, written.size, owned);
            co_await std::move(attach);
        } else if (pasteText) {
            // Reached when the picture came out with no bytes, hence neither a path nor an error.
            pasteText();
        }
    } else if (pasteText) {
        pasteText();
    }
    if (!self)
        co_return;
    // Cleared before the signal, so that a listener can start the next paste from its slot.
    self->m_isPasting = false;
    Q_EMIT self->attachRunFinished();
}

QCoro::Task<> ChatInput::attachPastedImage(QPointer<ChatInput> self, QString path, qint64 size, QStringList owned)
{
    // Attaches one picture and shows a toast for a refusal at once, where pickFilesIn gathers
    // them. The arguments are taken by value because the coroutine outlives the caller's
    // expressions. Every way out before the item exists has to delete the owned files.
    if (self->imageCount() >= ChatComposerLimits::kMaxImagesPerMessage) {
        removeFiles(owned);
        self->showToast(S::of(self).chatMaxImages());
        co_return;
    }
    // The last part of the path: "/home/me/pic.png" gives "pic.png".
    const QString name = path.section(u'/', -1);
    const QString mimeType = Attachment::detectMime(name);
    if (ChatComposerLimits::exceedsSizeLimit(name, mimeType, size)) {
        removeFiles(owned);
        self->showToast(
            S::of(self).chatFileExceedsSizeLimit(name, ChatComposerLimits::maxSizeMbForFile(name, mimeType)));
        co_return;
    }
    auto normalize = ChatImageNormalizer::prepareForModelUpload(name, path);
    const auto normalized = co_await std::move(normalize);
    // Noted before the composer is tested, so that the normalizer's copy is deleted too if the
    // composer went away meanwhile. For clipboard data the list can then hold two files, the
    // written PNG and its converted copy.
    if (normalized.isSuccess() && normalized.value().path != path)
        owned.append(normalized.value().path);
    if (!self) {
        removeFiles(owned);
        co_return;
    }
    if (!normalized.isSuccess()) {
        Log::warning(kChatInputAttachmentsTag, u"Pasted image normalize failed: "_s + normalized.error().toString());
        removeFiles(owned);
        self->showToast(S::of(self).chatImageConvertFailed());
        co_return;
    }
    const ChatImageNormalizeResult &result = normalized.value();
    // The prepared picture may differ in size and type from the one checked above, so the limit is
    // applied to what will be uploaded.
    if (ChatComposerLimits::exceedsSizeLimit(result.fileName, result.mimeType, result.sizeBytes)) {
        removeFiles(owned);
        self->showToast(S::of(self).chatFileExceedsSizeLimit(
            result.fileName, ChatComposerLimits::maxSizeMbForFile(result.fileName, result.mimeType)));
        co_return;
    }
    Attachment attachment;
    attachment.localPath = result.path;
    attachment.name = result.fileName;
    attachment.type = AttachmentType::image;
    attachment.size = result.sizeBytes;
    attachment.mimeType = result.mimeType;
    // Ownership of the temporary files passes to the item here; dropOwnedFiles deletes them from
    // now on.
    auto item = std::make_shared<ChatInputAttachment>(ChatInputAttachment {attachment, owned});
    self->addAttachment(item);
    self->startUpload(item);
}

// --- uploading ---

void ChatInput::startUpload(const std::shared_ptr<ChatInputAttachment> &item)
{
    // Without a service the attachment stays pending, which keeps send disabled.
    if (!m_params.uploadService)
        return;
    // The coroutine gets its own shared pointers to the item and the service, so both last until
    // the upload ends, even if the attachment is removed.
    spawn(kChatInputAttachmentsTag, u"upload"_s, uploadIn(QPointer<ChatInput>(this), item, m_params.uploadService));
}

void ChatInput::retryUpload(int index)
{
    // Covers the -1 of an item that is no longer listed, and keeps a second tap from starting
    // another upload of the same item.
    if (index < 0 || index >= m_attachments.size() || m_attachments.at(index)->uploading)
        return;
    // A failed upload keeps its local path and its owned files, so the retry has the same file to
    // read.
    startUpload(m_attachments.at(index));
}

QCoro::Task<> ChatInput::uploadIn(QPointer<ChatInput> self, std::shared_ptr<ChatInputAttachment> item,
                                  std::shared_ptr<UploadService> service)
{
    // While this is set, removeAttachment leaves the owned files in place, since the upload is
    // still reading them.
    item->uploading = true;
    item->attachment.status = UploadStatus::uploading;
    item->attachment.progress = 0;
    // Rebuilds the tiles, which turns a failed tile back into an uploading one on a retry and
    // takes away its tap-to-retry.
    self->refreshAttachments();
    self->refreshToolbar();
    Q_EMIT self->attachmentsChanged();
    UploadFileOptions options;
    // A retry passes the same key, because the path changes only after a success.
    options.stableUploadKey = item->attachment.localPath;
    // Progress is recorded in the item in any case, but shown only while the composer exists and
    // still lists it. Only the spinner is updated, since rebuilding the strip for every report
    // would be wasteful.
    options.onProgress = [self, item](double fraction) {
        item->attachment.progress = fraction;
        if (self && !item->removed) {
            self->updateTile(item);
            Q_EMIT self->attachmentsChanged();
        }
    };
    QCoro::Task<std::optional<PresignResult>> upload = service->uploadFile(
        item->attachment.mimeType, item->attachment.name, item->attachment.localPath, std::move(options));
    const std::optional<PresignResult> result = co_await std::move(upload);
    // Cleared as soon as the transfer ends, so that a later removal deletes the owned files
    // itself.
    item->uploading = false;
    if (result) {
        item->attachment.status = UploadStatus::success;
        // Set outright, so the finished state does not depend on a last progress report.
        item->attachment.progress = 1.0;
        item->attachment.url = result->url;
        item->attachment.thumbUrl = result->thumbUrl;
        // Our own copy has done its work once it is in the store.
        if (self)
            self->dropOwnedFiles(*item);
    } else {
        item->attachment.status = UploadStatus::error;
    }
    if (!self)
        co_return;
    // The attachment was removed during the upload: no refresh, signal or toast. After a success
    // the files are already gone and the call does nothing; after a failure it deletes them.
    if (item->removed) {
        self->dropOwnedFiles(*item);
        co_return;
    }
    // Comes after dropOwnedFiles, because the new tiles copy the attachment and must not keep the
    // path of a deleted file.
    self->refreshAttachments();
    self->refreshToolbar();
    Q_EMIT self->attachmentsChanged();
    if (!result)
        self->showUploadError(item->attachment.name);
}

// --- the strip ---

QString ChatInput::attachmentMeta(const Attachment &attachment) const
{
    QString extension;
    // Only the last dot counts, and it needs a character on both sides: "archive.tar.gz" gives
    // "GZ", while ".profile" and "notes." give no extension.
    const qsizetype dot = attachment.name.lastIndexOf(u'.');
    if (dot > 0 && dot < attachment.name.size() - 1)
        extension = attachment.name.mid(dot + 1).toUpper();
    const QString size = attachment.sizeLabel();
    if (!extension.isEmpty() && !size.isEmpty())
        return extension + u" · "_s + size;
    if (!extension.isEmpty())
        return extension;
    if (!size.isEmpty())
        return size;
    return S::of(this).chatFileFallback();
}

QWidget *ChatInput::buildAttachmentTile(const std::shared_ptr<ChatInputAttachment> &item, int)
{
    const Attachment &a = item->attachment;
    const QPointer<ChatInput> self(this);
    // The callbacks hold the item weakly and look up its index when they run. An index stored now
    // would point at the wrong attachment once an earlier one is removed, and a strong reference
    // would keep a removed item alive as long as its tile.
    const std::weak_ptr<ChatInputAttachment> weak = item;
    ChatAttachmentTile::Params params;
    params.state = tileStateOf(a.status);
    params.progress = a.progress;
    params.onRemove = [self, weak] {
        if (const auto held = weak.lock(); held && self)
            self->removeAttachment(self->indexOf(held.get()));
    };
    // Tapping a failed tile retries. The preview handlers further down are set for other states
    // only, so they do not replace this one.
    if (params.state == ChatAttachmentTileState::failed) {
        params.onTap = [self, weak] {
            if (const auto held = weak.lock(); held && self)
                self->retryUpload(self->indexOf(held.get()));
        };
    }
    if (a.type == AttachmentType::image) {
        params.label = a.name.isEmpty() ? S::of(this).msgImageFallback() : a.name;
        if (a.status == UploadStatus::success) {
            // Captures a copy of the attachment, not the reference, so the preview shows the state
            // the tile was built with. A later status change comes with a new tile.
            params.onTap = [self, a] {
                if (!self)
                    return;
                const std::optional<QString> url
                    = resolveChatImagePreviewUrl(a.name, a.mimeType, a.url, a.thumbUrl, a.localPath);
                spawn(kChatInputAttachmentsTag, u"image preview"_s,
                      ImagePreview::show(self, url.value_or(QString()), a.name,
                                         a.localPath.isEmpty() ? std::nullopt : std::optional<QString>(a.localPath),
                                         a.mimeType));
            };
        }
        NolkMediaImage::Params image;
        image.url = resolveChatImageNetworkUrl(a.name, a.mimeType, a.url, a.thumbUrl, a.localPath);
        const QString full = a.url.value_or(QString()).trimmed();
        // The full picture serves as a fallback only when it differs from the first address;
        // otherwise the same load would be tried twice.
        if (!full.isEmpty() && full != image.url.value_or(QString()))
            image.fallbackUrl = full;
        if (!a.localPath.isEmpty())
            image.localPath = a.localPath;
        image.mimeType = a.mimeType;
        image.fileName = a.name;
        image.fit = NolkMediaFit::cover;
        auto *view = new NolkMediaImage(image);
        auto *tile = new ChatAttachmentImageTile(view, params);
        return tile;
    }
    // Unlike a picture, a file can be opened while it is still uploading, as long as there is a
    // local path or a URL.
    if (params.state != ChatAttachmentTileState::failed
        && (!a.localPath.isEmpty() || !a.url.value_or(QString()).isEmpty())) {
        params.onTap = [self, a] {
            if (!self)
                return;
            FilePreviewRequest request {a.localPath, a.mimeType, a.name, a.size, a.url.value_or(QString())};
            spawn(kChatInputAttachmentsTag, u"file preview"_s,
                  FilePreviewService::instance().previewWithFeedback(self, request));
        };
    }
    params.label.clear();
    return new ChatAttachmentFileTile(a.name, attachmentMeta(a), params);
}

void ChatInput::updateTile(const std::shared_ptr<ChatInputAttachment> &item)
{
    if (!m_strip)
        return;
    // An item no longer in the list gives -1, which matches none of the indexes refreshAttachments
    // puts on the tiles, so nothing is updated.
    const int index = indexOf(item.get());
    for (ChatAttachmentTile *tile : m_strip->findChildren<ChatAttachmentTile *>()) {
        if (tile->property("nolkAttachmentIndex").toInt() != index)
            continue;
        if (auto *image = qobject_cast<ChatAttachmentImageTile *>(tile))
            image->placeholder()->spinner()->setProgress(item->attachment.progress);
        else if (auto *file = qobject_cast<ChatAttachmentFileTile *>(tile))
            file->spinner()->setProgress(item->attachment.progress);
    }
}

void ChatInput::refreshAttachments()
{
    // Brings the strip in line with m_attachments by building all tiles anew, which also renews
    // their index properties. The strip itself is created with the first attachment and reused
    // until the list is empty.
    if (m_attachments.isEmpty()) {
        if (m_strip) {
            // Deleted later because the call may come from a tile's own remove handler, and that
            // tile sits inside the strip. The pointer is cleared at once, so an attachment added
            // before the deletion gets a new strip.
            m_strip->deleteLater();
            m_strip = nullptr;
        }
        m_stripSlot->hide();
        return;
    }
    if (!m_strip) {
        const NolkSpaceMetrics space = nolkSpace(this);
        ChatAttachmentHorizontalScroll::Params params;
        params.scrollToEndOnGrowth = true;
        // The tiles' own boxes hold the remove marks' overhang.
        const int overhang = nolkPx(ChatAttachmentTile::kRemoveOverhang);
        // The tiles already leave room for the remove mark, so that much is taken off the padding,
        // but not below zero: a spacing of 12 px with an overhang of 8 leaves 4, with an overhang
        // of 16 it leaves 0.
        params.padding = QMargins(0, std::max(0, nolkPx(space.stackRelated()) - overhang),
                                  std::max(0, nolkPx(space.stackRelated()) - overhang), nolkPx(space.inlineTight()));
        params.contentHeight = space.stackRelated() + 70;
        m_strip = new ChatAttachmentHorizontalScroll(params, m_stripSlot);
        m_strip->setObjectName(u"chat-input-attachments"_s);
        m_stripSlot->layout()->addWidget(m_strip);
    }
    QList<QWidget *> tiles;
    for (int i = 0; i < m_attachments.size(); ++i) {
        QWidget *tile = buildAttachmentTile(m_attachments.at(i), i);
        // updateTile finds the tile of an item by this property, so it has to match the position
        // in m_attachments; adding and removing both come through here to renew it.
        tile->setProperty("nolkAttachmentIndex", i);
        tiles.append(tile);
    }
    m_strip->setTiles(tiles);
    m_stripSlot->show();
}

} // namespace nolk
