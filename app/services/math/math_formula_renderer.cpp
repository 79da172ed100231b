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

void MathFormulaRenderer::touch(Entry &entry, const QString &tex)
{
    m_ages.erase(entry.age);
    m_ages.push_front(tex);
    entry.age = m_ages.begin();
}

MathFormulaRenderer::Formula MathFormulaRenderer::formula(const QString &tex, QObject *receiver,
                                                          std::function<void()> done)
{
    auto it = m_entries.find(tex);
    if (it != m_entries.end()) {
        touch(*it, tex);
        if (it->formula.status == Status::pending && done)
            it->waiters.push_back({receiver, std::move(done)});
        return it->formula;
    }
    // The least recently asked for go first; pending ones finish into nothing.
    while (m_entries.size() >= kCapacity && !m_ages.empty()) {
        m_entries.remove(m_ages.back());
        m_ages.pop_back();
    }
    m_ages.push_front(tex);
    Entry entry;
    entry.age = m_ages.begin();
    if (done)
        entry.waiters.push_back({receiver, std::move(done)});
    m_entries.insert(tex, std::move(entry));

    const AppKatexModule *katex = onDemandModule<AppKatexModule>();
    if (!katex) {
        Formula rejected {Status::rejected, nullptr, kAppKatexUnavailable.toString()};
        m_entries[tex].formula = rejected;
        m_entries[tex].waiters.clear();
        return rejected;
    }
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
            result.error = html.outcome == KatexHtml::Outcome::parseError && html.position >= 0
                ? html.error + u" (at "_s + QString::number(html.position) + u')'
                : html.error;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, tex, result = std::move(result), generation]() mutable {
                if (self)
                    self->finish(tex, std::move(result), generation);
            },
            Qt::QueuedConnection);
    });
    return m_entries[tex].formula;
}

void MathFormulaRenderer::finish(const QString &tex, Formula formula, quint64 generation)
{
    if (generation != m_generation)
        return;
    auto it = m_entries.find(tex);
    if (it == m_entries.end() || it->formula.status != Status::pending)
        return;
    if (formula.status == Status::rejected && !formula.unparsed)
        Log::info(kMathFormulaTag, u"a formula shows its source: "_s + formula.error);
    it->formula = std::move(formula);
    std::vector<Waiter> waiters = std::move(it->waiters);
    it->waiters.clear();
    for (Waiter &waiter : waiters) {
        if (waiter.receiver && waiter.done)
            waiter.done();
    }
}

void MathFormulaRenderer::clearForTesting()
{
    m_entries.clear();
    m_ages.clear();
    ++m_generation;
}

} // namespace nolk
