/*
 * Drives the cloud storage settings page from two providers: the overview state decides which body
 * is up, and the file list state fills one area inside the data body. Changes arrive in sync() and
 * syncFiles(), which check markers of what is on screen before they build a view. The filter and
 * sort are kept in the panel and handed to the files notifier, and the new list comes back through
 * the listener. Row actions run as spawned coroutines that hold the panel through a QPointer and
 * test it again after a wait, because the panel can be destroyed while a dialog or request is
 * pending.
 */
#include "app/pages/settings/cloud/cloud_storage_panel.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/settings/cloud/cloud_storage_views.h"
#include "app/providers/auth_state_provider.h"
#include "app/providers/settings/cloud_storage_state.h"
#include "app/services/cloud_storage/cloud_file_access.h"
#include "app/services/core/desktop_save_file_picker.h"
#include "app/services/core/desktop_views.h"
#include "app/services/media/file_preview_service.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/open_external_url.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "app/widgets/media/nolk_image_preview.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"
#include "runtime/state/provider_container.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kCloudStoragePanelTag = u"CloudStoragePanel";
// Used for the spinner and for the dialog's maximum width, so the loader's frame fits around the
// spinner.
constexpr qreal kCloudLoaderPx = 36;

// A modal spinner that outside clicks leave open; it closes its own route
// when the task ends, never whatever dialog is on top by then.
template<typename T>
QCoro::Task<T> withBlockingLoader(QPointer<CloudStoragePanel> self, QCoro::Task<T> task)
{
    // Lives in the coroutine frame, so the callback's reference to it holds across the wait below.
    // As a QPointer it turns null if the route is deleted before the task ends.
    QPointer<NolkDialogRoute> loader;
    // Without a panel there is nothing to present over, yet the task is still awaited and its
    // value returned.
    if (self) {
        NolkDialogRoute::Setup setup;
        setup.barrierDismissible = false;
        setup.frame = NolkDialogRoute::Frame::padded;
        setup.maxWidth = kCloudLoaderPx;
        // What present() returns is dropped: nothing here waits for the dialog to close, and the
        // loader is dismissed through the pointer the callback stores.
        static_cast<void>(NolkDialogRoute::present(
            self,
            [&loader](NolkDialogRoute &route) -> QWidget * {
                loader = &route;
                auto *spinner = new NolkSpinner;
                spinner->setObjectName(u"cloud-blocking-loader"_s);
                spinner->setSpinnerSize(kCloudLoaderPx);
                spinner->setFixedSize(nolkPx(kCloudLoaderPx), nolkPx(kCloudLoaderPx));
                return spinner;
            },
            setup));
    }
    // QCoro tasks start eagerly, so the work is already under way when it gets here and the loader
    // merely covers the wait. A task can't be copied, hence the move.
    T value = co_await std::move(task);
    // Either one may have been destroyed during the wait. The value is returned regardless, so
    // callers have to test their own pointer afterwards.
    if (self && loader)
        loader->dismiss();
    co_return value;
}

// The shown preview result's tip; none for success.
std::optional<QString> cloudPreviewFailureTip(const S &s, FilePreviewResult result)
{
    // shownInFolder is treated like success, and fileNotFound and openFailed share one text. With
    // no default in the switch, compilers that warn about unhandled enum values point here when a
    // result is added.
    switch (result) {
    case FilePreviewResult::success:
    case FilePreviewResult::shownInFolder: return std::nullopt;
    case FilePreviewResult::missingSource: return s.settingsCloudNoOpenUrl();
    case FilePreviewResult::downloadFailed: return s.settingsCloudDownloadFailed();
    case FilePreviewResult::fileNotFound:
    case FilePreviewResult::openFailed: return s.settingsCloudOpenFailed();
    }
    return std::nullopt;
}

// Turns a missing picker into a failure answer, so download() leaves through the same branch as
// for a dialog that gave no path.
QCoro::Task<DesktopSaveFileAnswer> pickCloudSavePath(QString dialogTitle, QString fileName)
{
    // The shared_ptr stays in the coroutine frame and keeps the picker alive until the dialog has
    // answered, even if the current views change meanwhile.
    const std::shared_ptr<DesktopSaveFilePicker> picker = DesktopViews::current().savePicker;
    if (!picker)
        co_return DesktopSaveFileAnswer::failure(u"no save panel"_s);
    QCoro::Task<DesktopSaveFileAnswer> picking = picker->saveFile(std::move(dialogTitle), std::move(fileName), {});
    co_return co_await std::move(picking);
}

} // namespace

CloudStoragePanel::CloudStoragePanel(ProviderContainer &container,
                                     std::function<void(const QString &meetingId)> onOpenMeeting, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_onOpenMeeting(std::move(onOpenMeeting))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(u"cloud-storage-panel"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    CloudStorageFilesNotifier *files = m_container.notifier(cloudStorageFilesProvider);
    // The choice starts from what the notifier holds rather than from fixed defaults, so the chips
    // agree with the list it provides.
    m_filter = files->filter();
    m_sort = files->sort();
    // The listeners ignore the values passed to them and read the provider again, so a
    // notification and a direct call of sync() or syncFiles() take the same path. They capture a
    // plain this, so the subscriptions belong to the panel.
    m_subscriptions.push_back(m_container.listen(
        cloudStorageOverviewProvider,
        [this](const AsyncValue<CloudStorageOverview> &, const AsyncValue<CloudStorageOverview> &) { sync(); }));
    m_subscriptions.push_back(m_container.listen(
        cloudStorageFilesProvider,
        [this](const AsyncValue<CloudFileListPage> &, const AsyncValue<CloudFileListPage> &) { syncFiles(); }));
    // The first body comes from this direct call. If the overview is already loaded, it builds the
    // data body and fills the files area as well.
    sync();
}

// Defined here because the header merely forward declares ProviderSubscription, and destroying the
// vector needs the complete type.
CloudStoragePanel::~CloudStoragePanel() = default;

// Replaces the whole body. Deleting the old one takes its child widgets along, so the QPointers
// into it turn null by themselves. The files markers are reset too, since the files view lived in
// that body; otherwise syncFiles() could take the old page for still shown and leave the new area
// empty.
void CloudStoragePanel::showBody(QWidget *body, Shown shown)
{
    delete m_body.data();
    m_body = body;
    m_shown = shown;
    m_filesShown = FilesShown::none;
    m_shownPage.reset();
    m_layout->addWidget(body);
    body->show();
}

// Picks the body from the overview state, and the order of the tests matters. Loading without a
// value shows the spinner, while loading with an earlier value falls through to the data branch,
// so a refresh keeps the page up. A finished error replaces the page even if an earlier value is
// still there.
void CloudStoragePanel::sync()
{
    const AsyncValue<CloudStorageOverview> state = m_container.read(cloudStorageOverviewProvider);
    if (state.isLoading() && !state.value()) {
        if (m_shown != Shown::loading)
            showBody(new SettingsPanelLoading, Shown::loading);
        return;
    }
    if (state.hasError() && !state.isLoading()) {
        if (m_shown != Shown::error) {
            // The retry captures the container alone, so it needs no live panel. It invalidates
            // both providers, so the file list is renewed together with the overview.
            ProviderContainer *container = &m_container;
            showBody(new SettingsPanelError(
                         [container] {
                             container->invalidate(cloudStorageOverviewProvider);
                             container->invalidate(cloudStorageFilesProvider);
                         },
                         S::of(this).settingsCloudLoadFailed()),
                     Shown::error);
        }
        return;
    }
    // Neither loading nor failed, but without a value: the body stays as it is.
    if (!state.value())
        return;
    // Noted before buildData() changes m_shown. A new body has an empty files area, which has to
    // be filled once here; after that the files listener keeps it current, and an overview change
    // leaves the rows alone.
    const bool built = m_shown != Shown::data;
    if (built)
        buildData();
    syncOverview();
    if (built)
        syncFiles();
}

// Builds the lasting frame of the page. The strip, the card holder and the files area start out
// empty and are filled by syncOverview() and syncFiles(). The filter bar gets m_filter and m_sort,
// so a body rebuilt after an error keeps the user's choice.
void CloudStoragePanel::buildData()
{
    const S s = S::of(this);
    auto *strip = new QWidget;
    strip->setLayout(new QVBoxLayout);
    strip->layout()->setContentsMargins(0, 0, 0, nolkPx(nolkSpace(this).stackRelated()));
    m_strip = strip;
    auto *card = new QWidget;
    card->setLayout(new QVBoxLayout);
    card->layout()->setContentsMargins(0, 0, 0, 0);
    m_cardHolder = card;
    auto *caption = new NolkText(s.settingsCloudFilesSection(), NolkTextVariant::label, NolkTextTone::secondary,
                                 NolkTextWeight::medium);
    caption->setObjectName(u"cloud-files-section"_s);
    caption->setHeading(true);
    auto *captionRow = new QWidget;
    auto *captionColumn = new QVBoxLayout(captionRow);
    captionColumn->setContentsMargins(0, nolkPx(nolkSpace(this).sectionDefault()), 0,
                                      nolkPx(nolkSpace(this).stackRelated()));
    captionColumn->addWidget(caption);
    const QPointer<CloudStoragePanel> self(this);
    // The bar reports a choice to the panel, which stores it and pushes it back through
    // setChoice().
    auto *filters = new CloudFilterBar(
        m_filter, m_sort,
        [self](CloudTypeFilter filter) {
            if (self)
                self->chooseFilter(filter);
        },
        [self](CloudFileSort sort) {
            if (self)
                self->chooseSort(sort);
        });
    m_filterBar = filters;
    auto *files = new QWidget;
    files->setObjectName(u"cloud-files"_s);
    auto *filesColumn = new QVBoxLayout(files);
    filesColumn->setContentsMargins(0, nolkPx(nolkSpace(this).stackRelated()), 0, 0);
    m_files = files;
    showBody(new SettingsPanelScrollView({strip, card, captionRow, filters, files}), Shown::data);
}

void CloudStoragePanel::syncOverview()
{
    const std::optional<CloudStorageOverview> overview = m_container.read(cloudStorageOverviewProvider).value();
    if (!overview || !m_cardHolder)
        return;
    // The strip and the card are rebuilt from each overview; they hold no input.
    delete m_card.data();
    m_card = new CloudUsageCard(*overview);
    m_cardHolder->layout()->addWidget(m_card);
    // Direct children suffice, because deleting a widget also deletes what is nested in it. A
    // recursive search would list nested widgets as well, and qDeleteAll would then free them
    // twice.
    const QList<QWidget *> strips = m_strip->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    qDeleteAll(strips);
    if (overview->isFull) {
        auto *strip = new NolkStatusStrip(S::of(this).settingsCloudFullTitle());
        strip->setObjectName(u"cloud-full-strip"_s);
        m_strip->layout()->addWidget(strip);
    }
    // The holder has a bottom margin of its own. Hiding it when the quota is not full removes that
    // gap above the card.
    m_strip->setVisible(overview->isFull);
}

// Swaps the view inside the files area. Loading and error forget m_shownPage, as no page is on
// screen then; for rows and the empty text syncFiles() has set it just before the call, so it must
// survive.
void CloudStoragePanel::showFiles(QWidget *view, FilesShown shown)
{
    if (shown != FilesShown::rows && shown != FilesShown::empty)
        m_shownPage.reset();
    delete m_filesView.data();
    m_filesView = view;
    m_filesShown = shown;
    m_files->layout()->addWidget(view);
    view->show();
}

void CloudStoragePanel::syncFiles()
{
    // The files listener can fire while the loading or error body is up and there is no area to
    // fill. Nothing is lost by leaving, because sync() calls this again once it has built the data
    // body.
    if (m_shown != Shown::data || !m_files)
        return;
    const AsyncValue<CloudFileListPage> state = m_container.read(cloudStorageFilesProvider);
    const S s = S::of(this);
    // A reload that still carries the previous page skips this spinner, so the old rows stay until
    // the new page arrives.
    if (state.isLoading() && !state.value()) {
        if (m_filesShown != FilesShown::loading) {
            auto *loading = new SettingsPanelLoading;
            loading->setObjectName(u"cloud-files-loading"_s);
            showFiles(loading, FilesShown::loading);
        }
        return;
    }
    // A finished error replaces the rows even when the state still holds an earlier page. Its
    // retry goes through reloadFiles() and so asks with the current filter and sort.
    if (state.hasError() && !state.isLoading()) {
        const QPointer<CloudStoragePanel> self(this);
        auto *error = new SettingsPanelError(
            [self] {
                if (self)
                    self->reloadFiles();
            },
            s.settingsCloudFilesLoadFailed());
        error->setObjectName(u"cloud-files-error"_s);
        showFiles(error, FilesShown::error);
        return;
    }
    if (!state.value())
        return;
    const CloudFileListPage &page = *state.value();
    // The rows stay while their page does, so the keyboard stays on its row.
    if (m_shownPage == page && (m_filesShown == FilesShown::rows || m_filesShown == FilesShown::empty))
        return;
    m_shownPage = page;
    if (page.items.isEmpty()) {
        auto *empty = new NolkText(s.settingsCloudEmptyFiles(), NolkTextVariant::body, NolkTextTone::secondary,
                                   NolkTextWeight::regular);
        empty->setObjectName(u"cloud-files-empty"_s);
        empty->setTextAlign(Qt::AlignCenter);
        empty->setContentsMargins(0, nolkPx(nolkSpace(this).sectionSpacious()), 0, 0);
        showFiles(empty, FilesShown::empty);
        return;
    }
    // The keyboard stays on the same place of the list when its rows change.
    int focusedRow = -1;
    // Has to run before showFiles(), which deletes the old rows and the focused widget with them.
    // focusWidget() may be null, for which isAncestorOf() returns false and focusedRow stays -1.
    if (m_filesView && m_filesView->isAncestorOf(QApplication::focusWidget())) {
        const QList<CloudFileRow *> shownRows = m_filesView->findChildren<CloudFileRow *>();
        for (qsizetype i = 0; i < shownRows.size(); ++i) {
            if (shownRows.at(i)->isAncestorOf(QApplication::focusWidget()))
                focusedRow = int(i);
        }
    }
    const QPointer<CloudStoragePanel> self(this);
    QList<QWidget *> rows;
    rows.reserve(page.items.size());
    for (const CloudFileGroupItem &item : page.items) {
        // Binds one panel method to one item. The result holds its own copy of the item, because
        // the row it came from can be deleted by a list change while the action is still waiting
        // on a dialog or request.
        const auto run = [self, item](void (CloudStoragePanel::*action)(const CloudFileGroupItem &)) {
            return [self, item, action] {
                if (self)
                    (self->*action)(item);
            };
        };
        // Open and preview share one method, which decides by item whether to go to a meeting or
        // to show the file.
        CloudFileRowActions actions {
            .onOpen = run(&CloudStoragePanel::openOrPreviewItem),
            .onPreview = run(&CloudStoragePanel::openOrPreviewItem),
            .onDownload = run(&CloudStoragePanel::downloadItem),
            .onDelete = run(&CloudStoragePanel::confirmDeleteItem),
        };
        rows.append(new CloudFileRow(item, std::move(actions)));
    }
    auto *section = new SettingsPanelSection(std::nullopt, rows);
    section->setObjectName(u"cloud-files-rows"_s);
    showFiles(section, FilesShown::rows);
    // The index is clamped to the last row: with focus on index 4 of five rows and three rows
    // left, min(4, 2) gives index 2. Focus goes to the row's body even if it was on the menu
    // button. The cast holds because the loop above put nothing but CloudFileRow objects into
    // rows.
    if (focusedRow >= 0)
        static_cast<CloudFileRow *>(rows.at(std::min(focusedRow, int(rows.size()) - 1)))
            ->body()
            ->setFocus(Qt::OtherFocusReason);
}

// Updates the bar before the reload, so the chip shows the choice while the list is still being
// fetched. Picking the current filter again reloads as well.
void CloudStoragePanel::chooseFilter(CloudTypeFilter filter)
{
    m_filter = filter;
    if (m_filterBar)
        m_filterBar->setChoice(m_filter, m_sort);
    reloadFiles();
}

void CloudStoragePanel::chooseSort(CloudFileSort sort)
{
    m_sort = sort;
    if (m_filterBar)
        m_filterBar->setChoice(m_filter, m_sort);
    reloadFiles();
}

// Filter and sort are sent together, so changing one keeps the other. The new list is not taken
// from this task; it arrives through the files provider's listener.
void CloudStoragePanel::reloadFiles()
{
    spawn(kCloudStoragePanelTag, u"cloud files reload"_s,
          m_container.notifier(cloudStorageFilesProvider)->reload(m_filter, m_sort));
}

void CloudStoragePanel::openOrPreviewItem(const CloudFileGroupItem &item)
{
    if (item.isMeetingNavigation()) {
        // An item without a resourceId reaches the callback as an empty string.
        const QString meetingId = item.resourceId.value_or(QString()).trimmed();
        Log::info(kCloudStoragePanelTag,
                  u"[cloud-storage] open meeting resourceId="_s + meetingId + u" groupId="_s + item.groupId
                      + u" name="_s + item.title);
        if (m_onOpenMeeting)
            m_onOpenMeeting(meetingId);
        return;
    }
    // The coroutine takes the panel as a QPointer and the item by value, so both sit in its own
    // frame. The reference passed to this method may be gone by the time the coroutine resumes.
    spawn(kCloudStoragePanelTag, u"cloud preview"_s, previewItem(this, item));
}

void CloudStoragePanel::downloadItem(const CloudFileGroupItem &item)
{
    spawn(kCloudStoragePanelTag, u"cloud download"_s, download(this, item));
}

void CloudStoragePanel::confirmDeleteItem(const CloudFileGroupItem &item)
{
    spawn(kCloudStoragePanelTag, u"cloud delete"_s, deleteAfterConfirm(this, item));
}

// Resolves the item to a target, then takes one of three routes: an external link is launched, an
// image opens in ImagePreview, and the rest goes to FilePreviewService.
QCoro::Task<> CloudStoragePanel::previewItem(QPointer<CloudStoragePanel> self, CloudFileGroupItem item)
{
    // Kept in the coroutine frame, so the repository outlives the task it starts.
    const CloudFileAccessRepository access;
    QCoro::Task<std::optional<CloudFileOpenTarget>> resolving
        = withBlockingLoader(self, access.resolvePreviewTarget(std::move(item)));
    const std::optional<CloudFileOpenTarget> target = co_await std::move(resolving);
    if (!self)
        co_return;
    const S s = S::of(self);
    if (!target) {
        showSettingsTip(self, s.settingsCloudNoOpenUrl());
        co_return;
    }
    // Tested before isImage(), so an external link to a picture is launched as a link. A link that
    // gives no usable URL and a launch that fails get different tips.
    if (target->isExternalLink) {
        const std::optional<QUrl> url = cloudExternalLinkUrl(*target);
        if (!url) {
            showSettingsTip(self, s.settingsCloudInvalidUrl());
            co_return;
        }
        if (!ExternalUrlLauncher::launch(*url))
            showSettingsTip(self, s.settingsCloudOpenFailed());
        co_return;
    }
    if (target->isImage()) {
        // Spawned rather than awaited, so this coroutine ends without waiting for the image
        // preview.
        spawn(kCloudStoragePanelTag, u"cloud image preview"_s,
              ImagePreview::show(self, target->url, target->fileName, std::nullopt, target->mimeType));
        co_return;
    }
    QCoro::Task<FilePreviewResult> previewing
        = FilePreviewService::instance().preview(self, cloudFilePreviewRequest(*target));
    const FilePreviewResult result = co_await std::move(previewing);
    if (!self)
        co_return;
    if (const std::optional<QString> tip = cloudPreviewFailureTip(S::of(self), result))
        showSettingsTip(self, *tip);
}

// Runs three waits in a row: resolve the target, ask for a path, write the file there. The
// blocking loader covers the first and the last, but not the save dialog, where the user has to
// act.
QCoro::Task<> CloudStoragePanel::download(QPointer<CloudStoragePanel> self, CloudFileGroupItem item)
{
    const CloudFileAccessRepository access;
    QCoro::Task<std::optional<CloudFileOpenTarget>> resolving
        = withBlockingLoader(self, access.resolveDownloadTarget(std::move(item)));
    const std::optional<CloudFileOpenTarget> target = co_await std::move(resolving);
    if (!self)
        co_return;
    // A blank URL counts as no target. Testing it here spares the user from choosing a path for a
    // file that can't be fetched.
    if (!target || target->url.trimmed().isEmpty()) {
        showSettingsTip(self, S::of(self).settingsCloudNoOpenUrl());
        co_return;
    }
    QCoro::Task<DesktopSaveFileAnswer> picking = pickCloudSavePath(S::of(self).commonDownloadLocal(), target->fileName);
    const DesktopSaveFileAnswer answer = co_await std::move(picking);
    // Without a path the download ends with no tip. That covers a failure answer, an answer
    // without a value and a blank path.
    if (!self || !answer.isSuccess() || !answer.value() || answer.value()->trimmed().isEmpty())
        co_return;
    QCoro::Task<bool> saving = withBlockingLoader(self, access.downloadToPath(*answer.value(), target->url));
    const bool saved = co_await std::move(saving);
    if (!self)
        co_return;
    const S s = S::of(self);
    showSettingsTip(self, saved ? s.settingsCloudDownloadSaved() : s.settingsCloudDownloadFailed());
}

QCoro::Task<> CloudStoragePanel::deleteAfterConfirm(QPointer<CloudStoragePanel> self, CloudFileGroupItem item)
{
    // S::of() and the dialog both need the panel, so it is tested before the first wait too.
    if (!self)
        co_return;
    const S s = S::of(self);
    NolkConfirmationDialogOptions options;
    options.title = s.settingsCloudDeleteTitle();
    options.message = s.settingsCloudDeleteDesc();
    options.closeLabel = s.settingsCloudDeleteClose();
    options.confirmLabel = s.commonDelete();
    options.cancelLabel = s.commonCancel();
    options.confirmVariant = NolkButtonVariant::danger;
    options.width = NolkDesktopDialogWidth::compact;
    QCoro::Task<std::optional<bool>> asking = showNolkConfirmationDialog(self, std::move(options));
    const std::optional<bool> answer = co_await std::move(asking);
    // An empty optional compares unequal to true, so a dialog closed without an answer stops here
    // just like a refusal. Nothing is deleted without an explicit yes.
    if (!self || answer != true)
        co_return;
    // Read after the confirmation, so the id is the one in force when the deletion starts, not
    // when the dialog opened. A missing or blank id is passed on as nullopt, never as an empty
    // string.
    const std::optional<QString> userId = self->m_container.read(authStateProvider).userId;
    const QString trimmedUser = userId.value_or(QString()).trimmed();
    const CloudFileGroupRepository groups;
    QCoro::Task<bool> deleting = withBlockingLoader(
        self, groups.deleteFileGroup(item.groupId, trimmedUser.isEmpty() ? std::nullopt : std::optional(trimmedUser)));
    const bool deleted = co_await std::move(deleting);
    if (!self)
        co_return;
    if (!deleted) {
        showSettingsTip(self, S::of(self).commonDeleteFailed());
        co_return;
    }
    showSettingsTip(self, S::of(self).commonDeleted());
    // Deleting changes the used space as well as the list, so both are refreshed, the list with
    // the filter and sort chosen by now. The panel isn't touched after the last wait, so no
    // further test follows it.
    self->m_container.invalidate(cloudStorageOverviewProvider);
    QCoro::Task<> reloading
        = self->m_container.notifier(cloudStorageFilesProvider)->reload(self->m_filter, self->m_sort);
    co_await std::move(reloading);
}

} // namespace nolk
