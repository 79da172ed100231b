// Renders a demo minutes section (headings, nested bullets, a numbered run,
// a quote, a to-do, a table) in the section editor into PNGs for a person to
// look at: light and dark, each also with the caret in a table cell (its
// outline and handles), then a sheet of them.
// NOLK_MINUTES_SECTION_SHOT_DIR=<dir> minutes_section_editor_shot
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/services/meeting/minutes/meeting_minutes_block_commands.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_section_editor.h"
#include "app/widgets/business/minutes_editor/rich_text_editor_widget.h"
#include "tests/support/shot_support.h"

#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class MinutesShotPage final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), nolk(this).backgroundSurface); }
};

const QString kDemoTopics = uR"(## 项目进度

本周完成了登录流程的改版，测试覆盖率提升到 82%。

- 设计评审
  - 交互稿已定稿
    - 视觉稿下周一交付
- 接口联调

5. 确认发布窗口
6. 准备回滚方案
7. 通知客服团队

> 发布前需要法务再看一遍隐私条款。

- [ ] 整理会议纪要

| 负责人 | 事项 |
| --- | --- |
| 王磊 | 灰度发布 |
| 李娜 | 监控告警 |
)"_s;

TEST(MinutesSectionEditorShot, DemoSectionLightAndDark)
{
    const QString dir = shotFolder("NOLK_MINUTES_SECTION_SHOT_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "set NOLK_MINUTES_SECTION_SHOT_DIR";
    QStringList shots;
    const QSize size(760, 900);
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        auto state = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(kDemoTopics);
        MinutesShotPage page;
        page.resize(size);
        NolkThemeScope::install(&page, NolkTheme::cached(brightness, NolkThemeStyle::classic));
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(16, 16, 16, 16);
        auto *section = new MeetingMinutesSectionEditor(state.get(), &page);
        section->setSectionName(u"Topics"_s);
        layout->addWidget(section);
        layout->addStretch();
        page.show();
        section->editor()->setFocus();
        MeetingMinutesBlockCommands::focusAtDocumentStart(*state);
        // Let the section take its content's height before the picture.
        EXPECT_TRUE(QTest::qWaitFor([&] { return section->sectionHeight() > 300; }));
        const QString name = dir + u"/minutes-section-"_s + brightnessName(brightness) + u".png"_s;
        saveShot(page, name, std::chrono::milliseconds(300));
        shots.append(name);
        // The caret in the table's second row: the cell's outline and its row and column handles.
        const int table = state->document().topLevelTables().value(0).index;
        state->setSelection(RichTextSelection::collapsed({table, 3, 0}, 0), RichTextSelectionReason::uiEvent);
        const QString chrome = dir + u"/minutes-section-table-"_s + brightnessName(brightness) + u".png"_s;
        saveShot(page, chrome, std::chrono::milliseconds(300));
        shots.append(chrome);
    }
    writeShotSheet(shots, 4, size, dir + u"/minutes-section-sheet.png"_s);
}

} // namespace
} // namespace nolk::test
