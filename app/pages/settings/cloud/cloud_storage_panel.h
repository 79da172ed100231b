/*
 * Holds the panel that ties the cloud storage providers to the widgets of the page. Provider
 * changes enter through sync() and syncFiles(); user choices and row actions enter through the
 * public methods, which reload the list, open a meeting or start a coroutine. m_shown marks the
 * view of the whole body and m_filesShown the view inside its files area, and the second is reset
 * when the body is replaced.
 */
#pragma once

#include "app/pages/settings/cloud/cloud_storage_views.h"
#include "app/services/cloud_storage/cloud_file_groups.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace nolk {

class ProviderContainer;
class ProviderSubscription;

// The Cloud storage entry: the quota card, the type filter and sort order,
// and the file groups with preview, download and delete. A group that stands
// for a meeting opens the meeting instead. Keyed "cloud-storage-panel".
class CloudStoragePanel final : public QWidget {
    Q_OBJECT
public:
    // The container is kept by reference and must outlive the panel. onOpenMeeting may be empty; a
    // meeting row then opens nothing.
    CloudStoragePanel(ProviderContainer &container, std::function<void(const QString &meetingId)> onOpenMeeting,
                      QWidget *parent = nullptr);
    ~CloudStoragePanel() override;

    CloudTypeFilter filter() const { return m_filter; }
    CloudFileSort sort() const { return m_sort; }
    // This pointer, the filter bar and the files area are null until an overview has loaded, and
    // again once a loading or error body replaces the data.
    CloudUsageCard *usageCard() const { return m_card; }
    CloudFilterBar *filterBar() const { return m_filterBar; }
    QWidget *filesArea() const { return m_files; }

    void chooseFilter(CloudTypeFilter filter);
    void chooseSort(CloudFileSort sort);
    // The row actions, as the row and its menu start them.
    void openOrPreviewItem(const CloudFileGroupItem &item);
    void downloadItem(const CloudFileGroupItem &item);
    void confirmDeleteItem(const CloudFileGroupItem &item);

private:
    enum class Shown { none, loading, error, data };
    enum class FilesShown { none, loading, error, empty, rows };

    void sync();
    void showBody(QWidget *body, Shown shown);
    void buildData();
    void syncOverview();
    void syncFiles();
    void showFiles(QWidget *view, FilesShown shown);
    void reloadFiles();

    // Static, so that the coroutines reach the panel through the QPointer alone and can tell when
    // it is gone.
    [[nodiscard]] static QCoro::Task<> previewItem(QPointer<CloudStoragePanel> self, CloudFileGroupItem item);
    [[nodiscard]] static QCoro::Task<> download(QPointer<CloudStoragePanel> self, CloudFileGroupItem item);
    [[nodiscard]] static QCoro::Task<> deleteAfterConfirm(QPointer<CloudStoragePanel> self, CloudFileGroupItem item);

    ProviderContainer &m_container;
    std::function<void(const QString &)> m_onOpenMeeting;
    CloudTypeFilter m_filter;
    CloudFileSort m_sort;
    QVBoxLayout *m_layout;
    Shown m_shown = Shown::none;
    FilesShown m_filesShown = FilesShown::none;
    // The body owns these widgets; the QPointers turn null when it is deleted.
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_strip;
    QPointer<CloudUsageCard> m_card;
    QPointer<QWidget> m_cardHolder;
    QPointer<CloudFilterBar> m_filterBar;
    QPointer<QWidget> m_files;
    QPointer<QWidget> m_filesView;
    // The page drawn as rows or as the empty text. An equal page is not drawn again.
    std::optional<CloudFileListPage> m_shownPage;
    // Declared last and so destroyed first, before the members that the listeners use.
    std::vector<ProviderSubscription> m_subscriptions;
};

} // namespace nolk
