/*
 * Builds the centred greeting-and-composer column shown while a chat is empty, and asks for
 * confirmation before a reply is deleted. The composer is only lent to the scroll area: the layout
 * makes it a child of the column, and takeComposer() has to detach it before the area is
 * destroyed, or it is destroyed too. The dialog part shares no state with the widget. It is a
 * coroutine that suspends until the dialog closes and turns the button's result into a plain bool.
 */
#include "app/pages/chat/widgets/chat_empty_greeting.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

ChatEmptyGreeting::ChatEmptyGreeting(const QString &greeting, QWidget *composer, QWidget *parent)
    : QScrollArea(parent)
    , m_composer(composer)
{
    setObjectName(u"chat-empty-greeting"_s);
    setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's size, which gives the stretches below spare room to share
    // out; once the body's minimum height exceeds the viewport, it scrolls instead.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    auto *body = new QWidget;
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(int(space.sectionDefault()), int(space.sectionSpacious()), int(space.sectionDefault()),
                              int(space.sectionSpacious()));
    outer->addStretch(1);
    auto *row = new QHBoxLayout;
    auto *column = new QWidget(body);
    column->setMaximumWidth(kMaxWidth);
    // Maximum keeps the column no taller than its size hint, so spare height goes to the equal
    // stretches above and below.
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *inner = new QVBoxLayout(column);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(24);
    m_greeting
        = new NolkText(greeting, NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold, column);
    m_greeting->setObjectName(u"home-time-greeting"_s);
    m_greeting->setTextAlign(Qt::AlignHCenter);
    m_greeting->setHeading(true);
    inner->addWidget(m_greeting);
    if (m_composer)
        inner->addWidget(m_composer);
    row->addStretch(1);
    // The 1000:1 stretch gives the column nearly all the width until its cap: with 1000 available
    // it stops at 750 and each side gets 125.
    row->addWidget(column, 1000);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    setWidget(body);
    // The scroll area fills its widget; the page's background shows through instead.
    body->setAutoFillBackground(false);
}

void ChatEmptyGreeting::setGreeting(const QString &greeting)
{
    m_greeting->setText(greeting);
    m_greeting->setAccessibleName(greeting);
}

// Clears the stored pointer, so a second call returns null. The returned widget has no parent and
// is hidden until the caller places and shows it again.
QWidget *ChatEmptyGreeting::takeComposer()
{
    QWidget *composer = m_composer;
    m_composer = nullptr;
    if (composer)
        composer->setParent(nullptr);
    return composer;
}

QCoro::Task<bool> showChatConfirmDeleteAssistantDialog(QWidget *context)
{
    NolkDialogOptions options;
    options.width = 420;
    const NolkDialogBuilder build = [](NolkDialogRoute &route) -> QWidget * {
        const S s = S::of(&route);
        auto *content = new QWidget;
        content->setObjectName(u"chat-delete-reply-dialog"_s);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(0);
        auto *title = new NolkText(s.chatDeleteReplyTitle(), NolkTextVariant::title, NolkTextTone::primary,
                                   NolkTextWeight::semibold, content);
        title->setHeading(true);
        column->addWidget(title);
        column->addSpacing(12);
        column->addWidget(new NolkText(s.chatDeleteReplyMessage(), NolkTextVariant::body, NolkTextTone::secondary,
                                       NolkTextWeight::regular, content));
        column->addSpacing(20);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        auto *cancel = new NolkButton(s.commonCancel(), content);
        cancel->setObjectName(u"chat-delete-reply-cancel"_s);
        cancel->setVariant(NolkButtonVariant::secondary);
        cancel->setSize(NolkControlSize::sm);
        // Both handlers hold the route by reference, so they may run only while it is alive.
        cancel->setOnPressed([&route] { route.popWith(false); });
        auto *remove = new NolkButton(s.commonDelete(), content);
        remove->setObjectName(u"chat-delete-reply-confirm"_s);
        remove->setVariant(NolkButtonVariant::danger);
        remove->setSize(NolkControlSize::sm);
        remove->setOnPressed([&route] { route.popWith(true); });
        row->addWidget(cancel);
        row->addSpacing(8);
        row->addWidget(remove);
        column->addLayout(row);
        return content;
    };
    QCoro::Task<std::optional<bool>> shown = showNolkDialog<bool>(context, build, options);
    const std::optional<bool> answer = co_await std::move(shown);
    // A dialog that ends without a value counts as a refusal, so nothing is deleted by default.
    co_return answer.value_or(false);
}

} // namespace nolk
