#include "app/widgets/business/chat_markdown_warm_up.h"

#include "app/services/code/code_highlight_module.h"
#include "app/services/math/katex_layout.h"
#include "app/services/math/katex_module.h"
#include "app/services/math/katex_painter.h"
#include "app/widgets/business/chat_markdown.h"
#include "runtime/modules/module_loader.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QTextLayout>
#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Latin and digits, then CJK with its punctuation: each loads engines of its own.
const QString kLatinSample = u"Aa 1. \u2014 \u2022"_s;
const QString kCjkSample = u"\u4E2D\u6587\u3002\uFF0C"_s;

// Each font a reply shows: its text plain, bold and italic, headings, code,
// table cells, and the widgets' own font (the scrollers around formulas and
// tables measure with it).
QList<QFont> markdownFonts(const QWidget *context)
{
    const NolkMarkdownConfig config = ChatMarkdown::config(context);
    QList<QFont> fonts;
    const auto add = [&fonts](const QFont &font) {
        for (const QFont &known : std::as_const(fonts)) {
            if (known.key() == font.key())
                return;
        }
        fonts.append(font);
    };
    const QFont paragraph = config.paragraph.font();
    for (int variant = 0; variant < 4; ++variant) {
        QFont font = paragraph;
        if (variant & 1)
            font.setWeight(QFont::Bold);
        if (variant & 2)
            font.setItalic(true);
        add(font);
    }
    for (const NolkMarkdownConfig::Heading &heading : config.headings)
        add(heading.style.font());
    add(config.inlineCode.font());
    add(config.codeBlock.text.font());
    add(config.table.headerText.font());
    add(config.table.bodyText.font());
    add(context->font());
    return fonts;
}

// Shaping a sample loads the engines of the font, or of its fallback, that
// draw it, on the calling thread.
void shapeSample(const QString &sample, const QFont &font)
{
    QTextLayout layout(sample, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
}

struct WarmUp {
    bool started = false;
    bool finished = false;
    std::vector<std::function<void()>> waiting;
};

WarmUp &warmUp()
{
    static auto *const state = new WarmUp;
    return *state;
}

void finish()
{
    WarmUp &state = warmUp();
    state.finished = true;
    std::vector<std::function<void()>> waiting = std::move(state.waiting);
    for (const std::function<void()> &done : waiting)
        done();
}

// One step an event-loop turn, so that a reply arriving meanwhile waits for one step at most.
void runSteps(std::shared_ptr<std::vector<std::function<void()>>> steps, size_t next)
{
    if (next >= steps->size()) {
        finish();
        return;
    }
    (*steps)[next]();
    QTimer::singleShot(0, QCoreApplication::instance(), [steps, next] { runSteps(steps, next + 1); });
}

// The fonts' engines, then the formula fonts most formulas paint with.
void loadOnUiThread(const QList<QFont> &fonts)
{
    auto steps = std::make_shared<std::vector<std::function<void()>>>();
    for (const QFont &font : fonts) {
        steps->push_back([font] { shapeSample(kLatinSample, font); });
        steps->push_back([font] { shapeSample(kCjkSample, font); });
    }
    for (const KatexFont font : {KatexFont::mainRegular, KatexFont::mathItalic, KatexFont::size1, KatexFont::ams})
        steps->push_back([font] { openKatexPaintFont(font); });
    runSteps(std::move(steps), 0);
}

} // namespace

void warmChatMarkdown(const QWidget *context, std::function<void()> done)
{
    WarmUp &state = warmUp();
    if (state.finished) {
        if (done)
            done();
        return;
    }
    if (done)
        state.waiting.push_back(std::move(done));
    if (state.started)
        return;
    state.started = true;
    auto fonts = std::make_shared<QList<QFont>>(markdownFonts(context));
    // The pool's threads are waited for as the application goes.
    (void)QtConcurrent::run([fonts] {
        onDemandModule<AppKatexModule>();
        onDemandModule<AppCodeHighlightModule>();
        for (const QFont &font : std::as_const(*fonts)) {
            shapeSample(kLatinSample, font);
            shapeSample(kCjkSample, font);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [fonts] { loadOnUiThread(*fonts); }, Qt::QueuedConnection);
    });
}

} // namespace nolk
