#pragma once

#include "app/services/math/katex_layout.h"
#include "app/utils/recent_async_cache.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace nolk {

// TeX formulas laid out by KaTeX off the UI thread and kept by source, so
// that a streamed reply lays each formula out once: the first formula opens
// libapp_katex.so and its engine, later ones cost 1-3 ms on its thread.
class MathFormulaRenderer final : public QObject {
    Q_OBJECT
public:
    enum class Status : quint8 { pending, ready, rejected };
    struct Formula {
        Status status = Status::pending;
        std::shared_ptr<const KatexFormulaLayout> layout; // when ready
        QString error; // when rejected: the parser's message, or why it could not be laid out
        bool unparsed = false; // rejected by KaTeX's parser
    };

    static MathFormulaRenderer &instance();

    // The formula's state; a formula not seen yet is started (pending). While
    // it is pending, done runs on the UI thread once it is ready or rejected,
    // if receiver still lives then.
    Formula formula(const QString &tex, QObject *receiver = nullptr, std::function<void()> done = {});

    // How long one formula may run in KaTeX before it is stopped and rejected.
    static constexpr int kTimeLimitMs = 4000;
    // Formulas kept, the least recently asked for going first (pending ones besides).
    static constexpr qsizetype kCapacity = 2000;

    void clearForTesting();

private:
    MathFormulaRenderer();
    void finish(const QString &tex, Formula formula, quint64 generation);

    RecentAsyncCache<Formula> m_formulas {kCapacity};
    quint64 m_generation = 0;
};

} // namespace nolk
