/*
 * Exercises how files and pictures enter the composer, by paste, by the picker and by the add
 * menu, and what becomes of them on upload, failure, removal and sending. A coroutine takes the
 * place of the system's file dialog and answers from a queue that tests fill first. The helpers
 * pick() and paste() return once the composer reports the attaching as finished; uploads may still
 * be running then, so tests wait for those separately. Cases about limits and menus mount the
 * composer without an upload service, which keeps attachments pending.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/core/desktop_file_picker.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/composer/attachment_menu_item.h"
#include "app/widgets/business/composer/chat_attachment_tiles.h"
#include "app/widgets/business/composer/composer_attachment_menu.h"
#include "tests/support/coro_wait.h"
#include "tests/support/toast_texts.h"
#include "tests/views/chat_composer/chat_composer_test_support.h"

#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// What the next file dialog answers.
QList<DesktopPickedFile> &nextPick()
{
    // A static shared by the tests of this program, so SetUp empties it before each case.
    static QList<DesktopPickedFile> files;
    return files;
}

// Hands over the queued files and empties the queue, so another dialog gets no files unless a test
// fills it again. It also checks that the composer asks for several files and a custom type
// filter. The checks are EXPECT because a fatal assertion's plain return is not allowed in a
// coroutine.
QCoro::Task<std::optional<DesktopFilePickerResult>> answerNextPick(DesktopPickFilesRequest request)
{
    EXPECT_TRUE(request.allowMultiple);
    EXPECT_EQ(request.type, DesktopFileType::custom);
    DesktopFilePickerResult result;
    result.files = nextPick();
    nextPick().clear();
    co_return result;
}

class ChatInputAttachmentsTest : public ChatComposerViewTest {
protected:
    void SetUp() override
    {
        ChatComposerViewTest::SetUp();
        nextPick().clear();
        DesktopFilePicker::setDialogForTesting(&answerNextPick);
    }

    // The same folder that writePng() writes to, so pictures and sized files lie side by side.
    QString filesFolder() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/composer-files"_s;
    }
    // A file of `size` bytes (sparse: nothing is written).
    QString sizedFile(const QString &name, qint64 size)
    {
        // Truncating first means that a file of the same name from an earlier case takes on the
        // new size. For example, notes.pdf can be removed and later recreated here with 2048 bytes
        // under the same path.
        QDir().mkpath(filesFolder());
        QFile file(filesFolder() + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_TRUE(file.resize(size));
        return file.fileName();
    }
    void pick(const QStringList &paths)
    {
        // The name is what follows the last slash: "/tmp/composer-files/a.txt" is queued as
        // "a.txt".
        for (const QString &path : paths)
            nextPick().append({path.section(u'/', -1), path});
        // The spy must exist before the picker starts, or a signal sent early would be missed and
        // the wait would run out.
        QSignalSpy done(input, &ChatInput::attachRunFinished);
        input->pickFiles();
        ASSERT_TRUE(waitUntil([&] { return done.count() > 0; }));
    }
    // The clipboard takes ownership of the data, so a caller passes a fresh object and must not
    // delete or reuse it.
    void paste(QMimeData *mime)
    {
        QGuiApplication::clipboard()->setMimeData(mime);
        QSignalSpy done(input, &ChatInput::attachRunFinished);
        input->textField()->setFocus(Qt::OtherFocusReason);
        // The key press is a paste into the text field, so the field has to hold the focus first.
        ASSERT_TRUE(waitUntil([&] { return input->textField()->hasFocus(); }));
        QTest::keyClick(input->textField(), Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return done.count() > 0; }));
    }
    // An empty list counts as not uploaded; std::all_of alone would be true for it and end a wait
    // too early.
    bool allUploaded() const
    {
        const QList<Attachment> list = input->attachments();
        return !list.isEmpty() && std::all_of(list.begin(), list.end(), [](const Attachment &a) {
            return a.status == UploadStatus::success;
        });
    }
    // Gives the visible tiles in attachment order, or nothing when there is no strip.
    QList<ChatAttachmentTile *> tiles() const
    {
        if (!input->attachmentStrip())
            return {};
        QList<ChatAttachmentTile *> list = input->attachmentStrip()->findChildren<ChatAttachmentTile *>();
        list.erase(std::remove_if(list.begin(), list.end(), [](ChatAttachmentTile *t) { return !t->isVisible(); }),
                   list.end());
        // The order of findChildren() need not follow the display, so the index stored on each
        // tile decides; shown[0] is then the first attachment.
        std::sort(list.begin(), list.end(), [](ChatAttachmentTile *a, ChatAttachmentTile *b) {
            return a->property("nolkAttachmentIndex").toInt() < b->property("nolkAttachmentIndex").toInt();
        });
        return list;
    }
};

TEST_F(ChatInputAttachmentsTest, APastedPictureIsUploadedAndItsTemporaryFileRemoved)
{
    mount();
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    auto *mime = new QMimeData;
    mime->setImageData(image);
    // The clipboard offers text beside the picture, to prove that the picture wins and the text is
    // left out.
    mime->setText(u"not this"_s);
    paste(mime);
    ASSERT_EQ(input->attachments().size(), 1);
    // A copy, so the checks on the fresh attachment do not depend on the upload that changes the
    // list meanwhile.
    const Attachment first = input->attachments().first();
    EXPECT_EQ(first.type, AttachmentType::image);
    EXPECT_TRUE(first.name.startsWith(u"nolk_paste_"_s)) << first.name.toStdString();
    EXPECT_TRUE(first.name.endsWith(u".png"_s));
    EXPECT_EQ(first.mimeType, u"image/png"_s);
    EXPECT_EQ(input->text(), QString()) << "a picture is not pasted as text";
    ASSERT_TRUE(waitUntil([&] { return allUploaded(); }));
    EXPECT_EQ(pastedFiles(), QStringList()) << "the pasted picture's file goes once uploaded";
    const Attachment done = input->attachments().first();
    EXPECT_TRUE(done.localPath.isEmpty());
    ASSERT_TRUE(done.url);
    EXPECT_TRUE(done.thumbUrl.has_value()) << "a picture has a thumbnail";
    EXPECT_EQ(store->singlePutCount(), 1);
    // What went to the store is the picture.
    QImage stored;
    // The test does not know the object's key, so it decodes whatever the store holds. The 24 by
    // 16 size identifies the picture.
    for (const QString &key : store->objectContentTypes().keys())
        stored.loadFromData(*store->object(key));
    EXPECT_EQ(stored.size(), QSize(24, 16));

    // Only uploaded attachments go out, and the composer empties.
    QTest::mouseClick(input->sendButton(), Qt::LeftButton);
    ASSERT_EQ(sent.size(), 1);
    ASSERT_EQ(sent[0].options.attachments.size(), 1);
    EXPECT_EQ(sent[0].options.attachments[0].url, done.url);
    EXPECT_TRUE(input->attachments().isEmpty());
    // The strip is gone altogether, not just empty, which is why tiles() checks it for null.
    EXPECT_EQ(input->attachmentStrip(), nullptr);
}

TEST_F(ChatInputAttachmentsTest, ARemovedPastedPictureTakesItsFileAlong)
{
    // Without uploads the temporary file is not cleared by a finished upload, so its disappearance
    // below can be put down to the removal.
    mount(false);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    auto *mime = new QMimeData;
    mime->setImageData(image);
    paste(mime);
    ASSERT_EQ(input->attachments().size(), 1);
    EXPECT_EQ(input->attachments().first().status, UploadStatus::pending) << "without uploads it stays pending";
    EXPECT_EQ(pastedFiles().size(), 1);
    // Text alone is enough to send, so the pending picture is what blocks it here; removing the
    // picture enables the button again.
    input->textField()->setPlainText(u"with a picture"_s);
    EXPECT_FALSE(input->sendButton()->isEnabledButton()) << "a pending attachment keeps send disabled";
    const QList<ChatAttachmentTile *> shown = tiles();
    ASSERT_EQ(shown.size(), 1);
    ASSERT_NE(shown[0]->removeButton(), nullptr);
    QTest::mouseClick(shown[0]->removeButton(), Qt::LeftButton);
    EXPECT_TRUE(input->attachments().isEmpty());
    EXPECT_EQ(pastedFiles(), QStringList());
    EXPECT_TRUE(input->sendButton()->isEnabledButton());
}

TEST_F(ChatInputAttachmentsTest, PastedFilesAttachTheirPicturesAndOtherwiseTheTextIsPasted)
{
    mount();
    const QString png = writePng(u"copied.png"_s);
    const QString pdf = sizedFile(u"report.pdf"_s, 100);
    auto *pictures = new QMimeData;
    // A picture and a document are copied together; the document is passed over and the picture is
    // attached.
    pictures->setUrls({QUrl::fromLocalFile(png), QUrl::fromLocalFile(pdf)});
    pictures->setText(u"copied.png"_s);
    paste(pictures);
    ASSERT_EQ(input->attachments().size(), 1) << "only picture files are attached";
    EXPECT_EQ(input->attachments().first().name, u"copied.png"_s);
    EXPECT_EQ(input->text(), QString()) << "nor is the file name pasted";
    ASSERT_TRUE(waitUntil([&] { return allUploaded(); }));
    // Unlike the temporary file of pasted picture data, a file that was copied by its path
    // survives its upload.
    EXPECT_TRUE(QFile::exists(png)) << "the user's own file stays";

    auto *document = new QMimeData;
    document->setUrls({QUrl::fromLocalFile(pdf)});
    document->setText(u"report.pdf"_s);
    // With no picture among the files the paste falls back to the text. The composer reports a
    // finished run in this case too, which paste() relies on.
    paste(document);
    EXPECT_EQ(input->attachments().size(), 1);
    EXPECT_EQ(input->text(), u"report.pdf"_s);
}

TEST_F(ChatInputAttachmentsTest, PastedPictureDataOverTenMebibytesIsRefused)
{
    mount();
    auto *mime = new QMimeData;
    // 10 × 1024 × 1024 is 10485760, so this is one byte over the limit. The bytes are no real
    // picture; the refusal rests on their number.
    mime->setData(u"image/png"_s, QByteArray(10485761, 'x'));
    paste(mime);
    EXPECT_TRUE(input->attachments().isEmpty());
    // Clipboard data carries no file name, so the message uses "image.png".
    EXPECT_EQ(toastTextsOnScreen(), QStringList {S::current().chatFileExceedsSizeLimit(u"image.png"_s, 10)});
    EXPECT_EQ(pastedFiles(), QStringList());
}

TEST_F(ChatInputAttachmentsTest, PickingTwelvePicturesAddsTenAndSaysSoOnce)
{
    mount(false);
    QStringList paths;
    for (int i = 0; i < 12; ++i)
        paths.append(writePng(u"p%1.png"_s.arg(i)));
    pick(paths);
    // The surplus is dropped instead of the whole pick being refused, and the two pictures left
    // out share one toast.
    EXPECT_EQ(input->imageCount(), 10);
    EXPECT_EQ(toastTextsOnScreen(), QStringList {S::current().chatMaxImages()});
    EXPECT_EQ(tiles().size(), 10);
}

TEST_F(ChatInputAttachmentsTest, PickedFilesAreCheckedByTypeAndSizeWithTheFirstToastThatApplies)
{
    mount(false);
    const S s = S::current();
    // Sizes and types are packed behind a colon to keep the table short; an empty toast means that
    // none may appear.
    struct Case {
        QStringList files; // name:size
        QStringList added; // name:mime
        QString toast;
    };
    // The limits are inclusive. For sound, 99 × 1048576 is 103809024, which passes, and one byte
    // more is refused. A document of 10485761 bytes is one over 10 MiB, and of two that are too
    // large the first is named. An empty file is accepted.
    const QList<Case> cases {
        {{u"sheet.xlsx:20"_s}, {u"sheet.xlsx:application/octet-stream"_s}, {}},
        {{u"bundle.zip:20"_s}, {}, s.chatAttachmentFormatUnsupported()},
        {{u"noext:20"_s}, {}, s.chatAttachmentFormatUnsupported()},
        {{u"empty.pdf:0"_s}, {u"empty.pdf:application/pdf"_s}, {}},
        {{u"talk.wav:103809024"_s}, {u"talk.wav:audio/wav"_s}, {}},
        {{u"long.wav:103809025"_s}, {}, s.chatFileExceedsSizeLimit(u"long.wav"_s, 99)},
        {{u"big.pdf:10485761"_s, u"huge.pdf:20485761"_s}, {}, s.chatFileExceedsSizeLimit(u"big.pdf"_s, 10)},
        // An unsupported file is named before a size.
        {{u"big.pdf:10485761"_s, u"x.zip:1"_s}, {}, s.chatAttachmentFormatUnsupported()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.files.join(u' ').toStdString());
        // Attachments and toasts from the previous case would otherwise count towards the limits
        // and the comparison below.
        input->clearEdit();
        dismissAllNolkToasts();
        QStringList paths;
        // "big.pdf:10485761" becomes a file named big.pdf with that many bytes.
        for (const QString &file : c.files)
            paths.append(sizedFile(file.section(u':', 0, 0), file.section(u':', 1).toLongLong()));
        pick(paths);
        QStringList added;
        for (const Attachment &a : input->attachments())
            added.append(a.name + u':' + a.mimeType);
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(toastTextsOnScreen(), c.toast.isEmpty() ? QStringList() : QStringList {c.toast});
    }
}

TEST_F(ChatInputAttachmentsTest, TheEleventhFileIsRefused)
{
    mount(false);
    QStringList paths;
    for (int i = 0; i < 11; ++i)
        paths.append(sizedFile(u"f%1.txt"_s.arg(i), 5));
    pick(paths);
    // Ten of the eleven are kept. Files are counted apart from pictures, which have a limit and a
    // message of their own.
    EXPECT_EQ(input->fileCount(), 10);
    EXPECT_EQ(toastTextsOnScreen(), QStringList {S::current().chatMaxFiles()});
    const QList<ChatAttachmentTile *> shown = tiles();
    ASSERT_EQ(shown.size(), 10);
    auto *file = qobject_cast<ChatAttachmentFileTile *>(shown[0]);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->shownName(), u"f0.txt"_s);
    // The subtitle joins the upper-case extension and the size; each file was made 5 bytes long.
    EXPECT_EQ(file->shownSubtitle(), u"TXT · 5 B"_s);
}

TEST_F(ChatInputAttachmentsTest, AFailedUploadBlocksSendingUntilItsRetrySucceeds)
{
    mount();
    // The file is not there yet when the upload reads it (a drive not mounted, say).
    const QString path = filesFolder() + u"/notes.pdf"_s;
    // Removes a copy that an earlier run may have left. Picking still works because the queue
    // holds just a name and a path, so the missing file shows up at the upload.
    QFile::remove(path);
    pick({path});
    ASSERT_TRUE(waitUntil([&] { return input->attachments().first().status == UploadStatus::error; }));
    const QString failure = S::current().chatUploadFailedNamed(u"notes.pdf"_s);
    // Looks for the message among the toasts instead of comparing the list, so another toast would
    // not matter.
    ASSERT_TRUE(waitUntil([&] { return toastTextsOnScreen().contains(failure); }));
    for (NolkToast *toast : nolkToastsOnScreen()) {
        if (toast->messageText()->text() == failure) {
            EXPECT_EQ(toast->fillColor(), NolkToneColors::resolve(colors(), NolkTone::danger).background);
        }
    }
    input->textField()->setPlainText(u"see attached"_s);
    EXPECT_FALSE(input->sendButton()->isEnabledButton());
    // Return is a second way to send, and it has to be blocked just like the button.
    QTest::keyClick(input->textField(), Qt::Key_Return);
    EXPECT_TRUE(sent.isEmpty());
    QList<ChatAttachmentTile *> shown = tiles();
    ASSERT_EQ(shown.size(), 1);
    ASSERT_EQ(shown[0]->state(), ChatAttachmentTileState::failed);
    auto *file = qobject_cast<ChatAttachmentFileTile *>(shown[0]);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->shownSubtitle(), S::current().chatUploadFailedRetry());
    EXPECT_EQ(file->borderColor(), colors().statusDanger);

    // The file is back; a tap on the failed tile retries.
    sizedFile(u"notes.pdf"_s, 2048);
    // The click goes to the tile's face, since its remove button would drop the attachment instead
    // of retrying.
    QTest::mouseClick(shown[0]->face(), Qt::LeftButton);
    EXPECT_NE(input->attachments().first().status, UploadStatus::error) << "the tap retries";
    ASSERT_TRUE(waitUntil([&] { return allUploaded(); })) << int(input->attachments().first().status);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(input->sendButton()->isEnabledButton());
    QTest::keyClick(input->textField(), Qt::Key_Return);
    // The Return key that did nothing while the upload had failed now sends the message with its
    // attachment.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].options.attachments.size(), 1);
}

TEST_F(ChatInputAttachmentsTest, AnAttachmentRemovedWhileUploadingFinishesSilently)
{
    mount();
    pick({sizedFile(u"slow.pdf"_s, 4096)});
    ASSERT_EQ(input->attachments().size(), 1);
    // Removed straight after the pick, while its upload is still under way.
    input->removeAttachment(0);
    EXPECT_TRUE(input->attachments().isEmpty());
    // The upload reaches the store despite the removal. Waiting for it makes sure that its late
    // result arrives before the checks that nothing came of it.
    ASSERT_TRUE(waitUntil([&] { return store->singlePutCount() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(toastTextsOnScreen(), QStringList());
    EXPECT_TRUE(input->attachments().isEmpty());
}

TEST_F(ChatInputAttachmentsTest, TheAddMenuOpensAboveTheButtonAndItsFileEntryPicks)
{
    mount(false);
    ComposerAttachmentMenu *menu = input->attachmentMenu();
    EXPECT_EQ(menu->button()->objectName(), u"chat-input-add-button"_s);
    EXPECT_EQ(menu->button()->semanticLabel(), S::current().composerAddMenuTrigger());
    QTest::mouseClick(menu->button(), Qt::LeftButton);
    ASSERT_TRUE(menu->isOpen());
    ASSERT_TRUE(menu->menuPanel());
    // Brings the layout of the new menu up to date before its parts are examined.
    settle();
    EXPECT_EQ(menu->barrier()->accessibleName(), S::current().composerCloseAddMenu());
    EXPECT_EQ(menu->fileItem()->semanticLabel(), S::current().composerAttachmentFile());
    EXPECT_EQ(menu->connectorsItem()->semanticLabel(), S::current().navConnectors());
    // A second press closes it.
    QTest::mouseClick(menu->button(), Qt::LeftButton);
    EXPECT_FALSE(menu->isOpen());
    // Escape closes it and the keyboard is back on the button.
    menu->show();
    QTest::keyClick(menu->fileItem(), Qt::Key_Escape);
    EXPECT_FALSE(menu->isOpen());
    // File closes the menu and opens the picker.
    nextPick().append({u"a.txt"_s, sizedFile(u"a.txt"_s, 3)});
    menu->show();
    QSignalSpy done(input, &ChatInput::attachRunFinished);
    QTest::keyClick(menu->fileItem(), Qt::Key_Return);
    // The menu closes within the key press, before the picker's answer has been waited for.
    EXPECT_FALSE(menu->isOpen());
    ASSERT_TRUE(waitUntil([&] { return done.count() > 0; }));
    EXPECT_EQ(input->fileCount(), 1);
    EXPECT_TRUE(menu->button()->currentFill() != QColor(Qt::transparent)) << "selected while holding attachments";
}

TEST(ComposerAttachmentMenuShiftTest, TheMenuStaysFourPixelsInsideTheWindow)
{
    struct Case {
        qreal left, width, overlay;
        bool rtl, connector;
        qreal shift;
    };
    // With the side panel the menu is 216 + 8 + 336 = 560 wide. In the first case 700 + 560 = 1260
    // passes 996 by 264, hence -264. From right to left it hangs from the button's right edge: 100
    // - 216 = -116 needs 120 to reach 4, while 632 - 560 = 72 is already inside.
    const QList<Case> cases {
        {700, 32, 1000, false, true, -264}, // 700 + 560 against 996
        {700, 32, 1000, false, false, 0}, // 916 fits
        {68, 32, 1000, true, false, 120}, // right edge 100: 100 - 216 = -116 against 4
        {600, 32, 1000, true, true, 0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(composerAttachmentMenuHorizontalShift(c.left, c.width, c.overlay, c.rtl, c.connector, 8),
                         c.shift);
    // At 200 the panel may be 120 high and its list 88. The list keeps 88 even at 100, so it does
    // not shrink along with the space there.
    EXPECT_DOUBLE_EQ(composerAttachmentMenuMaxPanelHeight(200), 120);
    EXPECT_DOUBLE_EQ(composerAttachmentMenuMaxListHeight(200), 88);
    EXPECT_DOUBLE_EQ(composerAttachmentMenuMaxPanelHeight(800), 400);
    EXPECT_DOUBLE_EQ(composerAttachmentMenuMaxListHeight(100), 88);
}

} // namespace
} // namespace nolk::test
