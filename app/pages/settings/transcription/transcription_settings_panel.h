/*
 * Declares a settings widget that holds its loaded data and status flags as members and switches
 * between a hub and a personal-terms view. Public calls cover navigation, dialogs and reloads,
 * while the slow work is declared as static coroutines that take the panel as a QPointer. Language
 * and terms carry loading and failed flags beside their data, whereas the hotword catalog has a
 * request counter instead.
 */
#pragma once

#include "app/pages/settings/panels/settings_panel_host.h"
#include "app/pages/settings/transcription/transcription_settings_dialogs.h"
#include "app/services/personal_terms/transcription_settings_models.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace nolk {

// A forward declaration is enough because shared_ptr fixes its deleter when the pointer is
// created, not where the member is declared.
class TranscriptionSettingsRepository;

// The transcription entry of the settings: the language, one industry and
// one function category of hotwords, and the user's personal terms as a
// sub-page. Choices show at once and return when the save fails; of the
// category requests only the newest applies. Keyed "transcription-settings-panel".
class TranscriptionSettingsPanel final : public QWidget {
    Q_OBJECT
public:
    enum class View { hub, personalTerms };

    explicit TranscriptionSettingsPanel(SettingsPanelHost host, QWidget *parent = nullptr);
    ~TranscriptionSettingsPanel() override;

    View view() const { return m_view; }
    // The optional is empty on a new panel, so test it before reading. The reference points into
    // the panel and must not outlive it.
    const std::optional<TranscribeLanguagePreference> &language() const { return m_language; }
    const std::optional<AsrHotwordCatalog> &hotwordCatalog() const { return m_hotwordCatalog; }
    const std::optional<PersonalTermsGrouped> &terms() const { return m_terms; }
    bool languageLoading() const { return m_languageLoading; }
    bool termsLoading() const { return m_termsLoading; }

    QString languageSummary() const;
    QString categorySummary(const QString &type) const;
    QString languageLabel(const QString &code) const;

    void openPersonalTerms();
    void goHub();
    void openLanguageDialog();
    void openCategoryDialog(const QString &type);
    void openAddTermsDialog();
    void openTermDetail(const PersonalTermItem &item);
    void loadLanguage();
    void loadTerms();
    // What the category dialog runs for a choice: the ids of the type become `ids`.
    [[nodiscard]] QCoro::Task<bool> applyCategorySelection(QString type, QList<qint64> ids);

protected:
    void changeEvent(QEvent *event) override;

private:
    QString userId() const;
    void rebuild();
    QWidget *buildHub();
    QWidget *buildPersonalTerms();
    void setTermsHeader();
    void afterFirstFrame();
    void focusRow(const QString &key);

    // Static with a QPointer because the panel can be destroyed while the coroutine is suspended;
    // self then reads as null, so test it after a co_await before touching members.
    [[nodiscard]] static QCoro::Task<> runLoadLanguage(QPointer<TranscriptionSettingsPanel> self);
    [[nodiscard]] static QCoro::Task<> runLoadCategories(QPointer<TranscriptionSettingsPanel> self);
    [[nodiscard]] static QCoro::Task<> runLoadTerms(QPointer<TranscriptionSettingsPanel> self);
    [[nodiscard]] static QCoro::Task<bool> selectLanguage(QPointer<TranscriptionSettingsPanel> self, QString code);
    [[nodiscard]] static QCoro::Task<> runLanguageDialog(QPointer<TranscriptionSettingsPanel> self, QString current,
                                                         std::function<QString(QString)> label,
                                                         TranscribeLanguageSelect select);
    [[nodiscard]] static QCoro::Task<> runCategoryDialog(QPointer<TranscriptionSettingsPanel> self, QString type);
    // The arguments are taken by value so that the coroutine frame owns them across suspensions,
    // even after the caller's lists are gone.
    [[nodiscard]] static QCoro::Task<bool> applyCategories(QPointer<TranscriptionSettingsPanel> self, QString type,
                                                           AsrHotwordCatalog opened, QList<qint64> sent,
                                                           QList<qint64> ids);
    [[nodiscard]] static QCoro::Task<> runAddTerms(QPointer<TranscriptionSettingsPanel> self);
    [[nodiscard]] static QCoro::Task<> runTermDetail(QPointer<TranscriptionSettingsPanel> self, PersonalTermItem item);

    SettingsPanelHost m_host;
    std::shared_ptr<TranscriptionSettingsRepository> m_repository;
    View m_view = View::hub;
    std::optional<TranscribeLanguagePreference> m_language;
    // Starts true, so languageLoading() reports loading on a new panel even before a request has
    // run.
    bool m_languageLoading = true;
    bool m_languageFailed = false;
    std::optional<PersonalTermsGrouped> m_terms;
    // Starts false, unlike the language flag: no terms with both flags false is the initial state,
    // distinct from loading and from failure.
    bool m_termsLoading = false;
    bool m_termsFailed = false;
    std::optional<AsrHotwordCatalog> m_hotwordCatalog;
    int m_categoryRequestSeq = 0;
    bool m_openAddTerms = false;
    // Has no default value, so the constructor must assign it before other code reads it.
    QVBoxLayout *m_layout;
    // Turns null by itself when the body widget is deleted, so a replaced body leaves no dangling
    // pointer.
    QPointer<QWidget> m_body;
};

} // namespace nolk
