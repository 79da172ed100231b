#pragma once

#include "app/services/personal_terms/personal_term_rules.h"
#include "app/services/personal_terms/personal_terms_repository.h"
#include "app/services/personal_terms/term_file_extraction_controller.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

enum class AddTermsTab { manual, file };

// What the close button does now.
enum class AddTermsClose {
    blocked, // a request runs
    confirmStopUpload, // the upload's stop confirmation; the dialog stays
    inBackground, // the extraction goes on at the server: toast, then close
    confirmDiscard, // results or input would be lost
    now,
};

// The add-terms dialog without its views: terms recognised in a typed text or
// extracted from a document (the file tab's controller), edited and pruned,
// then saved in one batch. Its answers are only applied while it lives.
class AddPersonalTermsController final : public QObject {
    Q_OBJECT
public:
    AddPersonalTermsController(QString userId, TermFileExtractionController::Hooks fileHooks,
                               QObject *parent = nullptr);

    TermFileExtractionController &file() { return *m_file; }
    AddTermsTab tab() const { return m_tab; }
    QString manualText() const { return m_manualText; }
    void setManualText(QString text);
    QStringList manualResults() const { return m_manualResults; }
    std::optional<QString> manualSummary() const { return m_manualSummary; }
    bool isAnalysing() const { return m_analysing; }
    bool isSaving() const { return m_saving; }

    QStringList currentResults() const;
    bool isBusy() const;
    bool isTabSwitchLocked() const;
    bool hasManualResults() const { return !m_manualResults.isEmpty(); }
    bool hasFileResults() const;
    bool showFinishAction() const;
    // The dialog's height for its results, from the theme's three spacings.
    static double dialogHeight(qsizetype resultCount, double pageGutter, double insetControl, double insetCard);

    void switchTab(AddTermsTab tab);
    [[nodiscard]] QCoro::Task<> analyzeManual();
    // After "Re-enter text" was confirmed.
    void clearManualDraft();
    // The edited text checked against the other rows.
    PersonalTermCheck checkEdit(qsizetype index, const QString &text) const;
    void replaceResult(qsizetype index, const QString &term);
    [[nodiscard]] QCoro::Task<> removeResult(qsizetype index);
    // The number of terms added; none when the save failed (the list stays).
    [[nodiscard]] QCoro::Task<std::optional<int>> finish();
    AddTermsClose closeAction() const;
    // After the discard was confirmed: true when the dialog may close.
    [[nodiscard]] QCoro::Task<bool> discardAndClose();

Q_SIGNALS:
    void changed();

private:
    void toast(TermExtractToast kind, const QString &text) const;

    QString m_userId;
    std::function<void(TermExtractToast, QString)> m_toast;
    TermFileExtractionController *m_file = nullptr;
    PersonalTermsRepository m_repository;
    AddTermsTab m_tab = AddTermsTab::manual;
    QString m_manualText;
    QStringList m_manualResults;
    std::optional<QString> m_manualSummary;
    bool m_analysing = false;
    bool m_saving = false;
};

} // namespace nolk
