#pragma once

#include "app/models/meeting/meeting_template_catalog.h"
#include "app/services/meeting/recordings/meeting_service.h"

#include <QtCore/QJsonValue>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QStackedLayout;
class QVBoxLayout;

namespace nolk {

class NolkDesktopWorkspaceDialogPanel;
class NolkDialogRoute;

// The template chooser: the sidebar of categories (the default template,
// the recommended ones, all, one per business type) beside the cards of
// the chosen category. A card asks for a note from its template, the
// default card for the general minutes; while either runs, or while the
// catalogue loads, a spinner covers the body and nothing reacts.
class MeetingTemplateChooserDialog final : public QWidget {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<MeetingTemplateCatalogResult>(QString meetingId)>;
    using DefaultAction = std::function<QCoro::Task<std::optional<QString>>()>;
    using TemplateAction = std::function<QCoro::Task<std::optional<QString>>(MeetingTemplateDefinition definition)>;
    static constexpr int kSidebarWidth = 236;

    struct Params {
        QString meetingId;
        // "default" for the general minutes, else a template id (text or number).
        QJsonValue currentSelectionId;
        Loader loadTemplates;
        TemplateAction onTemplateSelected;
        DefaultAction onDefaultSelected;
    };

    MeetingTemplateChooserDialog(NolkDialogRoute &route, Params params, QWidget *parent = nullptr);

    bool loading() const { return m_loading; }
    bool submitting() const { return m_submitting; }
    const std::optional<MeetingTemplateCatalog> &catalog() const { return m_catalog; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QList<MeetingTemplateCategory> sidebarCategories() const;
    // The picked category while it is listed, else the first listed.
    QString selectedCategoryId() const;
    NolkDesktopWorkspaceDialogPanel *panel() const { return m_panel; }
    QWidget *overlay() const { return m_overlay; }
    // A grid cell's height from the body text's size and line height.
    static qreal cardHeight(const QWidget *themeSource);

    [[nodiscard]] QCoro::Task<> _loadCatalog();
    [[nodiscard]] QCoro::Task<> _handleTemplateSelected(MeetingTemplateDefinition definition);
    [[nodiscard]] QCoro::Task<> _handleDefaultSelected();
    void selectCategory(const QString &id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    QWidget *buildBody();
    QWidget *buildSidebar(const QString &selected);
    QWidget *buildPane(const QString &selected);
    void closeWithoutResult();

    QPointer<NolkDialogRoute> m_route;
    Params m_params;
    NolkDesktopWorkspaceDialogPanel *m_panel = nullptr;
    QWidget *m_content = nullptr;
    QStackedLayout *m_stack = nullptr;
    QPointer<QWidget> m_body;
    QWidget *m_overlay = nullptr;
    QString m_categoryId = QStringLiteral("default");
    bool m_submitting = false;
    bool m_loading = true;
    std::optional<MeetingTemplateCatalog> m_catalog;
    std::optional<QString> m_errorMessage;
};

// Opens the chooser as a wide workspace dialog; a choice that answers none
// closes it, an error text is shown as a toast and leaves it open. Ends when
// the chooser has closed.
[[nodiscard]] QCoro::Task<> showMeetingTemplateChooserDialog(QWidget *context, QString currentSelectionId,
                                                             MeetingTemplateChooserDialog::Loader loadTemplates,
                                                             QString meetingId,
                                                             MeetingTemplateChooserDialog::DefaultAction onDefault,
                                                             MeetingTemplateChooserDialog::TemplateAction onTemplate);

} // namespace nolk
