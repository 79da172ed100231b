// Renders a reply's markdown (headings, lists with tasks and a marker on its
// own line, a table wider than the column with its bar, code, a quote,
// formulas, an image that fails) and a selection across two messages into
// PNGs, for a person to look at: light and dark.
// NOLK_CHAT_MARKDOWN_SHOT_DIR=<dir> chat_markdown_shot
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/business/markdown/chat_markdown.h"
#include "app/widgets/business/markdown/line_break_selection_container.h"
#include "tests/support/shot_support.h"

#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class ChatMarkdownShotBackdrop final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), nolk(this).backgroundSurface); }
};

const QString kShotReply
    = u"## 本周进展\n\n项目按计划推进，**三项**任务完成，`build 2.3` 仍有 `Mixin<A>` 警告。"
      u"详见 [发布说明](https://example.org/notes)。\n\n"
      u"1. 预算已确认\n2. 进度延后两天\n   - 测试还需补充\n\n- [x] 完成设计评审\n- [ ] 更新文档\n\n"
      u"-\n  - 先于文字的嵌套列表\n\n"
      u"| 项目 | 负责人 | 状态 | 备注 |\n|---|---|---|---|\n"
      u"| 导入 | 张三 | 进行中 | 需要与存储层一起上线，预计下周三完成全部迁移工作 |\n"
      u"| 同步 | 李四 | 完成<br>已验收 | |\n\n"
      u"```cpp\nint main() {\n    return 0;\n}\n```\n\n> 注意：周一前提交。\n\n"
      u"行内公式 \\(a^2 + b^2 = c^2\\) 与块公式：\n\n$$\\frac{1}{2}$$\n\n"
      u"$$\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}, \\quad \\int_0^1 x^2\\,dx = \\frac{1}{3}$$\n\n"
      u"化学式 \\(\\ce{H2O}\\)，未知命令 \\(\\SI{3}{m}\\) 显示原文。\n\n---\n\n"
      u"![图](/assets/missing.png)"_s;

TEST(ChatMarkdownShot, ReplyAndSelection)
{
    const QString dir = shotFolder("NOLK_CHAT_MARKDOWN_SHOT_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "set NOLK_CHAT_MARKDOWN_SHOT_DIR";
    QStringList shots;
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        ChatMarkdownShotBackdrop window;
        window.resize(560, 1100);
        NolkThemeScope::install(&window, NolkTheme::cached(brightness, NolkThemeStyle::classic));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(24, 24, 24, 24);
        auto *area = new SelectionArea(&window);
        auto *column = new QWidget();
        auto *messages = new QVBoxLayout(column);
        messages->setContentsMargins(0, 0, 0, 0);
        auto *question = new ChatMarkdown(u"这周的进展怎么样？"_s, false);
        messages->addWidget(new LineBreakSelectionContainer(question, true));
        auto *reply = new ChatMarkdown(kShotReply, false);
        messages->addWidget(new LineBreakSelectionContainer(reply, true));
        messages->addStretch(1);
        area->setContent(column);
        layout->addWidget(area);
        window.show();
        // From the question into the reply's first paragraph.
        const QList<SelectableText *> pieces = column->findChildren<SelectableText *>();
        ASSERT_GE(pieces.size(), 3);
        area->pressed(pieces[0], 2, false);
        area->pressed(pieces[2], 12, true);
        const QString name = dir + u"/chat-markdown-"_s + brightnessName(brightness) + u".png"_s;
        saveShot(window, name, std::chrono::milliseconds(250));
        shots.append(name);
    }
    writeShotSheet(shots, 2, QSize(560, 1100), dir + u"/chat-markdown-sheet.png"_s);
}

} // namespace
} // namespace nolk::test
