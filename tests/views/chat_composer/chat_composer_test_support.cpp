/*
 * Builds the common ground of the composer tests: a themed window, an upload service on the
 * signed-in engine and a composer that records what it sends. SetUp prepares everything except the
 * composer, so a test can still choose its container or leave uploads out before it calls mount().
 * Layout and queued events are brought up to date by settle().
 */
#include "tests/views/chat_composer/chat_composer_test_support.h"

#include "app/services/media/upload_service.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/paths/standard_paths.h"
#include "tests/support/toast_texts.h"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk::test {

void ChatComposerViewTest::SetUp()
{
    MediaUploadTest::SetUp();
    NolkDesignStyleCatalog::resetForTesting();
    NolkTheme::clearCacheForTesting();
    m_theme = NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic);
    window = std::make_unique<QWidget>();
    new QVBoxLayout(window.get());
    NolkThemeScope::install(window.get(), m_theme);
    window->resize(900, 600);
    uploads = std::make_shared<UploadService>(auth);
    controller = std::make_shared<ChatInputController>();
    // Pasted pictures left by an earlier run would upset the tests that list this folder.
    QDir(pastedFolder()).removeRecursively();
}

void ChatComposerViewTest::TearDown()
{
    dismissAllNolkToasts();
    // The composer belongs to the window, so the borrowed pointer is cleared before the window
    // deletes it.
    input = nullptr;
    window.reset();
    uploads.reset();
    NolkTheme::clearCacheForTesting();
    MediaUploadTest::TearDown();
}

// A null upload service leaves attachments pending, which lets a test look at them without an
// upload running. The container is copied here and must be set beforehand.
ChatInput *ChatComposerViewTest::mount(bool withUploads)
{
    ChatInputParams params;
    params.onSend = [this](const QString &text, ChatSendOptions options) { sent.append({text, std::move(options)}); };
    params.uploadService = withUploads ? uploads : nullptr;
    params.authService = auth;
    params.hintText = u"Ask anytime"_s;
    params.controller = controller;
    params.container = composerContainer;
    input = new ChatInput(std::move(params));
    window->layout()->addWidget(input);
    window->show();
    QApplication::setActiveWindow(window.get());
    settle();
    return input;
}

void ChatComposerViewTest::settle()
{
    // Handling events can change the layout and a new layout can post further events, hence
    // several rounds.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        window->layout()->activate();
    }
}

QString ChatComposerViewTest::writePng(const QString &name, int w, int h)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/composer-files"_s;
    QDir().mkpath(folder);
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    const QString path = folder + u'/' + name;
    image.save(path, "PNG");
    return path;
}

QString ChatComposerViewTest::pastedFolder()
{
    return StandardPaths::privateTemp() + u"/nolk_chat_paste"_s;
}

QStringList ChatComposerViewTest::pastedFiles()
{
    return QDir(pastedFolder()).entryList(QDir::Files);
}

} // namespace nolk::test
