/*
 * Gets TeX formulas laid out through the KaTeX library and keeps the results by source. A new
 * request is entered as pending and handed to the library; its callback also turns the HTML into a
 * layout, then queues the result to the application's thread, where finish settles the entry. The
 * callback works on copies and leaves the cache and the generation number to the code outside it.
 */
#include "app/services/math/math_formula_renderer.h"

#include "app/services/math/katex_module.h"
#include "runtime/log/log.h"
#include "runtime/modules/module_loader.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMathFormulaTag = u"MathFormula";

} // namespace

MathFormulaRenderer &MathFormulaRenderer::instance()
{
    static MathFormulaRenderer *const renderer = new MathFormulaRenderer;
    return *renderer;
}

MathFormulaRenderer::MathFormulaRenderer() = default;

MathFormulaRenderer::Formula MathFormulaRenderer::formula(const QString &tex, QObject *receiver,
                                                          std::function<void()> done)
{
    if (const Formula *kept = m_formulas.ask(tex, receiver, std::move(done)))
        return *kept;
    const AppKatexModule *katex = onDemandModule<AppKatexModule>();
    if (!katex) {
        // Settled at once, so done is not needed: the caller gets the rejection as the return
        // value.
        const Formula rejected {Status::rejected, nullptr, kAppKatexUnavailable.toString()};
        m_formulas.addSettled(tex, rejected);
        return rejected;
    }
    m_formulas.addPending(tex, {}, receiver, std::move(done));
    // Copied now, so that the callback need not read the member from the library's thread.
    const quint64 generation = m_generation;
    QPointer<MathFormulaRenderer> self(this);
    katex->renderToHtml(tex, kTimeLimitMs, [self, tex, generation](KatexHtml html) {
        // On the library's thread: the layout is done here too, only painting is left to the UI.
        Formula result;
        if (html.outcome == KatexHtml::Outcome::html) {
            if (std::optional<KatexFormulaLayout> layout = layOutKatexHtml(html.html)) {
                result.status = Status::ready;
                result.layout = std::make_shared<const KatexFormulaLayout>(std::move(*layout));
            } else {
                result.status = Status::rejected;
                result.error = u"KaTeX's output could not be read"_s;
            }
        } else {
            result.status = Status::rejected;
            result.unparsed = html.outcome == KatexHtml::Outcome::parseError;
            // A position of 7 appends " (at 7)" to the message; -1 leaves the message alone.
            result.error = html.outcome == KatexHtml::Outcome::parseError && html.position >= 0
                ? html.error + u" (at "_s + QString::number(html.position) + u')'
                : html.error;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, tex, result = std::move(result), generation]() mutable {
                // The pointer is tested inside the queued call, just before use, since time passes
                // between queueing and running.
                if (self)
                    self->finish(tex, std::move(result), generation);
            },
            Qt::QueuedConnection);
    });
    // A default Formula is pending.
    return {};
}

void MathFormulaRenderer::finish(const QString &tex, Formula formula, quint64 generation)
{
    // A formula asked for at generation 0 and cleared meanwhile finds 1 here. Without this test
    // its late result could settle a newer request for the same source.
    if (generation != m_generation)
        return;
    if (!m_formulas.isPending(tex))
        return;
    // Parse errors come from the TeX itself and are not logged; other failures are.
    if (formula.status == Status::rejected && !formula.unparsed)
        Log::info(kMathFormulaTag, u"a formula shows its source: "_s + formula.error);
    m_formulas.settle(tex, [&formula](Formula &kept) { kept = std::move(formula); });
}

void MathFormulaRenderer::clearForTesting()
{
    m_formulas.clear();
    ++m_generation;
}

} // namespace nolk
