/*
 * Tests the account panel of the settings: its home rows, the gender, nickname and avatar dialogs,
 * the data export, the account deletion and signing out. A case puts data into the fake services,
 * calls open() to build the panel with callbacks that record what it reports, and then works it by
 * clicks and keys. It checks the request bodies at the gateway, the toasts, the open dialogs and
 * the panel's current view. The panel announces each change of view through a header, whose back
 * action the cases use to return. Loaded language and picker are process-wide, so the teardown
 * puts them back.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/settings/account/account_delete_dialogs.h"
#include "app/pages/settings/account/account_security_panel.h"
#include "app/providers/settings/profile_avatar_upload.h"
#include "app/providers/settings/settings_providers.h"
#include "app/providers/settings/user_profile_summary_provider.h"
#include "app/services/core/desktop_file_picker.h"
#include "app/services/media/desktop_camera_service.h"
#include "app/services/media/oss_multipart_upload.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/fake_gateway_object_store.h"
#include "tests/support/fake_gateway/settings/fake_gateway_settings.h"
#include "tests/support/fake_host_channel.h"
#include "tests/support/toast_texts.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"
#include "tests/views/settings/settings_view_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtGui/QAccessible>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The account panel of a signed-in user in a shown window, over the fake
// gateway's profile, account, deletion, export and object-store endpoints.
class AccountSecurityPanelTest : public AppStateHoldersTest {
protected:
    // The services share the base's gateway and app state, so a profile set on one is what the
    // panel reads through the other. Uploads are pointed at the fake object store's address before
    // a panel exists.
    void SetUp() override
    {
        AppStateHoldersTest::SetUp();
        settings = FakeSettingsService::install(gateway, fakeSettingsDemoData(), appState);
        store = FakeObjectStore::install(gateway);
        setOssObjectStoreOriginForTesting(store->origin());
        window = makeSettingsTestWindow(QSize(1000, 760));
    }
    // The picker is reset first because its lambda refers to the fixture. Dialogs close before the
    // panel that opened them is deleted, and the window follows.
    void TearDown() override
    {
        DesktopFilePicker::setDialogForTesting({});
        dismissAllNolkDialogs();
        dismissAllNolkToasts();
        // The pointer is null if a case already deleted its panel, and deleting null does nothing.
        delete panel.data();
        window.reset();
        settle();
        // The loaded language outlives a case. The delete phrase shows which one is active, and
        // Chinese is loaded again if a case left another.
        if (S::current().settingsSecurityDeletePhrase() != u"删除我的账户"_s)
            (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s}));
        AppStateHoldersTest::TearDown();
    }

    // Returns once the name row is visible. A case that opens a second panel deletes the first one
    // before, since find() searches the whole window and could meet the old rows.
    AccountSecurityPanel *open()
    {
        SettingsPanelHost host;
        host.container = container.get();
        host.authService = auth;
        // Receives a header for a subpage and an empty optional for the home view. The list keeps
        // them in order, so last() belongs to the current view.
        host.onHeaderChanged = [this](std::optional<SettingsSubpageHeader> header) { headers.append(header); };
        host.signOut = [this] { ++signOuts; };
        host.onAccountDeleted = [this] { ++accountDeletions; };
        // Adding the panel to the layout makes the window its owner; the member only watches it
        // and turns null when it is deleted.
        panel = new AccountSecurityPanel(std::move(host));
        window->layout()->addWidget(panel);
        waitUntil([&] { return find(u"account-name-row"_s) != nullptr; });
        settle();
        return panel;
    }
    // Returns the first visible widget with this name, or null. Hidden views of the panel are
    // passed over.
    template<typename T = QWidget>
    T *find(const QString &key) const
    {
        for (T *found : window->findChildren<T *>(key)) {
            if (found->isVisible())
                return found;
        }
        return nullptr;
    }
    // Null when the row is not visible; most callers use the result directly, so the home view
    // must be showing.
    SettingsValueTile *tile(const QString &key) const { return find<SettingsValueTile>(key); }
    // Routes are listed oldest first, so the last one is on top.
    NolkDialogRoute *topDialog() const
    {
        const QList<NolkDialogRoute *> routes = NolkDialogRoute::openRoutes();
        return routes.isEmpty() ? nullptr : routes.last();
    }
    // Searches the topmost dialog only, so a name in a dialog below it is not found. Unlike find()
    // it does not ask whether the widget is visible.
    template<typename T = QWidget>
    T *inDialog(const QString &key) const
    {
        NolkDialogRoute *route = topDialog();
        return route ? route->findChild<T *>(key) : nullptr;
    }
    // Does not wait for the widget to appear; callers do that first where a dialog takes time to
    // open. A null widget fails the case but ends only this helper.
    void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        settle();
    }
    static QStringList textsOf(const QWidget *widget)
    {
        QStringList texts;
        for (const NolkText *text : widget->findChildren<NolkText *>())
            texts.append(text->text());
        return texts;
    }
    // The bodies sent so far in order, including requests that the gateway refused.
    QList<QJsonObject> profileSaves() const { return postBodies(FakeSettingsService::kProfilePath); }
    QList<QJsonObject> deletions() const { return postBodies(FakeSettingsService::kAccountDeletePath); }
    // The delete button has an action (is not blocked).
    bool deleteArmed() const { return panel->deleteButton() && !panel->deleteButton()->isBlocked(); }
    void typePhrase(const QString &text)
    {
        QLineEdit *edit = panel->deletePhraseField()->lineEdit();
        // Emptied first, so a second call replaces the phrase instead of adding to it.
        edit->clear();
        // Typed key by key, also where the keys are no ASCII.
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        settle();
    }
    // Writes to one fixed path, so a later call overwrites the earlier picture.
    QString writePng(QSize size)
    {
        QImage image(size, QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so it is filled before it is saved.
        image.fill(QColor(200, 40, 90));
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/avatar-pick"_s;
        // Saving does not create missing folders.
        QDir().mkpath(folder);
        const QString path = folder + u"/face.png"_s;
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    void pickFile(const QString &path)
    {
        // Answers with the given path and keeps the request, so a case can check which file types
        // were asked for. The reported name is face.png whatever the path is.
        DesktopFilePicker::setDialogForTesting(
            [this, path](DesktopPickFilesRequest request) -> QCoro::Task<std::optional<DesktopFilePickerResult>> {
                pickRequests.append(request);
                co_return DesktopFilePickerResult {{DesktopPickedFile {u"face.png"_s, path}}};
            });
    }
    // Opens the avatar dialog and picks the source's row.
    void changeAvatarFrom(const QString &rowKey)
    {
        click(tile(u"account-avatar-row"_s));
        ASSERT_TRUE(waitUntil([&] { return inDialog(rowKey) != nullptr; }));
        click(inDialog(rowKey));
    }

    std::shared_ptr<FakeSettingsService> settings;
    std::shared_ptr<FakeObjectStore> store;
    std::unique_ptr<QWidget> window;
    // Watches without owning, so deleting the panel in the middle of a case leaves no dangling
    // pointer.
    QPointer<AccountSecurityPanel> panel;
    QList<std::optional<SettingsSubpageHeader>> headers;
    QList<DesktopPickFilesRequest> pickRequests;
    // Signing out and losing the account arrive through separate callbacks, and the two counts
    // show which one was used.
    int signOuts = 0;
    int accountDeletions = 0;
};

TEST_F(AccountSecurityPanelTest, TheHomeShowsTheDisplayNameTheGenderAndTheAccount)
{
    struct Row {
        const char *name;
        QJsonObject profile;
        QJsonObject account;
        QString nickname;
        QString gender;
        std::optional<QString> subtitle;
    };
    const S s = S::current();
    // Each row holds the stored data and then the texts expected for it. Here a nickname of blanks
    // falls back to "Nolk_User", and the e-mail is trimmed and preferred to the mobile number.
    const QList<Row> rows {
        {"empty nickname, no gender, e-mail wins",
         {{u"nickname"_s, u"  "_s}},
         {{u"email"_s, u" me@nolk.test "_s}, {u"userMobile"_s, u"+86 1"_s}},
         u"Nolk_User"_s,
         s.settingsGenderUnset(),
         s.settingsSecurityCurrentAccount(u"me@nolk.test"_s)},
        {"a known gender, the mobile number",
         {{u"nickname"_s, u"Lin"_s}, {u"gender"_s, u"2"_s}},
         {{u"email"_s, u""_s}, {u"userMobile"_s, u"+86 138"_s}},
         u"Lin"_s,
         s.settingsGenderFemale(),
         s.settingsSecurityCurrentAccount(u"+86 138"_s)},
        {"an unknown gender as it is, no account",
         {{u"nickname"_s, u"Lin"_s}, {u"gender"_s, u"female"_s}},
         {},
         u"Lin"_s,
         u"female"_s,
         std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        appState->data().profile = row.profile;
        settings->data().accountSubscription = row.account;
        // The providers keep what they loaded for the previous row; without invalidating them the
        // new data would not be read.
        container->invalidate(profileSettingsProvider);
        container->invalidate(accountSettingsProvider);
        static_cast<void>(loaded(accountSettingsProvider));
        open();
        ASSERT_TRUE(waitUntil([&] { return tile(u"account-name-row"_s)->valueText()->text() == row.nickname; }));
        EXPECT_EQ(tile(u"account-gender-row"_s)->valueText()->text(), row.gender);
        SettingsValueTile *signOut = tile(u"settings-sign-out"_s);
        // Without an account there must be no subtitle at all, not an empty one.
        EXPECT_EQ(signOut->hasSubtitle(), row.subtitle.has_value());
        if (row.subtitle) {
            EXPECT_TRUE(textsOf(signOut).contains(*row.subtitle)) << textsOf(signOut).join(u',').toStdString();
        }
        // The next round opens a fresh panel, and old rows with the same names must be gone by
        // then.
        delete panel.data();
    }
}

TEST_F(AccountSecurityPanelTest, TheGenderDialogMarksTheCurrentRowAndSavesOnlyAChange)
{
    // No gender is stored, so the row for "0" must be the marked one.
    appState->data().profile = {{u"nickname"_s, u"Lin"_s}};
    open();
    click(tile(u"account-gender-row"_s));
    ASSERT_TRUE(waitUntil([&] { return inDialog(u"account-gender-0"_s) != nullptr; }));
    EXPECT_EQ(window->focusWidget(), inDialog(u"account-gender-0"_s)) << "the keyboard starts on the marked row";
    for (const QString &value : {u"1"_s, u"2"_s, u"0"_s, u"3"_s}) {
        SettingsCheckableRow *row = inDialog<SettingsCheckableRow>(u"account-gender-"_s + value);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(row)->state().selected, value == u"0"_s) << value.toStdString();
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name).isEmpty());
    }
    click(inDialog(u"account-gender-2"_s));
    // Waits for both the request and the end of saving, because the request is recorded before its
    // answer has been handled.
    ASSERT_TRUE(waitUntil([&] { return !profileSaves().isEmpty() && !panel->saving(); }));
    // The body carries the changed field alone, so the nickname is not sent along.
    EXPECT_EQ(profileSaves(), (QList<QJsonObject> {{{u"gender"_s, u"2"_s}}}));
    EXPECT_EQ(toastTextsOnScreen(), (QStringList {S::current().commonUpdateSuccess()}));
    ASSERT_TRUE(waitUntil(
        [&] { return tile(u"account-gender-row"_s)->valueText()->text() == S::current().settingsGenderFemale(); }));

    // The gender already set: the dialog closes without a request.
    click(tile(u"account-gender-row"_s));
    ASSERT_TRUE(waitUntil([&] { return inDialog(u"account-gender-2"_s) != nullptr; }));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(inDialog(u"account-gender-2"_s))->state().selected);
    click(inDialog(u"account-gender-2"_s));
    // Checked without waiting: picking the marked row has nothing to save, so the dialog is gone
    // once the click has been handled.
    EXPECT_EQ(topDialog(), nullptr);
    EXPECT_EQ(profileSaves().size(), 1);
}

TEST_F(AccountSecurityPanelTest, TheNicknameIsSavedOnlyWhenItChangesAndARefusalKeepsTheOldOne)
{
    appState->data().profile = {{u"nickname"_s, u""_s}};
    open();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Expects the shown name still to be "Nolk_User", so it can be used until a new name has been
    // saved; the successful edit therefore comes last.
    const auto edit = [&](const QString &text) {
        click(tile(u"account-name-row"_s));
        ASSERT_TRUE(waitUntil([&] { return inDialog<NolkTextField>(u"account-nickname-field"_s) != nullptr; }));
        auto *field = inDialog<NolkTextField>(u"account-nickname-field"_s);
        EXPECT_EQ(field->text(), u"Nolk_User"_s) << "prefilled with the shown name";
        EXPECT_EQ(window->focusWidget(), field->lineEdit()) << "the keyboard starts in the field";
        field->lineEdit()->selectAll();
        QTest::keyClicks(field->lineEdit(), text);
        click(inDialog(u"account-nickname-save"_s));
        settle();
    };
    // The user has no stored nickname and sees the fallback name. Saving it untouched must not
    // turn the fallback into a real nickname.
    edit(u"Nolk_User"_s);
    edit(u""_s);
    ASSERT_EQ(topDialog(), nullptr);
    EXPECT_TRUE(profileSaves().isEmpty()) << "the shown name unchanged, or an empty field, sends nothing";

    // Applies to the next save only; the edit after it gets the normal answer.
    settings->queueRefusal("POST", FakeSettingsService::kProfilePath.toString());
    edit(u"Ming"_s);
    ASSERT_TRUE(waitUntil([&] { return profileSaves().size() == 1 && !panel->saving(); }));
    EXPECT_EQ(toastTextsOnScreen(), (QStringList {S::current().commonUpdateFailed()}));
    // The row shows what is stored, not what was typed, so a refusal leaves it as it was.
    EXPECT_EQ(tile(u"account-name-row"_s)->valueText()->text(), u"Nolk_User"_s);

    dismissAllNolkToasts();
    // The blanks are trimmed before sending: "  Ming " arrives as "Ming".
    edit(u"  Ming "_s);
    ASSERT_TRUE(waitUntil([&] { return tile(u"account-name-row"_s)->valueText()->text() == u"Ming"_s; }));
    // The refused attempt is in the list too, so the last entry is the one to check.
    EXPECT_EQ(profileSaves().last(), (QJsonObject {{u"nickname"_s, u"Ming"_s}}));
}

TEST_F(AccountSecurityPanelTest, APngFromDiskBecomesTheAvatarAsAJpegAndReachesTheAccountMenu)
{
    appState->data().profile = {{u"nickname"_s, u"Lin"_s}};
    // Loaded before the change, so the check at the end shows that an already loaded summary takes
    // over the new picture.
    static_cast<void>(loaded(userProfileSummaryProvider));
    open();
    pickFile(writePng(QSize(900, 900)));
    changeAvatarFrom(u"account-avatar-pick-file"_s);
    // The longer limit leaves room for encoding the picture and uploading it.
    ASSERT_TRUE(waitUntil([&] { return !profileSaves().isEmpty() && !panel->saving(); }, 30s));

    ASSERT_EQ(pickRequests.size(), 1);
    EXPECT_EQ(pickRequests.first().type, DesktopFileType::custom);
    EXPECT_TRUE(pickRequests.first().allowedExtensions.value_or(QStringList()).contains(u"png"_s));
    QStringList keys;
    // Looks at the stored bytes as well as the declared type, since a PNG labelled as JPEG would
    // pass on the type alone.
    for (auto it = store->objectContentTypes().cbegin(); it != store->objectContentTypes().cend(); ++it) {
        keys.append(it.key());
        EXPECT_EQ(it.value(), u"image/jpeg"_s);
        EXPECT_TRUE(ProfileAvatarUpload::isJpeg(store->object(it.key()).value_or(QByteArray())));
    }
    // Exactly one object: neither the original PNG nor a second attempt may be stored.
    ASSERT_EQ(keys.size(), 1);
    EXPECT_TRUE(keys.first().startsWith(u"pellax/tevrim/avatar/"_s)) << keys.first().toStdString();
    // section(u'/', -1) is the part after the last slash, which is the file name.
    EXPECT_TRUE(keys.first().section(u'/', -1).contains(u"avatar_"_s));
    EXPECT_TRUE(keys.first().endsWith(u".jpg"_s));

    const QString saved = profileSaves().first().value(u"avatar"_s).toString();
    EXPECT_TRUE(saved.startsWith(u"https://"_s)) << saved.toStdString();
    // Only the address of the picture is saved; other profile fields stay out of the request.
    EXPECT_EQ(profileSaves().first().keys(), (QStringList {u"avatar"_s}));
    EXPECT_EQ(container->read(userProfileSummaryProvider).value()->avatarUrl, saved) << "the sidebar's picture";
    EXPECT_EQ(container->read(profileSettingsProvider).value()->avatarUrl, saved);
    EXPECT_EQ(toastTextsOnScreen(), (QStringList {S::current().commonUpdateSuccess()}));
}

TEST_F(AccountSecurityPanelTest, AFailedUploadOrSaveKeepsTheOldAvatar)
{
    appState->data().profile
        = {{u"nickname"_s, u"Lin"_s}, {u"avatar"_s, u"https://cdn.nolk.test/pellax/avatar/old.jpg"_s}};
    open();
    pickFile(writePng(QSize(64, 64)));
    // Makes the request for an upload address fail, so the flow stops before the profile is saved.
    gateway.route("POST", u"/pellax-management/api/v0/sts/presigned-access-url"_s,
                  FakeResponse::envelope(QJsonValue::Null, u"500"_s, u"not signed"_s));
    changeAvatarFrom(u"account-avatar-pick-file"_s);
    ASSERT_TRUE(waitUntil([&] { return !toastTextsOnScreen().isEmpty(); }, 30s));
    EXPECT_EQ(toastTextsOnScreen(), (QStringList {S::current().settingsProfileAvatarUploadFailed()}));
    EXPECT_FALSE(panel->saving());
    EXPECT_TRUE(profileSaves().isEmpty());

    // A file that is no picture: the error's text.
    dismissAllNolkToasts();
    // The folder already exists because writePng() created it above.
    const QString notAPicture
        = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/avatar-pick/x.png"_s;
    QFile file(notAPicture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    // The name ends in .png but the bytes are no picture. The different toast shows that it failed
    // at reading the image, before the signing request that is still set to fail.
    pickFile(notAPicture);
    changeAvatarFrom(u"account-avatar-pick-file"_s);
    ASSERT_TRUE(waitUntil([&] { return !toastTextsOnScreen().isEmpty(); }, 30s));
    EXPECT_EQ(toastTextsOnScreen(), (QStringList {S::current().commonOperationFailed(S::current().imageLoadFailed())}));
    EXPECT_FALSE(panel->saving());
    EXPECT_EQ(container->read(profileSettingsProvider).value()->avatarUrl,
              u"https://cdn.nolk.test/pellax/avatar/old.jpg"_s);
}

TEST_F(AccountSecurityPanelTest, ACameraThatIsAbsentBusyOrRefusedSaysWhy)
{
    open();
    const S s = S::current();
    // No host channel at all: the camera counts as not connected.
    changeAvatarFrom(u"account-avatar-use-camera"_s);
    ASSERT_TRUE(waitUntil([&] { return !toastTextsOnScreen().isEmpty(); }));
    EXPECT_EQ(toastTextsOnScreen(), (QStringList {s.cameraConnectRequired()}));

    // The channels' lambdas refer to `capture` and `permission`. Both are declared before the
    // channel that uses them, so they outlive it, and changing them changes the next answer.
    MethodResult capture = MethodResult::error(u"CAMERA_IN_USE"_s, s.cameraInUse());
    FakeHostChannel camera(DesktopCameraService::kChannelName.toString(), [&capture](const MethodCall &call) {
        // The camera reports itself as available, so the outcome depends on the capture call,
        // which gets whatever `capture` holds.
        return call.method == u"isAvailable"_s ? MethodResult::success(true) : capture;
    });
    QString permission = u"denied"_s;
    FakeHostChannel permissions(kDesktopPermissionsChannel.toString(),
                                [&permission](const MethodCall &) { return MethodResult::success(permission); });
    struct Row {
        MethodResult answer;
        QString toast;
    };
    // The toast follows from the error code: the message "gone" of the second row is not shown.
    const QList<Row> rows {
        {MethodResult::error(u"CAMERA_IN_USE"_s, s.cameraInUse()), s.cameraInUse()},
        {MethodResult::error(u"CAMERA_UNAVAILABLE"_s, u"gone"_s), s.cameraConnectRequired()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.toast.toStdString());
        dismissAllNolkToasts();
        capture = row.answer;
        changeAvatarFrom(u"account-avatar-use-camera"_s);
        ASSERT_TRUE(waitUntil([&] { return !toastTextsOnScreen().isEmpty(); }));
        EXPECT_EQ(toastTextsOnScreen(), (QStringList {row.toast}));
    }

    // Refused for good: the permission dialog, which leads to the system settings.
    dismissAllNolkToasts();
    // This code leads to a dialog instead of a toast, so the wait is for a route.
    capture = MethodResult::error(u"CAMERA_PERMISSION_DENIED"_s, u"no"_s);
    changeAvatarFrom(u"account-avatar-use-camera"_s);
    ASSERT_TRUE(waitUntil([&] { return topDialog() != nullptr; }));
    const QList<NolkText *> texts = topDialog()->findChildren<NolkText *>();
    const bool explains = std::any_of(texts.begin(), texts.end(), [&](NolkText *text) {
        return text->text() == s.cameraPermissionBody(s.cameraPurposeAvatar());
    });
    EXPECT_TRUE(explains);
    dismissAllNolkDialogs();
    settle();
    EXPECT_TRUE(toastTextsOnScreen().isEmpty());
    // None of the refusals may have uploaded a picture or touched the profile.
    EXPECT_EQ(store->singlePutCount(), 0);
    EXPECT_TRUE(profileSaves().isEmpty());
}

TEST_F(AccountSecurityPanelTest, TheExportChecksTheAddressSendsItTrimmedAndKeepsItAcrossViews)
{
    open();
    panel->_goDeleteAccount();
    settle();
    // Typed only so that the end of the case can show that the phrase does not survive leaving the
    // view.
    typePhrase(panel->deletePhrase());
    click(find(u"account-export-link"_s));
    ASSERT_EQ(panel->view(), AccountSecurityPanel::View::exportData);
    ASSERT_TRUE(headers.last());
    EXPECT_EQ(headers.last()->title, S::current().settingsSecurityExportData());
    // Used while this export view is open; after leaving and coming back, the case asks the panel
    // for the field again.
    NolkTextField *field = panel->exportEmailField();
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(field->lineEdit())->text(QAccessible::Name).isEmpty());
    const auto submit = [&](const QString &text) {
        // Old toasts are cleared first, so the toasts found afterwards belong to this attempt.
        dismissAllNolkToasts();
        field->lineEdit()->clear();
        QTest::keyClicks(field->lineEdit(), text);
        click(panel->exportButton());
        settle();
    };
    // Blanks alone count as an empty address.
    submit(u"   "_s);
    EXPECT_EQ(toastTextsOnScreen(), (QStringList {S::current().settingsSecurityEmailRequired()}));
    // "me@nolk" has no dot after the at sign and is reported as invalid, not as missing.
    submit(u"me@nolk"_s);
    EXPECT_EQ(toastTextsOnScreen(), (QStringList {S::current().settingsSecurityEmailInvalid()}));
    EXPECT_TRUE(postBodies(FakeSettingsService::kExportDataPath).isEmpty());

    // Refuses one request; the later attempt with the same address goes through.
    settings->queueRefusal("POST", FakeSettingsService::kExportDataPath.toString());
    submit(u" me@nolk.test "_s);
    ASSERT_TRUE(waitUntil([&] { return !panel->exporting() && !toastTextsOnScreen().isEmpty(); }));
    EXPECT_EQ(toastTextsOnScreen(), (QStringList {S::current().settingsSecurityExportRequestFailed()}));
    // The field keeps the blanks the user typed; trimming concerns just the request.
    EXPECT_EQ(field->text(), u" me@nolk.test "_s) << "the form keeps its text";

    // Back to the deletion view and here again: the address is still there.
    headers.last()->onBack();
    settle();
    ASSERT_EQ(panel->view(), AccountSecurityPanel::View::deleteAccount);
    click(find(u"account-export-link"_s));
    ASSERT_EQ(panel->exportEmailField()->text(), u" me@nolk.test "_s);
    click(panel->exportButton());
    ASSERT_TRUE(waitUntil([&] { return panel->view() == AccountSecurityPanel::View::exportDone; }));
    EXPECT_EQ(postBodies(FakeSettingsService::kExportDataPath).last(), (QJsonObject {{u"email"_s, u"me@nolk.test"_s}}));
    // Counted before going back. The deletion view was entered before, so a fixed number would be
    // harder to keep right than one more than now.
    const int checks = requestsTo(FakeSettingsService::kAccountDeleteCheckPath);
    click(find(u"account-back-to-delete"_s));
    EXPECT_EQ(panel->view(), AccountSecurityPanel::View::deleteAccount);
    EXPECT_TRUE(panel->deletePhraseField()->text().isEmpty()) << "the phrase is typed anew";
    EXPECT_FALSE(deleteArmed());
    ASSERT_TRUE(waitUntil([&] { return requestsTo(FakeSettingsService::kAccountDeleteCheckPath) == checks + 1; }))
        << "the check runs again on entry";
}

TEST_F(AccountSecurityPanelTest, TheExportFormTakesTheKeyboardAndADoneExportLandsOnItsButton)
{
    // The settings page's way out stands in the window too, as "Back to app" does.
    auto *backToApp = new NolkButton(u"Back to app"_s);
    backToApp->setFocusPolicy(Qt::StrongFocus);
    window->layout()->addWidget(backToApp);
    open();
    panel->_goDeleteAccount();
    settle();
    NolkTextLink *link = find<NolkTextLink>(u"account-export-link"_s);
    ASSERT_TRUE(link);
    link->setFocus(Qt::TabFocusReason);
    // The link is used by keyboard, as the case is about where focus goes for someone without a
    // mouse.
    QTest::keyClick(link, Qt::Key_Return);
    settle();
    ASSERT_EQ(panel->view(), AccountSecurityPanel::View::exportData);
    EXPECT_EQ(window->focusWidget(), panel->exportEmailField()->lineEdit()) << "the address field takes typing";

    // Types into whatever has focus instead of the field itself, so the export succeeds only if
    // focus really moved there.
    QTest::keyClicks(window->focusWidget(), u"me@nolk.test"_s);
    panel->exportButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(panel->exportButton(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return panel->view() == AccountSecurityPanel::View::exportDone; }));
    settle();
    // The form with the focused button has given way to the final view, whose own button must now
    // have the focus.
    EXPECT_EQ(window->focusWidget(), find<QWidget>(u"account-back-to-delete"_s));
    EXPECT_NE(window->focusWidget(), backToApp);
}

TEST_F(AccountSecurityPanelTest, TheDeleteButtonActsOnlyOnTheLocalesPhrase)
{
    for (const UiLocale &locale :
         {UiLocale {u"en"_s, std::nullopt, u"US"_s}, UiLocale {u"zh"_s, std::nullopt, u"CN"_s}}) {
        SCOPED_TRACE(locale.languageCode.toStdString());
        // Loaded before the panel is built, so its texts and the phrase come from this language.
        ASSERT_TRUE(test::waitFor(S::load(locale)));
        open();
        panel->_goDeleteAccount();
        settle();
        const QString phrase = panel->deletePhrase();
        EXPECT_EQ(phrase, locale.languageCode == u"en"_s ? u"Delete my account"_s : u"删除我的账户"_s);
        EXPECT_FALSE(deleteArmed()) << "an empty field";
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(panel->deletePhraseField()->lineEdit())
                         ->text(QAccessible::Name)
                         .isEmpty());
        // Makes a near miss for either language: "Delete my account" becomes "delete my account",
        // while the Chinese phrase has no letter case and gets an exclamation mark instead.
        typePhrase(phrase.toLower() == phrase ? phrase + u"!"_s : phrase.toLower());
        EXPECT_FALSE(deleteArmed()) << "another letter case or text";
        // Surrounding blanks are ignored in the comparison, so the padded phrase still arms the
        // button.
        typePhrase(u"  "_s + phrase + u" "_s);
        EXPECT_TRUE(deleteArmed()) << "blanks around it count";
        ASSERT_TRUE(headers.last());
        EXPECT_EQ(headers.last()->title, S::current().settingsSecurityDeleteAccount());
        EXPECT_TRUE(bool(headers.last()->onBack));
        // The next language needs a new panel, and the old one must not be found in the window.
        delete panel.data();
        settle();
    }
    EXPECT_TRUE(deletions().isEmpty());
}

TEST_F(AccountSecurityPanelTest, AShopSubscriptionBlocksOnEntryAndOnPressingWithItsMessage)
{
    // The channel has blanks around it on purpose: " apple " must still select the message for
    // Apple.
    settings->data().deleteCheck = {{u"allowDelete"_s, false}, {u"sourceChannel"_s, u" apple "_s}};
    open();
    panel->_goDeleteAccount();
    // Entering the view starts the check by itself; nothing has been pressed yet.
    ASSERT_TRUE(waitUntil([&] { return topDialog() != nullptr; }));
    // Needs an open dialog, since it uses topDialog() without a check.
    const auto showsApple = [&] {
        const QList<NolkText *> texts = topDialog()->findChildren<NolkText *>();
        return std::any_of(texts.begin(), texts.end(), [](NolkText *text) {
            return text->text() == S::current().settingsSecurityCancelSubMessageApple();
        });
    };
    EXPECT_TRUE(showsApple());
    click(inDialog(u"account-cancel-subscription"_s));
    ASSERT_EQ(topDialog(), nullptr);

    typePhrase(panel->deletePhrase());
    // Pressing runs the check once more, so the same dialog returns although the phrase is right.
    click(panel->deleteButton());
    ASSERT_TRUE(waitUntil([&] { return topDialog() != nullptr; }));
    EXPECT_TRUE(showsApple());
    dismissAllNolkDialogs();
    settle();
    EXPECT_TRUE(deletions().isEmpty());
    EXPECT_EQ(panel->deletePhraseField()->text(), panel->deletePhrase()) << "the typed text stays";
    EXPECT_TRUE(deleteArmed());
}

TEST_F(AccountSecurityPanelTest, AFailingCheckLetsTheDeletionGoOnAndSignOutWaitsForTheButton)
{
    // The English phrase is typed and compared literally below; the teardown loads Chinese again.
    ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"en"_s, std::nullopt, u"US"_s})));
    // Two refusals because the check runs twice, once on entering the view and once on pressing
    // the button.
    settings->queueRefusal("GET", FakeSettingsService::kAccountDeleteCheckPath.toString());
    settings->queueRefusal("GET", FakeSettingsService::kAccountDeleteCheckPath.toString());
    open();
    panel->_goDeleteAccount();
    settle();
    ASSERT_EQ(topDialog(), nullptr) << "a failed check blocks nothing";
    // The leading blank is accepted by the button and missing from the confirmation that is sent.
    typePhrase(u" Delete my account"_s);
    click(panel->deleteButton());
    // Both conditions are needed: the panel is busy and its progress dialog is up before the phase
    // is read from it.
    ASSERT_TRUE(waitUntil([&] { return panel->deleting() && topDialog() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] {
        auto *dialog = topDialog()->findChild<AccountDeleteProgressDialog *>();
        return dialog && dialog->phase() == AccountDeleteProgressDialog::Phase::deleted;
    }));
    EXPECT_EQ(deletions(), (QList<QJsonObject> {{{u"confirmation"_s, u"Delete my account"_s}}}));
    EXPECT_FALSE(topDialog()->barrierDismissible());
    ASSERT_TRUE(headers.last());
    EXPECT_FALSE(bool(headers.last()->onBack)) << "no way back while deleting";
    EXPECT_TRUE(panel->deleteButton()->loading());

    // The dialog stays, not closed by a barrier press or Escape; the user signs out with its button.
    QTest::mouseClick(topDialog(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::keyClick(topDialog(), Qt::Key_Escape);
    settle();
    ASSERT_NE(topDialog(), nullptr);
    // The account is already deleted at the server, but the host is not told until the user
    // presses the button.
    EXPECT_EQ(accountDeletions, 0);
    click(inDialog(QString(AccountDeleteProgressDialog::kButtonKey.toString())));
    EXPECT_EQ(accountDeletions, 1);
    EXPECT_EQ(topDialog(), nullptr);
    // Ending through a deletion uses its own callback and must not count as an ordinary sign-out.
    EXPECT_EQ(signOuts, 0);
}

TEST_F(AccountSecurityPanelTest, AFailedDeletionClosesTheDialogAndKeepsThePhrase)
{
    const QList<QJsonObject> answers {{{u"status"_s, u"failed"_s}}};
    // The request itself succeeds; the failure is stated in the answer's status.
    settings->data().deleteAnswer = answers.first();
    open();
    panel->_goDeleteAccount();
    settle();
    typePhrase(panel->deletePhrase());
    click(panel->deleteButton());
    // Waiting for the request alone would be too early, since the panel is still deleting when it
    // is sent.
    ASSERT_TRUE(waitUntil([&] { return !deletions().isEmpty() && !panel->deleting(); }));
    EXPECT_EQ(topDialog(), nullptr);
    EXPECT_EQ(toastTextsOnScreen(), (QStringList {S::current().settingsSecurityDeleteFailed()}));
    // This case loads no language, so the phrase is the Chinese one.
    EXPECT_EQ(deletions().first(), (QJsonObject {{u"confirmation"_s, u"删除我的账户"_s}}));
    EXPECT_TRUE(deleteArmed()) << "the user can press again";
    // The back action was withdrawn during the deletion and has to return after a failure.
    EXPECT_TRUE(bool(headers.last()->onBack));
    EXPECT_EQ(accountDeletions, 0);

    // A success without a status counts as done.
    dismissAllNolkToasts();
    // The answer has no status field, only a time of deletion, and is treated as a finished
    // deletion.
    settings->data().deleteAnswer = QJsonObject {{u"deletedAt"_s, 1}};
    click(panel->deleteButton());
    ASSERT_TRUE(waitUntil([&] {
        // The wait begins before the dialog is open, so a missing route counts as not ready.
        auto *dialog = topDialog() ? topDialog()->findChild<AccountDeleteProgressDialog *>() : nullptr;
        return dialog && dialog->phase() == AccountDeleteProgressDialog::Phase::deleted;
    }));
    EXPECT_TRUE(toastTextsOnScreen().isEmpty());
}

TEST_F(AccountSecurityPanelTest, SigningOutAsksFirstAndTheKeyboardReachesEveryRow)
{
    open();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    click(tile(u"settings-sign-out"_s));
    ASSERT_NE(topDialog(), nullptr);
    // Closing the question without an answer must have the same effect as declining it.
    dismissAllNolkDialogs();
    settle();
    EXPECT_EQ(signOuts, 0) << "not confirmed";
    click(tile(u"settings-sign-out"_s));
    ASSERT_NE(topDialog(), nullptr);
    // The confirming button is found by its accessible name, which also shows that it has one. The
    // ASSERT comes before the iterator is used.
    QList<NolkButton *> buttons = topDialog()->findChildren<NolkButton *>();
    const auto confirm = std::find_if(buttons.begin(), buttons.end(), [](NolkButton *button) {
        return QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name)
            == S::current().settingsSecuritySignOutConfirm();
    });
    ASSERT_NE(confirm, buttons.end());
    click(*confirm);
    EXPECT_EQ(signOuts, 1);

    tile(u"account-avatar-row"_s)->setFocus(Qt::TabFocusReason);
    // Starts with the first row and adds one name for each Tab, so four steps give the five rows
    // in order.
    QStringList reached {QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.append(QApplication::focusWidget()->objectName());
    }
    EXPECT_EQ(reached,
              (QStringList {u"account-avatar-row"_s, u"account-name-row"_s, u"account-gender-row"_s,
                            u"settings-sign-out"_s, u"account-delete-row"_s}));
    // Focus is on the delete row after the last Tab, so Return must open its view just as a click
    // would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(panel->view(), AccountSecurityPanel::View::deleteAccount);
    headers.last()->onBack();
    settle();
    EXPECT_EQ(panel->view(), AccountSecurityPanel::View::home);
    // The home view is announced with an empty header, which tells the host that there is no
    // subpage to go back from.
    EXPECT_FALSE(headers.last().has_value());
}

} // namespace
} // namespace nolk::test
