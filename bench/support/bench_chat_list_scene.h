#pragma once

#include "app/pages/chat/widgets/chat_message_list.h"
#include "app/widgets/media/nolk_style_media.h"
#include "bench/support/bench_app_theme.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

namespace nolk::bench {

inline void chatListBenchSettle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A conversation's message `index`: a question when even, else a reply of `body`.
inline ChatMessage chatListBenchMessage(int index, const QString &body)
{
    using namespace Qt::StringLiterals;
    const bool reply = index % 2 == 1;
    ChatMessage base(ChatMessage::Fields {
        .id = u"bench-"_s + QString::number(index),
        .messageId = u"server-"_s + QString::number(index),
        .content = reply ? QString() : u"Question number "_s + QString::number(index / 2),
        .role = reply ? MessageRole::assistant : MessageRole::user,
        .timestamp = QDateTime(QDate(2026, 3, 1), QTime(9, 0)).addSecs(index * 120),
    });
    if (!reply)
        return base;
    return ChatMessage::replyFromBlocks(base, {ChatContentBlock(u"text"_s, u"body"_s, body, std::nullopt)}, false);
}

// The chat's message list in a window of the chat's size, themed as the app
// is: the application's style, palette, font and style sheet, and the theme
// scope. On blobs, the list sits on the ambient background with its blobs on,
// as a conversation's does while a reply streams with a loading text.
struct ChatListBenchScene {
    enum class Background { canvas, blobs };

    explicit ChatListBenchScene(Background background = Background::canvas)
    {
        // The style whose light theme has ambient colours, for the blobs.
        themeBenchWindowAsTheApp(window,
                                 background == Background::blobs ? NolkThemeStyle::dawn : NolkThemeStyle::classic);
        window.resize(900, 800);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        if (background == Background::blobs) {
            auto *column = new QWidget;
            auto *columnLayout = new QVBoxLayout(column);
            columnLayout->setContentsMargins(0, 0, 0, 0);
            list = new ChatMessageList(column);
            columnLayout->addWidget(list);
            ambient = new NolkAmbientBackground(true, column, &window);
            layout->addWidget(ambient);
        } else {
            list = new ChatMessageList(&window);
            layout->addWidget(list);
        }
        window.show();
        chatListBenchSettle();
    }
    // The list's visible part painted offscreen, as a frame.
    void render()
    {
        if (target.size() != list->viewport()->size())
            target = QImage(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        list->viewport()->render(&target);
    }

    QWidget window;
    ChatMessageList *list = nullptr;
    NolkAmbientBackground *ambient = nullptr;
    QImage target;
};

} // namespace nolk::bench
