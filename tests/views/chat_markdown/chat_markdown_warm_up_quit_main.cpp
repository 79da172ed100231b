// Starts the markdown warm-up and destroys the application at once, while the
// warm-up's worker is still shaping text: the process must end cleanly.
#include "app/widgets/business/markdown/chat_markdown_warm_up.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QWidget context;
    nolk::warmChatMarkdown(&context);
    return 0;
}
