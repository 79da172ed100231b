#pragma once

#include "app/services/personal_terms/term_file_extraction_controller.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

class AddPersonalTermsController;
class NolkButton;
class NolkDesktopDialogPanel;
class NolkDialogRoute;
class NolkText;
class NolkTextArea;

// The add-terms dialog over its controller: the manual and file tabs, the
// results with their edit and remove, Done, and the close rules. The panel is
// rebuilt when the dialog's structure changes; the typed text and the upload
// progress are updated in place, so the text area keeps the keyboard.
class AddPersonalTermsDialog final : public QWidget {
    Q_OBJECT
public:
    AddPersonalTermsDialog(NolkDialogRoute &route, QString userId, TermFileExtractionController::Hooks hooks,
                           QWidget *parent = nullptr);
    ~AddPersonalTermsDialog() override;

    AddPersonalTermsController *controller() const { return m_controller; }
    NolkDesktopDialogPanel *panel() const { return m_panel; }

    [[nodiscard]] QCoro::Task<> runRequestClose();
    [[nodiscard]] QCoro::Task<> runAnalyze();
    [[nodiscard]] QCoro::Task<> runResetManual();
    [[nodiscard]] QCoro::Task<> runEditResult(qsizetype index);
    [[nodiscard]] QCoro::Task<> runRemoveResult(qsizetype index);
    [[nodiscard]] QCoro::Task<> runFinish();
    // The file tab.
    [[nodiscard]] QCoro::Task<> runPickAndExtract();
    [[nodiscard]] QCoro::Task<> runConfirmStopUpload();
    [[nodiscard]] QCoro::Task<> runConfirmStopExtraction();
    [[nodiscard]] QCoro::Task<> runResetFile();

private:
    QString structureKey() const;
    void onControllerChanged();
    void rebuildPanel();
    void syncInPlace();
    void showToast(TermExtractToast kind, const QString &text);
    // A compact confirmation over the dialog; true only for its confirm button.
    [[nodiscard]] QCoro::Task<bool> confirm(QString title, QString body, QString confirmLabel, QString cancelLabel,
                                            bool danger);
    // "Start again?" for either tab; false while work runs.
    [[nodiscard]] QCoro::Task<bool> confirmRestart();
    QWidget *buildTabs();
    QWidget *buildManualBody();
    QWidget *buildResultsBody(bool fileTab);
    QWidget *buildFileBody();
    QWidget *buildUploading();
    QWidget *buildAnalyzing();
    QWidget *buildUploadArea();

    QPointer<NolkDialogRoute> m_route;
    AddPersonalTermsController *m_controller = nullptr;
    NolkDesktopDialogPanel *m_panel = nullptr;
    QString m_key;
    NolkTextArea *m_manualArea = nullptr;
    NolkButton *m_startButton = nullptr;
    NolkText *m_progressText = nullptr;
};

// Shows the dialog modally over the context's window (a click beside it does
// not close it). The number of terms added, or none when the user left.
[[nodiscard]] QCoro::Task<std::optional<int>> showAddPersonalTermsDialog(QWidget *context, QString userId,
                                                                         TermFileExtractionController::Hooks hooks);

} // namespace nolk
