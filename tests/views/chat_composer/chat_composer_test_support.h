#pragma once

#include "app/providers/chat/chat_session_notifier.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/business/composer/chat_input.h"
#include "tests/support/toast_texts.h"
#include "tests/unit/media/media_test_support.h"

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <memory>

namespace nolk {
class ProviderContainer;
class UploadService;
} // namespace nolk

namespace nolk::test {

// A signed-in engine on the fake gateway with its object store, and a themed
// window on the offscreen platform that holds one composer.
class ChatComposerViewTest : public MediaUploadTest {
protected:
    struct Sent {
        QString text;
        ChatSendOptions options;
    };

    void SetUp() override;
    void TearDown() override;

    // A composer in the window, sending into `sent`; its upload service is
    // the signed-in one unless `withUploads` is off.
    ChatInput *mount(bool withUploads = true);
    void settle();
    // A PNG file of w by h in the case's folder.
    QString writePng(const QString &name, int w = 8, int h = 8);
    // The files left in the private folder of pasted pictures.
    static QStringList pastedFiles();
    static QString pastedFolder();
    const NolkColors &colors() const { return m_theme->colors(); }

    std::unique_ptr<QWidget> window;
    std::shared_ptr<UploadService> uploads;
    std::shared_ptr<ChatInputController> controller;
    QList<Sent> sent;
    ChatInput *input = nullptr;
    // The state container the composer reads its providers from, none unless set before mounting.
    ProviderContainer *composerContainer = nullptr;

private:
    std::shared_ptr<const NolkTheme> m_theme;
};

} // namespace nolk::test
