#pragma once

#include "app/services/personal_terms/transcription_settings_models.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class NolkDesktopDialogPanel;
class NolkDialogRoute;
class NolkTextField;
class TranscriptionSettingsRepository;

// The two types of the hotword categories.
inline const QString kTranscriptionIndustryType = QStringLiteral("industry");
inline const QString kTranscriptionFunctionType = QStringLiteral("function");

// The transcription languages the dialog offers, in its order.
QStringList transcriptionLanguageCodes();

// Answers whether the chosen language was saved.
using TranscribeLanguageSelect = std::function<QCoro::Task<bool>(QString code)>;
// Answers whether the ids to send (both types) were saved for the ids of the dialog's type.
using HotwordCategoryApply = std::function<QCoro::Task<bool>(QList<qint64> sent, QList<qint64> ids)>;

// The language choice: twelve check rows; a save in flight locks them, a
// failed one returns to the previous choice.
class TranscribeLanguageDialog final : public QWidget {
    Q_OBJECT
public:
    TranscribeLanguageDialog(NolkDialogRoute &route, QString current, std::function<QString(QString)> label,
                             TranscribeLanguageSelect select, QWidget *parent = nullptr);

    QString selection() const { return m_selection; }
    bool busy() const { return m_busy; }
    void choose(QString code);

private:
    void rebuild();
    [[nodiscard]] static QCoro::Task<> run(QPointer<TranscribeLanguageDialog> self, QString code, QString previous);

    QPointer<NolkDialogRoute> m_route;
    QString m_selection;
    std::function<QString(QString)> m_label;
    TranscribeLanguageSelect m_select;
    bool m_busy = false;
    NolkDesktopDialogPanel *m_panel = nullptr;
};

// One category per type: choosing one replaces the other, "None" clears it.
// The choice shows at once and returns to the last saved one on failure; the
// dialog stays open.
class HotwordCategoryDialog final : public QWidget {
    Q_OBJECT
public:
    HotwordCategoryDialog(NolkDialogRoute &route, QString type, AsrHotwordCatalog catalog, HotwordCategoryApply apply,
                          QWidget *parent = nullptr);

    const AsrHotwordCatalog &catalog() const { return m_catalog; }
    bool busy() const { return m_busy; }
    QList<qint64> selectedIds() const;
    // A category id, or none for the "None" row.
    void toggle(std::optional<qint64> id);

private:
    void rebuild();
    void apply(QList<qint64> ids);
    [[nodiscard]] static QCoro::Task<> run(QPointer<HotwordCategoryDialog> self, QList<qint64> sent, QList<qint64> ids,
                                           AsrHotwordCatalog next);

    QPointer<NolkDialogRoute> m_route;
    QString m_type;
    AsrHotwordCatalog m_catalog;
    AsrHotwordCatalog m_committed;
    HotwordCategoryApply m_apply;
    bool m_busy = false;
    NolkDesktopDialogPanel *m_panel = nullptr;
};

// One term: edit and save, or remove at once. The field shows what the term
// rules find; the server's refusal shows as a toast and keeps the text.
class PersonalTermDetailDialog final : public QWidget {
    Q_OBJECT
public:
    PersonalTermDetailDialog(NolkDialogRoute &route, QSet<QString> existingTerms,
                             std::shared_ptr<const TranscriptionSettingsRepository> repository, PersonalTermItem item,
                             QString userId, QWidget *parent = nullptr);

    NolkTextField *field() const { return m_field; }
    bool busy() const { return m_busy; }
    void save();
    void remove();

private:
    void rebuild();
    void setBusy(bool busy);
    [[nodiscard]] static QCoro::Task<> runSave(QPointer<PersonalTermDetailDialog> self, QString term);
    [[nodiscard]] static QCoro::Task<> runRemove(QPointer<PersonalTermDetailDialog> self);

    QPointer<NolkDialogRoute> m_route;
    QSet<QString> m_existing;
    std::shared_ptr<const TranscriptionSettingsRepository> m_repository;
    PersonalTermItem m_item;
    QString m_userId;
    QString m_text;
    std::optional<QString> m_error;
    bool m_busy = false;
    NolkDesktopDialogPanel *m_panel = nullptr;
    NolkTextField *m_field = nullptr;
};

[[nodiscard]] QCoro::Task<> showTranscribeLanguageDialog(QWidget *context, QString current,
                                                         std::function<QString(QString)> label,
                                                         TranscribeLanguageSelect select);
[[nodiscard]] QCoro::Task<> showHotwordCategoryDialog(QWidget *context, QString type, AsrHotwordCatalog catalog,
                                                      HotwordCategoryApply apply);
// Saved, removed, or none when closed.
[[nodiscard]] QCoro::Task<std::optional<PersonalTermDetailResult>>
showPersonalTermDetailDialog(QWidget *context, QSet<QString> existingTerms,
                             std::shared_ptr<const TranscriptionSettingsRepository> repository, PersonalTermItem item,
                             QString userId);

} // namespace nolk
