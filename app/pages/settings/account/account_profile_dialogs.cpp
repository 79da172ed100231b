/*
 * Builds the dialogs that edit the gender, the nickname and the avatar, and turns what they pop
 * into typed results. Each show function passes a builder to the shared helpers; the builder runs
 * with the dialog's route, creates the controls and gives them handlers that pop a value or
 * dismiss. The value travels back as a QVariant and is converted after the wait, to a string for
 * gender and nickname and to an int for the avatar source. A closed dialog yields nothing. No
 * dialog here saves anything: the caller decides what to do with the result.
 */
#include "app/pages/settings/account/account_profile_dialogs.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/settings/account/account_security_panel_internal.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/business/settings_panel_widgets.h"

#include <QtCore/QTimer>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

// The list order is the order of the rows in the gender dialog. The wire value is not the
// position: the third entry carries "0".
QList<AccountGenderOption> accountGenderOptions(const S &texts)
{
    return {{u"1"_s, texts.settingsGenderMale()},
            {u"2"_s, texts.settingsGenderFemale()},
            {u"0"_s, texts.settingsGenderUnset()},
            {u"3"_s, texts.settingsGenderOther()}};
}

// An unknown value stays visible instead of passing for "not set": "2" gives the female label, "7"
// gives "7", and both "0" and an empty value give the "not set" label.
QString accountGenderLabel(const S &texts, const QString &value)
{
    for (const AccountGenderOption &option : accountGenderOptions(texts)) {
        if (option.value == value)
            return option.label;
    }
    return value.isEmpty() ? texts.settingsGenderUnset() : value;
}

// Inline, so the functions below can call these helpers unqualified. Unlike an unnamed namespace
// it leaves them external linkage, so their signatures must stay unique in it across the program.
inline namespace account_profile_dialogs_internal {

// Not a coroutine itself: it hands on the task of the dialog, and the caller does the waiting.
QCoro::Task<std::optional<QVariant>> showAccountProfileDialog(QWidget *context, NolkDialogBuilder build)
{
    NolkDialogOptions options;
    options.dialogWidth = NolkDesktopDialogWidth::standard;
    return showNolkDialogVariant(context, std::move(build), options);
}

// A standard-width panel that fits its content, named by its title.
NolkDesktopDialogPanel *accountProfilePanel(const QString &title, NolkDesktopDialogPanelParams params)
{
    // Title and fitContent are set here over whatever params held; the other fields pass through
    // as the caller filled them.
    params.title = new NolkDesktopDialogPanelTitle(title);
    params.fitContent = true;
    auto *panel = new NolkDesktopDialogPanel(std::move(params));
    panel->setAccessibleName(title);
    return panel;
}

// A dialog that pops a text, or nothing.
QCoro::Task<std::optional<QString>> showAccountTextDialog(QWidget *context, NolkDialogBuilder build)
{
    QCoro::Task<std::optional<QVariant>> shown = showAccountProfileDialog(context, std::move(build));
    const std::optional<QVariant> result = co_await std::move(shown);
    // The popped QVariant must hold a QString for this; the gender rows and the nickname's save
    // both pop one.
    co_return nolkDialogResultAs<QString>(result);
}

// The keyboard goes to the control once the dialog is on screen, so that it
// starts inside the dialog and not on the row that opened it.
void accountFocusWhenShown(QWidget *control)
{
    // A zero timer fires on a later pass of the event loop. The control is also its context
    // object, so a control destroyed before then cancels the call.
    QTimer::singleShot(0, control, [control] { control->setFocus(Qt::OtherFocusReason); });
}

// Holds the route weakly, so a handler that outlives the dialog does nothing.
std::function<void()> accountDismissOf(NolkDialogRoute &route)
{
    return [guard = QPointer<NolkDialogRoute>(&route)] {
        if (guard)
            guard->dismiss();
    };
}

} // namespace account_profile_dialogs_internal

QCoro::Task<std::optional<QString>> showAccountGenderDialog(QWidget *context, QString current)
{
    const NolkDialogBuilder build = [current](NolkDialogRoute &route) -> QWidget * {
        const QPointer<NolkDialogRoute> guard(&route);
        const S s = S::of(&route);
        // An empty value marks the "0" row. A value outside the list, say "7", marks no row, and
        // then no row asks for the keyboard below.
        const QString marked = current.isEmpty() ? u"0"_s : current;
        const QList<AccountGenderOption> options = accountGenderOptions(s);
        QList<QWidget *> rows;
        for (qsizetype i = 0; i < options.size(); ++i) {
            SettingsCheckableRowParams row;
            row.title = options.at(i).label;
            row.selected = options.at(i).value == marked;
            row.appearance = SettingsCheckableSelectionAppearance::circle;
            // Every row but the last has a divider: with four options, i = 2 gives 3 < 4 and i = 3
            // gives 4 < 4, which is false.
            row.showDivider = i + 1 < options.size();
            // The value is copied into the handler, because the options list ends with this
            // builder while the row lives on.
            row.onTap = [guard, value = options.at(i).value] {
                if (guard)
                    guard->popWith(value);
            };
            auto *view = new SettingsCheckableRow(std::move(row));
            // The key is a prefix; the wire value makes the name unique per row, so the female row
            // ends in "2".
            view->setObjectName(kAccountGenderOptionKey.toString() + options.at(i).value);
            if (options.at(i).value == marked)
                accountFocusWhenShown(view);
            rows.append(view);
        }
        NolkDesktopDialogPanelParams params;
        params.message = s.settingsSecurityPickGenderDesc();
        params.closeLabel = s.settingsSecurityPickGenderClose();
        params.onClose = accountDismissOf(route);
        params.body = new SettingsPanelSection(std::nullopt, rows);
        return accountProfilePanel(s.settingsSecurityPickGenderTitle(), std::move(params));
    };
    return showAccountTextDialog(context, build);
}

// The builder keeps its own copy of the name, as it may run after this function has returned its
// task.
QCoro::Task<std::optional<QString>> showAccountNicknameDialog(QWidget *context, QString displayName)
{
    const NolkDialogBuilder build = [displayName](NolkDialogRoute &route) -> QWidget * {
        const QPointer<NolkDialogRoute> guard(&route);
        const S s = S::of(&route);
        NolkTextField::Params params;
        params.label = s.settingsSecurityName();
        params.hint = s.settingsSecurityNameHint();
        params.autofocus = true;
        params.text = displayName;
        auto *field = new NolkTextField(std::move(params));
        field->setObjectName(kAccountNicknameFieldKey.toString());
        const QPointer<NolkTextField> fieldGuard(field);
        // The text is read when the user saves, not when the dialog is built. "  Ann " pops "Ann";
        // blanks alone pop an empty string, which differs from the nothing of a cancelled dialog
        // and is left to the caller to judge.
        const auto save = [guard, fieldGuard] {
            if (guard && fieldGuard)
                guard->popWith(fieldGuard->text().trimmed());
        };
        accountFocusWhenShown(field->lineEdit());
        // Return saves, as the Save button does.
        QObject::connect(field->lineEdit(), &QLineEdit::returnPressed, field, save);
        NolkDesktopDialogPanelParams panel;
        panel.message = s.settingsSecurityEditNameDesc();
        panel.closeLabel = s.settingsSecurityEditNameClose();
        panel.onClose = accountDismissOf(route);
        panel.body = field;
        panel.secondaryAction = NolkDesktopDialogAction {
            .label = s.commonCancel(),
            .onPressed = accountDismissOf(route),
            .variant = NolkButtonVariant::secondary,
            .key = u"account-nickname-cancel"_s,
        };
        panel.primaryAction = NolkDesktopDialogAction {
            .label = s.commonSave(),
            .onPressed = save,
            .variant = NolkButtonVariant::primary,
            .key = u"account-nickname-save"_s,
        };
        return accountProfilePanel(s.settingsSecurityEditNameTitle(), std::move(panel));
    };
    return showAccountTextDialog(context, build);
}

QCoro::Task<std::optional<AccountAvatarSource>> showAccountAvatarDialog(QWidget *context, QString avatarUrl)
{
    const NolkDialogBuilder build = [avatarUrl](NolkDialogRoute &route) -> QWidget * {
        const QPointer<NolkDialogRoute> guard(&route);
        const S s = S::of(&route);
        // Makes the tap handler for one source. The enum is popped as an int, and the code after
        // the wait has to ask for that same type.
        const auto source = [guard](AccountAvatarSource chosen) {
            return [guard, chosen] {
                if (guard)
                    guard->popWith(int(chosen));
            };
        };
        // Returns a factory, not an icon: the view is created when the tile calls it with a
        // parent. The asset path is copied so that it lasts until then.
        const auto icon = [](const QString &asset) {
            return [asset](QWidget *parent) -> QWidget * {
                auto *view = new NolkIcon(asset, parent);
                view->setColorRole(&NolkColors::textSecondary);
                return view;
            };
        };
        SettingsValueTileParams file;
        file.title = s.settingsSecurityPickFile();
        file.subtitle = s.settingsSecurityPickFileSubtitle();
        file.leading = icon(u"assets/icons/nolk/folder.svg"_s);
        file.onTap = source(AccountAvatarSource::gallery);
        auto *fileRow = new SettingsValueTile(std::move(file));
        fileRow->setObjectName(kAccountPickFileKey.toString());
        SettingsValueTileParams camera;
        camera.title = s.settingsSecurityUseCamera();
        camera.subtitle = s.settingsSecurityUseCameraSubtitle();
        camera.leading = icon(u"assets/icons/nolk/camera.svg"_s);
        camera.onTap = source(AccountAvatarSource::camera);
        auto *cameraRow = new SettingsValueTile(std::move(camera));
        cameraRow->setObjectName(kAccountUseCameraKey.toString());
        // The file row is the first choice in the dialog and gets the keyboard.
        accountFocusWhenShown(fileRow);

        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(int(nolkSpace(&route).groupDefault()));
        column->addWidget(accountAvatarView(avatarUrl, kAccountDialogAvatarSize), 0, Qt::AlignHCenter);
        column->addWidget(new SettingsPanelSection(std::nullopt, {fileRow, cameraRow}));
        NolkDesktopDialogPanelParams params;
        params.message = s.settingsSecurityChangeAvatarDesc();
        params.closeLabel = s.settingsSecurityChangeAvatarClose();
        params.onClose = accountDismissOf(route);
        params.body = body;
        return accountProfilePanel(s.settingsSecurityChangeAvatarTitle(), std::move(params));
    };
    QCoro::Task<std::optional<QVariant>> shown = showAccountProfileDialog(context, build);
    const std::optional<QVariant> result = co_await std::move(shown);
    // Undoes the int made by source(): 1 becomes gallery and 2 becomes camera. The cast is
    // unchecked, so every value popped by this dialog has to be one of the enum's.
    const std::optional<int> chosen = nolkDialogResultAs<int>(result);
    if (!chosen)
        co_return std::nullopt;
    co_return AccountAvatarSource(*chosen);
}

} // namespace nolk
