/*
 * Centres the chat input at a capped width and, through an application-wide event filter, clears
 * the page's text selection whenever a mouse press lands in that input.
 */
#include "app/pages/chat/widgets/chat_composer_dock.h"

#include <QtCore/QEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

ChatComposerDock::ChatComposerDock(ChatInputParams params, std::function<void()> onClearPageSelection, QWidget *parent)
    : QWidget(parent)
    , m_input(new ChatInput(std::move(params)))
    , m_onClearPageSelection(std::move(onClearPageSelection))
{
    setObjectName(u"chat-composer-dock"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // Adding the parentless input makes the dock its owner. At 1:1000:1 the sides get slivers
    // until the input reaches kMaxWidth, then share the surplus equally.
    row->addWidget(m_input, 1000);
    row->addStretch(1);
    m_input->setMaximumWidth(kMaxWidth);
    m_input->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Every press below the dock, let through.
    qApp->installEventFilter(this);
}

bool ChatComposerDock::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if ((widget == m_input || m_input->isAncestorOf(widget)) && m_onClearPageSelection) {
            // The local copy keeps the callable alive even if the member is reassigned during the
            // call.
            const std::function<void()> clear = m_onClearPageSelection;
            clear();
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace nolk
