/*
 * One widget stands for several settings pages: a field names the current subpage, and the fields
 * beside it hold the list, the opened memory, the export address and the flags of running
 * requests. Navigation sets those fields first and then rebuilds the body and syncs the header, so
 * the build methods take their input from the fields. Work that waits for the server or a dialog
 * runs in static coroutines, which must test their panel pointer again after a wait before they
 * touch a field.
 */
#pragma once

#include "app/pages/settings/panels/settings_panel_host.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace nolk {

class NolkButton;
class NolkIconButton;
class NolkPopover;
class NolkPopoverController;
class NolkTextField;
class ProviderSubscription;

// The memory entry of the settings: the switches of what is collected, the
// stored memories with their filter, detail, edit and delete, deleting them
// all and the export by e-mail. Keyed "user-memory-panel".
class UserMemoryPanel final : public QWidget {
    Q_OBJECT
public:
    enum class Subpage { home, manage, detail, exportForm, exportDone, importMemory };

    explicit UserMemoryPanel(SettingsPanelHost host, QWidget *parent = nullptr);
    // Defined out of line: destroying the vector of ProviderSubscription needs the complete type,
    // which is only declared forward here.
    ~UserMemoryPanel() override;

    Subpage subpage() const { return m_subpage; }
    // Empty until an answer is known, which is not the same as false.
    std::optional<bool> hasMemories() const { return m_hasMemories; }
    const QList<QJsonObject> &memories() const { return m_memories; }
    bool loadingList() const { return m_loadingList; }
    bool listFailed() const { return m_listFailed; }
    const QString &dimension() const { return m_dimension; }
    // Empty while the detail loads and also when the fetch gave nothing; loadingDetail() tells the
    // two apart.
    const std::optional<QJsonObject> &detail() const { return m_detail; }
    bool loadingDetail() const { return m_loadingDetail; }
    // Loading the list or a detail does not count, so reading does not hold up an export.
    bool busy() const { return m_exporting || m_deleting || m_savingEdit; }
    QWidget *body() const { return m_body; }

    void _goHome();
    void _openImport();
    void _openExport();
    void _chooseDimension(const QString &dimension);
    // Static with a QPointer by value: the coroutine frame keeps its own guarded copy, where a
    // member coroutine would keep a raw this that dangles if the panel dies during a wait.
    [[nodiscard]] static QCoro::Task<> _openManage(QPointer<UserMemoryPanel> self);
    [[nodiscard]] static QCoro::Task<> _reloadMemories(QPointer<UserMemoryPanel> self);
    [[nodiscard]] static QCoro::Task<> _openDetail(QPointer<UserMemoryPanel> self, QString id);
    [[nodiscard]] static QCoro::Task<> _refreshHasMemories(QPointer<UserMemoryPanel> self);
    [[nodiscard]] static QCoro::Task<> _showMemoryInfo(QPointer<UserMemoryPanel> self);
    [[nodiscard]] static QCoro::Task<> _openKnowYou(QPointer<UserMemoryPanel> self);
    [[nodiscard]] static QCoro::Task<> _showEditDialog(QPointer<UserMemoryPanel> self, QString heading,
                                                       QString content);
    [[nodiscard]] static QCoro::Task<> _confirmDeleteItem(QPointer<UserMemoryPanel> self);
    [[nodiscard]] static QCoro::Task<> _confirmDeleteAll(QPointer<UserMemoryPanel> self);
    [[nodiscard]] static QCoro::Task<> _submitExport(QPointer<UserMemoryPanel> self);

    // The label of a list filter value; the empty text is all.
    static QString dimensionLabel(const QWidget *context, const QString &dimension);
    static QString sceneLabel(const QWidget *context, const QString &key);
    static QString formatSource(const QWidget *context, const QString &source);

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void syncHeader();
    void setHeader(const QString &title, std::function<void()> back, std::function<QWidget *(QWidget *)> trailing = {});
    std::function<void()> backHome();
    std::function<void()> backToList();
    QWidget *buildHome();
    QWidget *buildManage();
    QWidget *buildDetail();
    QWidget *buildExport();
    QWidget *buildExportDone();
    QWidget *manageTrailing(QWidget *parent);
    void syncExportButton();
    void tip(const QString &text);
    [[nodiscard]] static QCoro::Task<bool> _update(QPointer<UserMemoryPanel> self, QString key, bool value);

    SettingsPanelHost m_host;
    Subpage m_subpage = Subpage::home;
    QList<QJsonObject> m_memories;
    bool m_loadingList = false;
    bool m_listFailed = false;
    QString m_dimension;
    std::optional<QJsonObject> m_detail;
    bool m_loadingDetail = false;
    // Set before the detail is fetched. Editing and deleting an item take their target from here
    // and give up when it is empty.
    QString m_selectedItemId;
    // Kept outside the text field, because a newly built form gets a new field and is filled from
    // this.
    QString m_exportEmail;
    bool m_exporting = false;
    bool m_deleting = false;
    bool m_savingEdit = false;
    std::optional<bool> m_hasMemories;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_body;
    // Owned by the form's widgets; turns null when they are destroyed, which syncExportButton()
    // relies on.
    QPointer<NolkButton> m_exportButton;
    std::vector<ProviderSubscription> m_subscriptions;
};

} // namespace nolk
