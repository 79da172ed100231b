/*
 * Holds the state of the add-terms dialog and guards its transitions. Typed text goes through
 * analyzeManual into the manual results, a document through the file controller into its own;
 * editing, removing and finishing then work on the list of the current tab. The flags m_analysing
 * and m_saving keep requests from overlapping, and state changes are announced through the one
 * signal changed(). After an await, a Guard must confirm that the object still exists before a
 * member is touched.
 */
#include "app/services/personal_terms/add_personal_terms_controller.h"

#include "app/generated/l10n/l10n.h"
#include "runtime/async/guard.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {

AddPersonalTermsController::AddPersonalTermsController(QString userId, TermFileExtractionController::Hooks fileHooks,
                                                       QObject *parent)
    : QObject(parent)
    , m_userId(userId.trimmed())
    , m_toast(fileHooks.toast)
{
    // Moving the hooks empties them, so m_toast has to take its copy in the initialiser list
    // before this line.
    m_file = new TermFileExtractionController(m_userId, std::move(fileHooks), this);
    connect(m_file, &TermFileExtractionController::changed, this, &AddPersonalTermsController::changed);
    connect(m_file, &TermFileExtractionController::autoTabWanted, this, [this] {
        // Set directly, because switchTab refuses while the file controller works or has results.
        m_tab = AddTermsTab::file;
        Q_EMIT changed();
    });
}

void AddPersonalTermsController::toast(TermExtractToast kind, const QString &text) const
{
    if (m_toast)
        m_toast(kind, text);
}

void AddPersonalTermsController::setManualText(QString text)
{
    m_manualText = std::move(text);
    Q_EMIT changed();
}

QStringList AddPersonalTermsController::currentResults() const
{
    return m_tab == AddTermsTab::file ? m_file->results() : m_manualResults;
}

bool AddPersonalTermsController::isBusy() const
{
    // File work counts only while its tab is shown, whereas isTabSwitchLocked counts it on either
    // tab.
    return m_analysing || m_saving || (m_tab == AddTermsTab::file && m_file->isWorking());
}

bool AddPersonalTermsController::isTabSwitchLocked() const
{
    return m_analysing || m_saving || m_file->isWorking() || !m_manualResults.isEmpty() || !m_file->results().isEmpty();
}

bool AddPersonalTermsController::hasFileResults() const
{
    // Results alone are not enough: the finish action waits until the extraction is in its ready
    // phase.
    return !m_file->results().isEmpty() && m_file->phase() == TermExtractPhase::ready;
}

bool AddPersonalTermsController::showFinishAction() const
{
    return m_tab == AddTermsTab::manual ? hasManualResults() : hasFileResults();
}

double AddPersonalTermsController::dialogHeight(qsizetype resultCount, double pageGutter, double insetControl,
                                                double insetCard)
{
    if (resultCount <= 0)
        return 480;
    // The fixed parts add up to 248 and each row takes 49. With spacings of 24, 8 and 12 the base
    // is 336, so one row gives 385, four give 532, and five give 581, which is cut to 560.
    const double height
        = 2 * pageGutter + 2 * insetControl + 2 * insetCard + 48 + 44 + 56 + 28 + 72 + 49 * double(resultCount);
    return std::clamp(height, 320.0, 560.0);
}

void AddPersonalTermsController::switchTab(AddTermsTab tab)
{
    if (isTabSwitchLocked() || tab == m_tab)
        return;
    m_tab = tab;
    Q_EMIT changed();
}

QCoro::Task<> AddPersonalTermsController::analyzeManual()
{
    const QString text = m_manualText.trimmed();
    if (text.isEmpty() || m_analysing || m_saving)
        co_return;
    m_analysing = true;
    Q_EMIT changed();
    // Taken before the await, since the dialog may be destroyed while the request runs.
    const Guard guard(this);
    QCoro::Task<RecognizePersonalTermsResult> recognising = m_repository.recognizePersonalTerms(text, m_userId);
    const RecognizePersonalTermsResult result = co_await std::move(recognising);
    if (!guard)
        co_return;
    m_analysing = false;
    // Missing terms mean a failure, an empty list means that nothing was recognised. Both leave
    // the earlier results and the typed text as they were.
    if (!result.terms) {
        const QString message = result.failureMessage.value_or(QString()).trimmed();
        toast(TermExtractToast::danger,
              message.isEmpty() ? S::current().settingsTranscriptionRequestFailed() : message);
    } else if (result.terms->isEmpty()) {
        toast(TermExtractToast::neutral, S::current().settingsTranscriptionNothingNew());
    } else {
        static const QRegularExpression lineBreaks(u"[\\r\\n]+"_s);
        // Built from the text that was sent, not from m_manualText, which may have been edited
        // meanwhile. A run of line breaks becomes one space, so two lines with a blank one between
        // them read as one line.
        m_manualSummary = QString(text).replace(lineBreaks, u" "_s);
        m_manualResults = *result.terms;
    }
    Q_EMIT changed();
}

void AddPersonalTermsController::clearManualDraft()
{
    m_manualText.clear();
    m_manualResults.clear();
    m_manualSummary.reset();
    Q_EMIT changed();
}

PersonalTermCheck AddPersonalTermsController::checkEdit(qsizetype index, const QString &text) const
{
    const QStringList results = currentResults();
    QSet<QString> others;
    for (qsizetype i = 0; i < results.size(); ++i) {
        // The edited row must not count as its own duplicate. An index outside the list, such as
        // -1, leaves no row out, so the text is checked against all of them.
        if (i != index)
            others.insert(PersonalTermRules::normalize(results.at(i)));
    }
    return PersonalTermRules::check(text, others);
}

void AddPersonalTermsController::replaceResult(qsizetype index, const QString &term)
{
    // This is a copy, so the changed list has to be written back to the tab that owns it. The term
    // is stored as given; checkEdit is a separate call.
    QStringList results = currentResults();
    if (index < 0 || index >= results.size())
        return;
    results[index] = term;
    if (m_tab == AddTermsTab::file)
        m_file->setResults(results);
    else
        m_manualResults = results;
    Q_EMIT changed();
}

QCoro::Task<> AddPersonalTermsController::removeResult(qsizetype index)
{
    QStringList results = currentResults();
    if (m_saving || index < 0 || index >= results.size())
        co_return;
    const Guard guard(this);
    // Removing the last file row means discarding the whole extraction, which is done first so
    // that the row stays when the discard fails. m_saving holds off finishing, closing and other
    // removals meanwhile.
    if (m_tab == AddTermsTab::file && results.size() == 1) {
        m_saving = true;
        Q_EMIT changed();
        QCoro::Task<bool> discarding = m_file->discard();
        const bool discarded = co_await std::move(discarding);
        if (!guard)
            co_return;
        m_saving = false;
        if (!discarded) {
            Q_EMIT changed();
            co_return;
        }
    }
    // Read again, because the list may have changed during the await; the index is then checked
    // against the new size.
    results = currentResults();
    if (index >= results.size())
        co_return;
    results.removeAt(index);
    if (m_tab == AddTermsTab::manual) {
        m_manualResults = results;
        // The text area shows again with the text typed before.
        if (results.isEmpty())
            m_manualSummary.reset();
    } else if (results.isEmpty()) {
        m_file->clearDraft();
        toast(TermExtractToast::neutral, S::current().settingsTranscriptionFileEmpty());
    } else {
        m_file->setResults(results);
    }
    Q_EMIT changed();
}

// Gives nullopt without a toast when there is nothing to save, a save is running or the dialog was
// destroyed meanwhile; only a failed save shows one. The results are not cleared after a success.
QCoro::Task<std::optional<int>> AddPersonalTermsController::finish()
{
    const QStringList results = currentResults();
    if (m_saving || results.isEmpty())
        co_return std::nullopt;
    m_saving = true;
    Q_EMIT changed();
    const Guard guard(this);
    QCoro::Task<std::optional<QStringList>> saving = m_repository.batchAddPersonalTerms(results, m_userId);
    const std::optional<QStringList> added = co_await std::move(saving);
    if (!guard)
        co_return std::nullopt;
    m_saving = false;
    Q_EMIT changed();
    if (!added) {
        toast(TermExtractToast::danger, S::current().settingsTranscriptionSaveFailedRetained());
        co_return std::nullopt;
    }
    co_return int(added->isEmpty() ? results.size() : added->size());
}

AddTermsClose AddPersonalTermsController::closeAction() const
{
    // The order decides: running requests win over the file phases, and those over unsaved input.
    // Typed text without results asks for confirmation only while the manual tab is shown.
    if (m_saving || m_analysing)
        return AddTermsClose::blocked;
    if (m_file->phase() == TermExtractPhase::uploading)
        return AddTermsClose::confirmStopUpload;
    if (m_file->phase() == TermExtractPhase::analyzing)
        return AddTermsClose::inBackground;
    if (hasManualResults() || hasFileResults() || (m_tab == AddTermsTab::manual && !m_manualText.trimmed().isEmpty()))
        return AddTermsClose::confirmDiscard;
    return AddTermsClose::now;
}

QCoro::Task<bool> AddPersonalTermsController::discardAndClose()
{
    QCoro::Task<bool> discarding = m_file->discard();
    // No member is used after this await, so no Guard is needed.
    co_return co_await std::move(discarding);
}

} // namespace nolk
