#include "app/widgets/business/markdown/chat_markdown_warm_up.h"

#include "app/services/code/code_highlight_module.h"
#include "app/services/math/katex_layout.h"
#include "app/services/math/katex_module.h"
#include "app/services/math/katex_painter.h"
#include "app/widgets/business/markdown/chat_markdown.h"
#include "runtime/modules/module_loader.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QFuture>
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

// A font a reply shows, and whether the UI thread draws its CJK text ahead too.
struct WarmFont {
    QFont font;
    bool cjk = true;
};

// Each font a reply shows: its text plain, bold and italic, headings, code,
// table cells, and the widgets' own font (the scrollers around formulas and
// tables measure with it). CJK in code is left to the reply that has it: the
// monospace fallbacks reach a CJK font only after many others, which takes
// the UI thread twice as long as any other font.
QList<WarmFont> markdownFonts(const QWidget *context)
{
    const NolkMarkdownConfig config = ChatMarkdown::config(context);
    QList<WarmFont> fonts;
    const auto add = [&fonts](const QFont &font, bool cjk = true) {
        for (const WarmFont &known : std::as_const(fonts)) {
            if (known.font.key() == font.key())
                return;
        }
        fonts.append({font, cjk});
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
    add(config.inlineCode.font(), false);
    add(config.codeBlock.text.font(), false);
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
    QFuture<void> worker;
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
void loadOnUiThread(const QList<WarmFont> &fonts)
{
    auto steps = std::make_shared<std::vector<std::function<void()>>>();
    for (const WarmFont &font : fonts) {
        steps->push_back([font = font.font] { shapeSample(kLatinSample, font); });
        if (font.cjk)
            steps->push_back([font = font.font] { shapeSample(kCjkSample, font); });
    }
    for (const KatexFont font : {KatexFont::mainRegular, KatexFont::mathItalic, KatexFont::size1, KatexFont::ams})
        steps->push_back([font] { openKatexPaintFont(font); });
    runSteps(std::move(steps), 0);
}

} // namespace

void waitForChatMarkdownWarmUpWorker()
{
    warmUp().worker.waitForFinished();
}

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
    auto fonts = std::make_shared<QList<WarmFont>>(markdownFonts(context));
    // The worker shapes text with the platform's fonts, which go before the
    // global pool is waited for: the application's first clean-up waits for it.
    qAddPostRoutine(waitForChatMarkdownWarmUpWorker);
    state.worker = QtConcurrent::run([fonts] {
        onDemandModule<AppKatexModule>();
        onDemandModule<AppCodeHighlightModule>();
        // Every font's CJK fallbacks here, code's too: what this thread learns costs the UI nothing.
        for (const WarmFont &font : std::as_const(*fonts)) {
            shapeSample(kLatinSample, font.font);
            shapeSample(kCjkSample, font.font);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [fonts] { loadOnUiThread(*fonts); }, Qt::QueuedConnection);
    });
}

} // namespace nolk
