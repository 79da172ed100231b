/*
 * Checks the transcription settings panel from the outside: it clicks rows and types into dialogs
 * in a shown window, then compares the screen, the toasts and the requests that reached the fake
 * gateway. The fixture installs the routes, and a test may replace some of them before open()
 * builds the panel, which loads its data from them. Answers arrive asynchronously, so widgets are
 * looked up again by object name while waitUntil() polls. The test for competing category requests
 * also calls the panel directly, to overlap them in a fixed order.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/settings/transcription/transcription_settings_dialogs.h"
#include "app/pages/settings/transcription/transcription_settings_panel.h"
#include "app/services/auth/auth_service.h"
#include "app/services/personal_terms/transcription_settings_repository.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "runtime/async/spawn.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/settings/fake_gateway_personal_terms.h"
#include "tests/support/toast_texts.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"
#include "tests/views/settings/settings_view_test_support.h"

#include <QtCore/QJsonArray>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The transcription panel of a signed-in user in a shown window, over the
// fake gateway's language, category and personal-term routes.
class TranscriptionSettingsPanelTest : public AppStateHoldersTest {
protected:
    // The base runs first, since the term routes go onto the gateway it provides. The panel is
    // left to open(), so a test can still replace a route that the panel reads while it starts.
    void SetUp() override
    {
        AppStateHoldersTest::SetUp();
        terms = FakePersonalTerms::install(gateway);
        window = makeSettingsTestWindow(QSize(1000, 760));
    }
    void TearDown() override
    {
        dismissAllNolkDialogs();
        dismissAllNolkToasts();
        delete panel.data();
        settle();
        // An ordinary processEvents() call leaves objects released with deleteLater() alone, so
        // their deletion is forced here, before the window and the base fixture go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.reset();
        AppStateHoldersTest::TearDown();
    }

    // personalTerms picks the page the panel starts on, and with it the widget that tells it is
    // ready. The terms page may also end in its error view, so that ends the wait too. A wait that
    // runs out isn't reported here but shows up in the test's own assertions.
    TranscriptionSettingsPanel *open(bool personalTerms = false)
    {
        SettingsPanelHost host;
        host.container = container.get();
        host.authService = auth;
        // Each header change is appended, so last() is the header now in force; nullopt stands for
        // a page without one, as on the hub.
        host.onHeaderChanged = [this](std::optional<SettingsSubpageHeader> header) { headers.append(header); };
        host.openPersonalTerms = personalTerms;
        panel = new TranscriptionSettingsPanel(std::move(host));
        window->layout()->addWidget(panel);
        const QString ready = personalTerms ? u"personal-terms-list"_s : u"transcription-language-row"_s;
        waitUntil([&] { return find(ready) != nullptr || find(u"personal-terms-error"_s) != nullptr; });
        settle();
        return panel;
    }
    // Returns the first visible widget with this object name. isVisible() is also false while an
    // ancestor is hidden, so a hidden page can't match. Null is an ordinary answer while polling.
    template<typename T = QWidget>
    T *find(const QString &key) const
    {
        for (T *found : window->findChildren<T *>(key)) {
            if (found->isVisible())
                return found;
        }
        return nullptr;
    }
    // Searches only the last open route, the topmost dialog, so a widget of the same name on the
    // page or in a lower dialog is never taken.
    template<typename T = QWidget>
    T *inDialog(const QString &key) const
    {
        const QList<NolkDialogRoute *> routes = NolkDialogRoute::openRoutes();
        if (routes.isEmpty())
            return nullptr;
        for (T *found : routes.last()->findChildren<T *>(key)) {
            if (found->isVisible())
                return found;
        }
        return nullptr;
    }
    // ASSERT_NE leaves only this helper: a null widget marks the test as failed, but the test body
    // goes on after the call. settle() lets the work queued by the click run before the caller
    // looks.
    void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        settle();
    }
    QString value(const QString &row) const
    {
        SettingsValueTile *tile = find<SettingsValueTile>(row);
        return tile && tile->valueText() ? tile->valueText()->text() : QString();
    }
    // False also means that the row or the dialog isn't there, so tests wait for a row to appear
    // before they expect one to be unchecked.
    bool checked(const QString &key) const
    {
        auto *row = inDialog<SettingsCheckableRow>(key);
        return row && row->showsCheck();
    }
    // The list as it reads: group labels and term rows in order.
    QStringList listReading() const
    {
        QStringList reading;
        QWidget *list = find(u"personal-terms-list"_s);
        if (!list)
            return reading;
        for (QWidget *child : list->findChildren<QWidget *>()) {
            if (!child->isVisible())
                continue;
            // 21 is the length of "personal-terms-group-", so "personal-terms-group-A" reads as
            // "A". Terms get two leading blanks, which keeps a term called "A" apart from the
            // group "A".
            if (child->objectName().startsWith(u"personal-terms-group-"_s))
                reading.append(child->objectName().mid(21));
            else if (auto *tile = qobject_cast<SettingsValueTile *>(child))
                reading.append(u"  "_s + tile->titleText()->text());
        }
        return reading;
    }
    // Counts by method because loads and saves share a path: a GET of the categories must not pass
    // for a PUT.
    int sent(QByteArrayView method, QStringView path) const
    {
        int count = 0;
        for (const RecordedRequest &request : gateway.requestsTo(path.toString()))
            count += request.method == method ? 1 : 0;
        return count;
    }
    QString userId() const { return auth->session()->userId; }

    std::shared_ptr<FakePersonalTerms> terms;
    std::unique_ptr<QWidget> window;
    // The window owns the panel as its child; the QPointer turns null when the panel is deleted,
    // whichever side does it.
    QPointer<TranscriptionSettingsPanel> panel;
    QList<std::optional<SettingsSubpageHeader>> headers;
};

TEST_F(TranscriptionSettingsPanelTest, HubShowsTheChoicesAndTheLanguageAppliesAtOnceOrReturns)
{
    open();
    const S s = S::current();
    EXPECT_EQ(value(u"transcription-language-row"_s), s.settingsLanguageJapanese());
    EXPECT_EQ(value(u"transcription-industry-row"_s), u"Finance"_s);
    EXPECT_EQ(value(u"transcription-function-row"_s), u"Engineering"_s);
    ASSERT_FALSE(headers.isEmpty());
    EXPECT_EQ(headers.last(), std::nullopt);

    click(find(u"transcription-language-row"_s));
    ASSERT_TRUE(waitUntil([&] { return inDialog(u"transcribe-language-en-US"_s) != nullptr; }));
    EXPECT_TRUE(checked(u"transcribe-language-ja-JP"_s));
    // The row already chosen closes the dialog without a request.
    click(inDialog(u"transcribe-language-ja-JP"_s));
    ASSERT_TRUE(waitUntil([&] { return NolkDialogRoute::openRoutes().isEmpty(); }));
    EXPECT_EQ(sent("PUT", TranscriptionSettingsRepository::kLanguagePath), 0);

    click(find(u"transcription-language-row"_s));
    ASSERT_TRUE(waitUntil([&] { return inDialog(u"transcribe-language-en-US"_s) != nullptr; }));
    click(inDialog(u"transcribe-language-en-US"_s));
    ASSERT_TRUE(waitUntil([&] { return NolkDialogRoute::openRoutes().isEmpty(); }));
    EXPECT_EQ(value(u"transcription-language-row"_s), s.settingsLanguageEnglish());
    EXPECT_EQ(gateway.requestsTo(TranscriptionSettingsRepository::kLanguagePath.toString())
                  .last()
                  .json()
                  .object()
                  .value(u"transcribeLanguage"_s),
              u"en-US"_s);

    // A refused save shows the choice at once, then returns to the previous one.
    gateway.route("PUT", TranscriptionSettingsRepository::kLanguagePath.toString(),
                  FakeResponse::envelope(QJsonValue::Null, u"FAIL"_s, u"no"_s).withDelay(300ms));
    click(find(u"transcription-language-row"_s));
    ASSERT_TRUE(waitUntil([&] { return inDialog(u"transcribe-language-ko-KR"_s) != nullptr; }));
    click(inDialog(u"transcribe-language-ko-KR"_s));
    // Read within the 300 ms by which the refusal is delayed. Without that delay the choice could
    // already be rolled back here, and the early state would go unseen.
    EXPECT_EQ(panel->language()->selectedId(), u"ko-KR"_s);
    ASSERT_TRUE(waitUntil([&] { return toastTextsOnScreen().contains(s.settingsTranscriptionLanguageSaveFailed()); }));
    EXPECT_EQ(panel->language()->selectedId(), u"en-US"_s);
    EXPECT_EQ(value(u"transcription-language-row"_s), s.settingsLanguageEnglish());
    // The dialog stays open on the previous choice.
    ASSERT_TRUE(waitUntil([&] { return checked(u"transcribe-language-en-US"_s); }));
    EXPECT_FALSE(checked(u"transcribe-language-ko-KR"_s));
}

TEST_F(TranscriptionSettingsPanelTest, FollowingTheSystemAndUnknownCodesAreShownAsTheyRead)
{
    // Set before open(), since the panel asks for the language as it starts. followSystem outranks
    // the code beside it: the row reads as automatic, not as Japanese.
    gateway.routeEnvelope("GET", TranscriptionSettingsRepository::kLanguagePath.toString(),
                          QJsonObject {{u"transcribeLanguage"_s, u"ja-JP"_s}, {u"followSystem"_s, true}});
    open();
    EXPECT_EQ(value(u"transcription-language-row"_s), S::current().settingsTranscriptionLanguageAuto());
    click(find(u"transcription-language-row"_s));
    ASSERT_TRUE(waitUntil([&] { return inDialog(u"transcribe-language-system"_s) != nullptr; }));
    EXPECT_TRUE(checked(u"transcribe-language-system"_s));
    dismissAllNolkDialogs();
    settle();

    // This answer has no followSystem and a code the dialog has no row for. The panel then shows
    // the raw code, "de-DE", and leaves every listed language unchecked.
    gateway.routeEnvelope("GET", TranscriptionSettingsRepository::kLanguagePath.toString(),
                          QJsonObject {{u"transcribeLanguage"_s, u"de-DE"_s}});
    panel->loadLanguage();
    ASSERT_TRUE(waitUntil([&] { return value(u"transcription-language-row"_s) == u"de-DE"_s; }));
    click(find(u"transcription-language-row"_s));
    ASSERT_TRUE(waitUntil([&] { return inDialog(u"transcribe-language-system"_s) != nullptr; }));
    for (const QString &code : transcriptionLanguageCodes())
        EXPECT_FALSE(checked(u"transcribe-language-"_s + code)) << code.toStdString();
    dismissAllNolkDialogs();
    settle();

    // A failed load shows the error with Reload, which loads again.
    gateway.routeEnvelope("GET", TranscriptionSettingsRepository::kLanguagePath.toString(), QJsonValue::Null,
                          u"FAIL"_s);
    panel->loadLanguage();
    ASSERT_TRUE(waitUntil([&] { return find(u"transcription-error"_s) != nullptr; }));
    // The route is mended before the click, so Reload's own request gets the good answer.
    gateway.routeEnvelope("GET", TranscriptionSettingsRepository::kLanguagePath.toString(),
                          QJsonObject {{u"transcribeLanguage"_s, u"en-US"_s}});
    click(find<SettingsPanelError>(u"transcription-error"_s)->reloadButton());
    ASSERT_TRUE(
        waitUntil([&] { return value(u"transcription-language-row"_s) == S::current().settingsLanguageEnglish(); }));
}

// Starts from Finance, id 12, and Engineering, id 22. Unlike the language dialog, this one stays
// open after a saved choice, so its check marks can be read straight away.
TEST_F(TranscriptionSettingsPanelTest, CategoryDialogReplacesTheChoiceAndAFailureReturnsToTheSavedOne)
{
    open();
    click(find(u"transcription-industry-row"_s));
    ASSERT_TRUE(waitUntil([&] { return inDialog(u"hotword-category-13"_s) != nullptr; }));
    EXPECT_TRUE(checked(u"hotword-category-12"_s));
    EXPECT_FALSE(checked(u"hotword-category-none"_s));
    click(inDialog(u"hotword-category-13"_s));
    ASSERT_TRUE(waitUntil([&] { return sent("PUT", TranscriptionSettingsRepository::kCategoriesPath) == 1; }));
    // A save sends the full set of ids across both rows: 12 gives way to 13, while 22 stays
    // although its row was not touched. The comparison covers the order too, [22, 13].
    EXPECT_EQ(gateway.requestsTo(TranscriptionSettingsRepository::kCategoriesPath.toString())
                  .last()
                  .json()
                  .object()
                  .value(u"categoryIds"_s)
                  .toArray(),
              (QJsonArray {22, 13}));
    ASSERT_TRUE(waitUntil([&] { return checked(u"hotword-category-13"_s); }));
    EXPECT_FALSE(checked(u"hotword-category-12"_s));
    EXPECT_EQ(value(u"transcription-industry-row"_s), u"Healthcare"_s);

    gateway.routeEnvelope("PUT", TranscriptionSettingsRepository::kCategoriesPath.toString(), QJsonValue::Null,
                          u"FAIL"_s);
    // By now the last saved choice is 13, not the 12 of the first load, so the refusal of "none"
    // must bring back 13 and Healthcare.
    click(inDialog(u"hotword-category-none"_s));
    ASSERT_TRUE(waitUntil(
        [&] { return toastTextsOnScreen().contains(S::current().settingsTranscriptionCategorySaveFailed()); }));
    ASSERT_TRUE(waitUntil([&] { return checked(u"hotword-category-13"_s); }));
    EXPECT_FALSE(checked(u"hotword-category-none"_s));
    EXPECT_EQ(value(u"transcription-industry-row"_s), u"Healthcare"_s);
}

TEST_F(TranscriptionSettingsPanelTest, OnlyTheNewestCategoryRequestApplies)
{
    open();
    // open() waits for the language row only, so the catalog needs its own wait before choices are
    // applied on top of it.
    ASSERT_TRUE(waitUntil([&] { return panel->hotwordCatalog().has_value(); }));
    // The first choice is refused late, the second saved at once.
    gateway.route("PUT", TranscriptionSettingsRepository::kCategoriesPath.toString(),
                  [](const RecordedRequest &request) {
                      const QJsonArray ids = request.json().object().value(u"categoryIds"_s).toArray();
                      if (ids.contains(QJsonValue(11)))
                          return FakeResponse::envelope(QJsonValue::Null, u"FAIL"_s).withDelay(400ms);
                      return FakeResponse::envelope(true);
                  });
    // A QCoro task runs as soon as it is created, up to its first suspension, so both saves are
    // under way before either is waited for.
    QCoro::Task<bool> first = panel->applyCategorySelection(u"industry"_s, {11});
    QCoro::Task<bool> second = panel->applyCategorySelection(u"industry"_s, {14});
    // The second is waited for first: 14 is accepted while the refusal of 11 is still pending.
    // That refusal then arrives for the older request, which may report false but must not roll
    // Education back.
    EXPECT_EQ(test::waitFor(std::move(second)), std::optional<bool>(true));
    EXPECT_EQ(test::waitFor(std::move(first)), std::optional<bool>(false));
    EXPECT_EQ(panel->hotwordCatalog()->industryNames, (QStringList {u"Education"_s}));
    EXPECT_EQ(value(u"transcription-industry-row"_s), u"Education"_s);

    // A load that answers after a save began leaves the shown choice alone.
    const QJsonObject late {
        {u"f"_s,
         QJsonObject {
             {u"data"_s,
              QJsonArray {QJsonObject {
                  {u"id"_s, 22}, {u"type"_s, u"function"_s}, {u"name"_s, u"Engineering"_s}, {u"related"_s, 0}}}},
             {u"relateList"_s, QJsonArray {u"Engineering"_s}}}}};
    // The late answer still lists Engineering as the chosen function, so applying it would undo
    // the empty choice made below.
    gateway.route("GET", TranscriptionSettingsRepository::kCategoriesPath.toString(),
                  FakeResponse::envelope(late).withDelay(300ms));
    gateway.routeEnvelope("PUT", TranscriptionSettingsRepository::kCategoriesPath.toString(), true);
    const qsizetype loadsBefore
        = gateway.requestsTo(TranscriptionSettingsRepository::kCategoriesPath.toString()).size();
    delete panel.data();
    open();
    // The save has to begin while the load is on its way. With a catalog already present, the case
    // under test would not arise.
    ASSERT_FALSE(panel->hotwordCatalog().has_value());
    EXPECT_EQ(test::waitFor(panel->applyCategorySelection(u"function"_s, {})), std::optional<bool>(true));
    // The count covers both methods, and two new requests are needed, the new panel's load and the
    // save: from 3 earlier requests, for example, it has to reach 5.
    ASSERT_TRUE(waitUntil([&] {
        return gateway.requestsTo(TranscriptionSettingsRepository::kCategoriesPath.toString()).size() > loadsBefore + 1;
    }));
    // Past the load's answer.
    QTest::qWait(500);
    // The 500 ms outlast the 300 ms delay, so the late answer is in by now. A fixed wait fits, as
    // an ignored answer changes nothing on the function row that could be polled for.
    ASSERT_TRUE(panel->hotwordCatalog().has_value());
    EXPECT_EQ(panel->hotwordCatalog()->functionNames, QStringList());
    EXPECT_EQ(value(u"transcription-function-row"_s), S::current().settingsTranscriptionNone());
}

TEST_F(TranscriptionSettingsPanelTest, TermsAreListedByGroupAndTheDetailSavesOrRemoves)
{
    open(true);
    ASSERT_FALSE(headers.isEmpty());
    ASSERT_TRUE(headers.last().has_value());
    EXPECT_EQ(headers.last()->title, S::current().settingsTranscriptionPersonalTerms());
    const QStringList reading = listReading();
    EXPECT_EQ(reading.first(), u"A"_s);
    EXPECT_EQ(reading.at(1), u"  Azure DevOps"_s);
    EXPECT_TRUE(reading.contains(u"  声纹识别"_s));
    // The "#" group comes last and holds three terms, which puts its label four from the end. 5G
    // stands before 3D Touch, so the terms here are not in character order.
    EXPECT_EQ(reading.at(reading.size() - 4), u"#"_s);
    EXPECT_EQ(reading.mid(reading.size() - 3), (QStringList {u"  5G"_s, u"  3D Touch"_s, u"  @mention"_s}));

    // Clicks the row whose title is exactly the term and returns the dialog's text field. The loop
    // stops right after the click, since the tile pointers were collected before it.
    const auto detailOf = [&](const QString &term) {
        for (SettingsValueTile *tile : find(u"personal-terms-list"_s)->findChildren<SettingsValueTile *>()) {
            if (tile->titleText()->text() == term) {
                click(tile);
                break;
            }
        }
        EXPECT_TRUE(waitUntil([&] { return inDialog<NolkTextField>(u"personal-term-field"_s) != nullptr; }));
        return inDialog<NolkTextField>(u"personal-term-field"_s);
    };
    // Selecting everything first makes the keys replace the old text. Key clicks emit textEdited,
    // as a user's typing does.
    const auto type = [&](NolkTextField *field, const QString &text) {
        field->lineEdit()->selectAll();
        QTest::keyClicks(field->lineEdit(), text);
        settle();
    };

    // Unchanged but for blanks: saved without a request, and the list reloads.
    NolkTextField *field = detailOf(u"Kubernetes"_s);
    type(field, u"  Kubernetes  "_s);
    click(inDialog(u"personal-term-save"_s));
    ASSERT_TRUE(waitUntil([&] { return toastTextsOnScreen().contains(S::current().settingsTranscriptionUpdated()); }));
    // The trimmed text equals the stored one, so the save ends in the success toast without a PUT.
    EXPECT_EQ(sent("PUT", TranscriptionSettingsRepository::kTermsPath), 0);

    // The rules run first: another term's text, a tab, a full-width comma.
    field = detailOf(u"Kubernetes"_s);
    // Three blanks in "Azure   DevOps" still make a duplicate of the listed "Azure DevOps", so the
    // length of a run of blanks doesn't count in the comparison.
    const struct {
        QString text;
        QString error;
    } refused[] = {
        {u"Azure   DevOps"_s, S::current().settingsTranscriptionDuplicate()},
        {u"a\tb"_s, S::current().settingsTranscriptionTermControl()},
        {u"a，b"_s, S::current().settingsTranscriptionTermComma()},
    };
    for (const auto &c : refused) {
        field = inDialog<NolkTextField>(u"personal-term-field"_s);
        // setText() doesn't emit textEdited, so the signal is sent by hand to let the field react
        // as it does to typing.
        field->lineEdit()->setText(c.text);
        Q_EMIT field->lineEdit()->textEdited(c.text);
        click(inDialog(u"personal-term-save"_s));
        EXPECT_EQ(inDialog<NolkTextField>(u"personal-term-field"_s)->params().errorText,
                  std::optional<QString>(c.error))
            << c.text.toStdString();
    }
    EXPECT_EQ(sent("PUT", TranscriptionSettingsRepository::kTermsPath), 0);
    // The server's refusal shows its message and keeps the text.
    field = inDialog<NolkTextField>(u"personal-term-field"_s);
    type(field, u"nolk"_s);
    EXPECT_EQ(field->params().errorText, std::nullopt);
    click(inDialog(u"personal-term-save"_s));
    ASSERT_TRUE(waitUntil([&] { return toastTextsOnScreen().contains(u"This term already exists"_s); }));
    EXPECT_EQ(inDialog<NolkTextField>(u"personal-term-field"_s)->text(), u"nolk"_s);
    type(inDialog<NolkTextField>(u"personal-term-field"_s), u"Helm"_s);
    click(inDialog(u"personal-term-save"_s));
    ASSERT_TRUE(waitUntil([&] { return listReading().contains(u"  Helm"_s); }));
    EXPECT_FALSE(listReading().contains(u"  Kubernetes"_s));
    EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());

    // Remove goes at once, without a confirmation.
    detailOf(u"Helm"_s);
    click(inDialog(u"personal-term-remove"_s));
    ASSERT_TRUE(waitUntil([&] { return !listReading().contains(u"  Helm"_s); }));
    EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());
    EXPECT_FALSE(terms->listedTerms(userId()).contains(u"Helm"_s));

    // Back to the hub drops the header.
    headers.last()->onBack();
    settle();
    EXPECT_EQ(panel->view(), TranscriptionSettingsPanel::View::hub);
    // headers keeps the whole history, so it is the newly appended nullopt that shows the header
    // is gone.
    EXPECT_EQ(headers.last(), std::nullopt);
}

TEST_F(TranscriptionSettingsPanelTest, AFailedListShowsReloadAndAnEmptyOneTheEmptyState)
{
    gateway.routeEnvelope("GET", TranscriptionSettingsRepository::kTermsPath.toString(), QJsonValue::Null, u"FAIL"_s);
    open(true);
    auto *error = find<SettingsPanelError>(u"personal-terms-error"_s);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->messageText()->text(), S::current().settingsTranscriptionListLoadFailed());
    // The group holds one term made of a single blank. It must not count: the list is treated as
    // empty although the answer has a group.
    gateway.routeEnvelope("GET", TranscriptionSettingsRepository::kTermsPath.toString(),
                          QJsonObject {{u"A"_s, QJsonArray {QJsonObject {{u"id"_s, 1}, {u"termText"_s, u" "_s}}}}});
    click(error->reloadButton());
    ASSERT_TRUE(waitUntil([&] { return find(u"personal-terms-empty"_s) != nullptr; }));
    EXPECT_TRUE(panel->terms()->isEmpty());
}

} // namespace
} // namespace nolk::test
