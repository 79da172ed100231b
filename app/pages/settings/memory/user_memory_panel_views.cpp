/*
 * Builds the list rows, the detail page, the export form and its closing page, and runs the edit,
 * delete and export requests behind them. Opening a memory stores its id, shows a loading page,
 * fetches the item and rebuilds; editing and deleting then act on that stored id. The edit and
 * delete requests share one order: raise a flag, wait, test that the panel still exists, lower the
 * flag, show the outcome. Deleting one item leads back to the list, and an accepted export leads
 * to the closing page, whose button goes home.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/settings/memory/user_memory_panel.h"
#include "app/pages/settings/memory/user_memory_panel_internal.h"
#include "app/pages/settings/panels/data_export_submit.h"
#include "app/services/settings/settings_extras_repository.h"
#include "app/services/settings/user_memory_item.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/nolk_text_style_painter.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "app/widgets/composite/nolk_identity.h"
#include "runtime/async/spawn.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QStyle>

#include <QtWidgets/QVBoxLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// A list row: the kind in the accent colour over two lines of the memory.
// It paints its own texts: a list of long memories laid out in child labels
// at every width the layouts try costs more than a frame.
class UserMemoryRow final : public SettingsRowBase {
public:
    // Both texts are copied out of the item here, so a memory that changes later needs a new row.
    UserMemoryRow(const QJsonObject &item, bool showDivider, std::function<void()> onTap)
        : m_showDivider(showDivider)
        , m_typeLabel(UserMemoryItem::typeLabel(item))
        , m_content(UserMemoryItem::content(item))
    {
        setObjectName(kMemoryRowKey.toString());
        // Fixed at a height that depends on the width: the row does not stretch in a tall list,
        // but a narrower one may grow from one content line to two.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setOnPressed(std::move(onTap));
        setClickCursor(Qt::PointingHandCursor);
        syncName();
    }

    bool hasHeightForWidth() const override { return true; }
    // The content takes two lines when it does not fit in one, never more;
    // its one-line width does not depend on the row's, so it is measured once.
    int heightForWidth(int width) const override
    {
        const int pad = padding();
        const QSizeF label = m_labelLayout.measure(shownLabel(), labelStyle(), devicePixelRatioF(), -1, 1);
        const QSizeF line = m_contentLayout.measure(m_content, contentStyle(), devicePixelRatioF(), -1, 1);
        // A line break asks for the second line however short the text is, which the measured
        // width alone would not show.
        const bool wraps = line.width() > width - 2 * pad || m_content.contains(u'\n');
        return int(std::ceil(2 * pad + label.height() + gap() + (wraps ? 2 : 1) * line.height()));
    }
    QSize sizeHint() const override { return QSize(320, heightForWidth(320)); }
    // No minimum width, so the row does not stop the list from being narrowed. The height is taken
    // at the same 320 as in sizeHint().
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(320)); }

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override
    {
        // The base paints first, so that the texts and the divider lie on top of it.
        SettingsRowBase::paintControl(painter, hovered, pressed);
        const int pad = padding();
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QRectF inner = QRectF(rect()).adjusted(pad, pad, -pad, -pad);
        const NolkTextStyle label = labelStyle();
        // The content starts below the label, so the label's height is needed here too. Padding,
        // gap and line limits must stay the same as in heightForWidth(), or the texts no longer
        // fit the height the row asked for.
        const qreal labelHeight
            = m_labelLayout.measure(shownLabel(), label, devicePixelRatioF(), inner.width(), 1).height();
        // Turns the leading edge into an absolute one: left in a left-to-right layout, right in a
        // right-to-left one.
        const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading | Qt::AlignTop);
        m_labelLayout.draw(painter, QRectF(inner.topLeft(), QSizeF(inner.width(), labelHeight)), shownLabel(), label,
                           *label.color, align, 1, true);
        const NolkTextStyle content = contentStyle();
        m_contentLayout.draw(painter, inner.adjusted(0, labelHeight + gap(), 0, 0), m_content, content, *content.color,
                             align, 2, true);
        // Drawn over the bottom pixel row of the widget, so it adds nothing to the height and rows
        // with and without it are equally tall.
        if (m_showDivider)
            painter.fillRect(QRectF(0, height() - 1, width(), 1), nolk(this).borderSubtle);
    }

    bool event(QEvent *event) override
    {
        // The fallback type is translated, so a name built from it goes stale when the language
        // changes. The painted label is looked up anew at each paint.
        if (event->type() == QEvent::LanguageChange)
            syncName();
        // Text styles and spacing come from the theme and decide the height, so the layout has to
        // ask for it again.
        if (nolkIsThemeEvent(event))
            updateGeometry();
        return SettingsRowBase::event(event);
    }

private:
    // Worked out on each call instead of being stored, because the fallback depends on the current
    // language.
    QString shownLabel() const
    {
        return m_typeLabel.isEmpty() ? S::of(this).settingsMemoryFallbackType() : m_typeLabel;
    }
    NolkTextStyle labelStyle() const
    {
        NolkTextStyle style = nolkVariantStyle(nolkType(this), NolkTextVariant::body);
        // paintControl() dereferences the colour, so this helper and contentStyle() must both set
        // it.
        style.color = nolkToneColor(nolk(this), NolkTextTone::accent);
        style.fontWeight = nolkFontWeightOf(NolkTextWeight::semibold);
        return style;
    }
    NolkTextStyle contentStyle() const
    {
        NolkTextStyle style = nolkVariantStyle(nolkType(this), NolkTextVariant::caption);
        style.color = nolkToneColor(nolk(this), NolkTextTone::primary);
        return style;
    }
    int padding() const { return int(nolkSpace(this).insetCard()); }
    qreal gap() const { return nolkSpace(this).inlineTight(); }
    // The painted texts exist in no child widget, so this one label has to carry both of them.
    void syncName() { setSemanticLabel(shownLabel() + u"，"_s + m_content); }

    bool m_showDivider;
    QString m_typeLabel;
    QString m_content;
    // Mutable because the const heightForWidth() measures through the same caches that painting
    // uses.
    mutable NolkTextLayoutCache m_labelLayout;
    mutable NolkTextLayoutCache m_contentLayout;
};

// Pass children without a parent: adding them to the layout makes the column their parent, and the
// caller is left with the column alone to place.
QWidget *userMemoryColumn(const QList<QWidget *> &children, int spacing)
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *child : children)
        layout->addWidget(child);
    return column;
}

NolkText *userMemoryText(const QString &text, NolkTextVariant variant, NolkTextTone tone, QStringView key = {},
                         NolkTextWeight weight = NolkTextWeight::regular)
{
    auto *label = new NolkText(text, variant, tone, weight);
    // Without a key the object name stays unset.
    if (!key.isEmpty())
        label->setObjectName(key.toString());
    return label;
}

// Puts the keyboard on the safe button of a confirmation that just opened.
void userMemoryFocusSafeButton()
{
    // Takes the last open route for the confirmation, so this has to run right after the dialog is
    // opened. With no route, or one without content, the focus stays where it is.
    const QList<NolkDialogRoute *> routes = NolkDialogRoute::openRoutes();
    if (routes.isEmpty() || !routes.last()->content())
        return;
    // The dialog panel may sit inside the content or be the content itself. findChild() searches
    // only below the object it is called on, so the second case needs its own test.
    if (auto *panel = routes.last()->content()->findChild<NolkDesktopDialogPanel *>();
        panel && panel->secondaryButton())
        panel->secondaryButton()->setFocus(Qt::OtherFocusReason);
    else if (auto *own = qobject_cast<NolkDesktopDialogPanel *>(routes.last()->content());
             own && own->secondaryButton())
        own->secondaryButton()->setFocus(Qt::OtherFocusReason);
}

// The context is not touched after the wait. Callers test their own guarded pointer before they
// act on the answer.
QCoro::Task<bool> userMemoryConfirm(QWidget *context, QString title, QString message, QString confirm)
{
    NolkConfirmationDialogOptions options;
    options.title = std::move(title);
    options.message = std::move(message);
    options.confirmLabel = std::move(confirm);
    options.cancelLabel = S::of(context).commonCancel();
    options.confirmVariant = NolkButtonVariant::danger;
    options.width = NolkDesktopDialogWidth::compact;
    options.contentSpacingCompact = true;
    // A QCoro task starts running when it is called, so the dialog is opened here and awaited
    // further down. The focus has to be set in between: after the await the question is already
    // answered.
    QCoro::Task<std::optional<bool>> asking = showNolkConfirmationDialog(context, std::move(options));
    userMemoryFocusSafeButton();
    const std::optional<bool> answer = co_await std::move(asking);
    // An empty optional is not equal to true, so a dialog that ends without an answer counts as a
    // refusal.
    co_return answer == true;
}

} // namespace

QWidget *userMemoryRow(const QJsonObject &item, bool showDivider, std::function<void()> onTap)
{
    return new UserMemoryRow(item, showDivider, std::move(onTap));
}

QWidget *userMemoryGuidanceCard(const QString &title, const QString &description, const QString &actionLabel,
                                std::function<void()> onAction)
{
    auto *heading = new NolkMonoLabel(title, NolkTextTone::accent, NolkTextWeight::medium);
    auto *text = userMemoryText(description, NolkTextVariant::body, NolkTextTone::secondary);
    auto *action = new NolkButton(actionLabel);
    action->setVariant(NolkButtonVariant::secondary);
    action->setSize(NolkControlSize::xs);
    action->setOnPressed(std::move(onAction));
    auto *column = userMemoryColumn({heading, text}, 4);
    // Added apart from the two texts because it needs an alignment of its own; without one the
    // layout would stretch the button across the card.
    column->layout()->addWidget(action);
    column->layout()->setAlignment(action, Qt::AlignLeading);
    auto *card = new NolkSurface(NolkSurfaceVariant::subtle, column);
    card->setObjectName(kMemoryGuidanceKey.toString());
    card->setFillRole(&NolkColors::actionAccentSoft);
    card->setPadding(QMargins(16, 16, 16, 16));
    return card;
}

// Works in two halves: the loading page appears at once, and the answer replaces it later. An
// empty answer is stored as well and makes buildDetail() show the not-found text.
QCoro::Task<> UserMemoryPanel::_openDetail(QPointer<UserMemoryPanel> self, QString id)
{
    if (!self)
        co_return;
    // These fields come before rebuild(), because buildDetail() chooses its page from them.
    self->m_subpage = Subpage::detail;
    self->m_selectedItemId = id;
    self->m_detail.reset();
    self->m_loadingDetail = true;
    self->rebuild();
    self->syncHeader();
    // A local of the coroutine lives in its frame, so the repository lasts until the request has
    // been answered.
    const SettingsExtrasRepository repository;
    QCoro::Task<std::optional<QJsonObject>> fetching = repository.fetchMemoryDetail(id);
    const std::optional<QJsonObject> detail = co_await std::move(fetching);
    // An answer for a memory no longer selected is dropped.
    if (!self || self->m_subpage != Subpage::detail || self->m_selectedItemId != id)
        co_return;
    // If a second memory is opened before the first one answers, the first reply finds the second
    // id and returns above. The loading flag then stays set until the second reply clears it here.
    self->m_detail = detail;
    self->m_loadingDetail = false;
    self->rebuild();
}

QWidget *UserMemoryPanel::buildDetail()
{
    const S s = S::of(this);
    // Tested before the missing detail, since m_detail is empty during loading too and would
    // otherwise be reported as not found.
    if (m_loadingDetail)
        return new SettingsPanelLoading;
    if (!m_detail) {
        auto *missing = userMemoryText(s.settingsMemoryNotFound(), NolkTextVariant::body, NolkTextTone::secondary,
                                       kMemoryNotFoundKey);
        missing->setTextAlign(Qt::AlignCenter);
        auto *box = new QWidget;
        auto *layout = new QVBoxLayout(box);
        layout->addWidget(missing, 0, Qt::AlignCenter);
        return box;
    }
    // A reference into m_detail, good only until that field is next assigned. The edit handler
    // below therefore captures copies of the heading and the content.
    const QJsonObject &item = *m_detail;
    const QString label = UserMemoryItem::typeLabel(item);
    const QString heading = s.settingsMemoryTypeLabel(label.isEmpty() ? s.settingsMemoryFallbackType() : label);
    const QString content = UserMemoryItem::content(item);
    const QString time = UserMemoryItem::recordedAt(item);
    const QString source = UserMemoryItem::source(item);
    const QString recordTime = UserMemoryItem::recordTime(item);
    const int related = int(nolkSpace(this).stackRelated());
    const int pad = int(nolkSpace(this).insetCard());

    auto *title = new NolkMonoLabel(heading, NolkTextTone::meta, NolkTextWeight::medium);
    title->setObjectName(kMemoryDetailHeadingKey.toString());
    QList<QWidget *> main {
        title, userMemoryText(content, NolkTextVariant::body, NolkTextTone::primary, kMemoryDetailContentKey)};
    // Times and sources that are empty are left out, so no bare label or blank line appears for
    // them.
    if (!time.isEmpty())
        main.append(userMemoryText(s.settingsMemoryRecordedAt(time), NolkTextVariant::caption, NolkTextTone::tertiary));
    auto *card = new NolkSurface(NolkSurfaceVariant::card, userMemoryColumn(main, related));
    card->setPadding(QMargins(pad, pad, pad, pad));

    QList<QWidget *> basis {userMemoryText(s.settingsMemoryBasisTitle(), NolkTextVariant::body, NolkTextTone::primary,
                                           {}, NolkTextWeight::semibold)};
    if (!source.isEmpty())
        basis.append(userMemoryText(formatSource(this, source), NolkTextVariant::body, NolkTextTone::secondary,
                                    kMemoryDetailSourceKey));
    if (!recordTime.isEmpty())
        basis.append(userMemoryText(s.settingsMemoryRecordTime(recordTime), NolkTextVariant::body,
                                    NolkTextTone::secondary, kMemoryDetailRecordTimeKey));
    auto *basisCard = new NolkSurface(NolkSurfaceVariant::subtle, userMemoryColumn(basis, related));
    basisCard->setPadding(QMargins(pad, pad, pad, pad));

    // The two handlers pass this pointer on without a test, because both coroutines begin with
    // one.
    const QPointer<UserMemoryPanel> self(this);
    NolkDesktopActionGroup::Params actions;
    actions.primaryLabel = s.settingsMemoryEdit();
    // The dialog starts from the texts of this build. After a saved edit the page is rebuilt, and
    // its new handler carries the new content.
    actions.onPrimary
        = [self, heading, content] { spawn(kUserMemoryTag, u"edit"_s, _showEditDialog(self, heading, content)); };
    actions.secondaryLabel = s.settingsMemoryDeleteItem();
    actions.secondaryVariant = NolkButtonVariant::danger;
    actions.onSecondary = [self] { spawn(kUserMemoryTag, u"delete"_s, _confirmDeleteItem(self)); };
    auto *group = new NolkDesktopActionGroup(std::move(actions));
    group->primaryButton()->setObjectName(kMemoryEditButtonKey.toString());
    group->secondaryButton()->setObjectName(kMemoryDeleteButtonKey.toString());

    auto *view = new SettingsPanelScrollView({card, basisCard, group});
    view->column()->setSpacing(int(nolkSpace(this).sectionDefault()));
    // The spacing set above applies between the items; this appends one more step of it at the end
    // of the column.
    view->column()->addSpacing(int(nolkSpace(this).sectionDefault()));
    return view;
}

// Waits twice, first for the dialog and then for the server, and tests the panel after each wait.
QCoro::Task<> UserMemoryPanel::_showEditDialog(QPointer<UserMemoryPanel> self, QString heading, QString content)
{
    if (!self)
        co_return;
    // Shared by the field's change handler and this coroutine, which reads the text after the
    // dialog has been answered. It starts as the old content, so saving without typing sends that
    // content, not an empty text.
    auto edited = std::make_shared<QString>(content);
    NolkDialogOptions options;
    options.dialogWidth = NolkDesktopDialogWidth::standard;
    options.maxHeightFactor = 0.9;
    QCoro::Task<std::optional<bool>> asking = showNolkDialog<bool>(
        self,
        [heading, content, edited](NolkDialogRoute &route) -> QWidget * {
            const S s = S::of(&route);
            NolkTextArea::AreaParams area;
            area.label = s.settingsMemoryEditContentLabel();
            area.minLines = 4;
            area.autofocus = true;
            area.onChanged = [edited](const QString &text) { *edited = text; };
            auto *field = new NolkTextArea(std::move(area));
            field->setObjectName(kMemoryEditFieldKey.toString());
            field->setText(content);
            NolkDesktopDialogPanelParams params;
            params.title = new NolkDesktopDialogPanelTitle(s.settingsMemoryEditTitle(heading));
            params.closeLabel = s.settingsMemoryEditClose();
            // popWith() supplies the result awaited below: false here, true from the save button.
            // Anything but true ends the edit without a request.
            params.onClose = [&route] { route.popWith(false); };
            params.body = field;
            params.primaryAction = NolkDesktopDialogAction {.label = s.settingsMemoryEditSave(),
                                                            .onPressed = [&route] { route.popWith(true); },
                                                            .key = kMemoryEditSaveKey.toString()};
            params.fitContent = true;
            auto *panel = new NolkDesktopDialogPanel(std::move(params));
            panel->setMaximumHeight(nolkPx(kMemoryEditMaxHeight));
            return panel;
        },
        options);
    // The keyboard goes to the text at once.
    if (const QList<NolkDialogRoute *> routes = NolkDialogRoute::openRoutes(); !routes.isEmpty()) {
        // The field is created inside the builder above, so its object name is the way to reach it
        // from here.
        if (auto *field = routes.last()->findChild<NolkTextField *>(kMemoryEditFieldKey.toString()))
            QTimer::singleShot(0, field, [field] {
                // Runs from the event loop, after the work now in progress. The field is also the
                // timer's context object, so the call is dropped if the field is destroyed first.
                field->edit()->setFocus(Qt::OtherFocusReason);
                // The cursor goes behind the existing text, so that typing continues it. The inner
                // editor may be absent, hence the test.
                if (QPlainTextEdit *plain = field->plainTextEdit())
                    plain->moveCursor(QTextCursor::End);
            });
    }
    const std::optional<bool> saved = co_await std::move(asking);
    if (!self || saved != true)
        co_return;
    // A text of nothing but spaces and line breaks trims to an empty one and ends the edit here,
    // with the stored memory unchanged.
    const QString text = edited->trimmed();
    // Copied because another memory may be opened during the save; the copy is compared with the
    // selection when the reply arrives.
    const QString id = self->m_selectedItemId;
    if (text.isEmpty() || id.isEmpty())
        co_return;
    self->m_savingEdit = true;
    self->syncExportButton();
    const SettingsExtrasRepository repository;
    QCoro::Task<std::optional<QJsonObject>> saving = repository.updateMemory(text, id);
    const std::optional<QJsonObject> updated = co_await std::move(saving);
    if (!self)
        co_return;
    // Lowered before the result is looked at, so a failed save does not leave the panel busy.
    self->m_savingEdit = false;
    const S s = S::of(self);
    if (!updated) {
        self->tip(s.settingsMemoryUpdateFailed());
        co_return;
    }
    // The page is replaced only if it still shows the edited memory. The message below appears
    // either way, since the save did succeed.
    if (self->m_subpage == Subpage::detail && self->m_selectedItemId == id) {
        self->m_detail = updated;
        self->rebuild();
    }
    self->tip(s.settingsMemoryUpdatedToast());
}

QCoro::Task<> UserMemoryPanel::_confirmDeleteItem(QPointer<UserMemoryPanel> self)
{
    // Needs a selected memory, and gives up if a deletion is already running when it is called.
    if (!self || self->m_selectedItemId.isEmpty() || self->m_deleting)
        co_return;
    const S s = S::of(self);
    QCoro::Task<bool> asking
        = userMemoryConfirm(self, s.settingsMemoryDeleteItemTitle(), s.settingsMemoryDeleteItemMessage(),
                            s.settingsMemoryDeleteItemConfirm());
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed)
        co_return;
    self->m_deleting = true;
    const SettingsExtrasRepository repository;
    QCoro::Task<bool> deleting = repository.deleteMemory(self->m_selectedItemId);
    const bool deleted = co_await std::move(deleting);
    if (!self)
        co_return;
    // Both outcomes pass through here, so after a failure the user can try again.
    self->m_deleting = false;
    if (!deleted) {
        self->tip(s.settingsMemoryDeleteItemFailed());
        co_return;
    }
    self->tip(s.settingsMemoryDeletedToast());
    // Removing one memory does not tell whether others remain, so that is refreshed here, where
    // deleting all can simply set it to false.
    QCoro::Task<> refreshing = _refreshHasMemories(self);
    co_await std::move(refreshing);
    // Back to the list, with the filter it had.
    QCoro::Task<> listing = _openManage(self);
    co_await std::move(listing);
}

// Unlike the deletion of one item this needs no selection, and it does not change the subpage
// afterwards.
QCoro::Task<> UserMemoryPanel::_confirmDeleteAll(QPointer<UserMemoryPanel> self)
{
    if (!self || self->m_deleting)
        co_return;
    const S s = S::of(self);
    QCoro::Task<bool> asking = userMemoryConfirm(self, s.settingsMemoryDeleteAllTitle(),
                                                 s.settingsMemoryDeleteAllDesc(), s.settingsMemoryDelete());
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed)
        co_return;
    self->m_deleting = true;
    const SettingsExtrasRepository repository;
    QCoro::Task<bool> deleting = repository.deleteAllMemories();
    const bool deleted = co_await std::move(deleting);
    if (!self)
        co_return;
    self->m_deleting = false;
    if (!deleted) {
        self->tip(s.settingsMemoryDeleteFailed());
        co_return;
    }
    // Known without asking the server again, and set before the rebuild so that the new page is
    // built with it.
    self->m_hasMemories = false;
    // The answer may arrive after the user has moved to another subpage, which is then not
    // rebuilt.
    if (self->m_subpage == Subpage::home)
        self->rebuild();
    self->tip(s.settingsMemoryCleared());
}

void UserMemoryPanel::_openExport()
{
    // The address is left alone, so one typed earlier appears in the form again.
    m_subpage = Subpage::exportForm;
    rebuild();
    syncHeader();
}

QWidget *UserMemoryPanel::buildExport()
{
    const S s = S::of(this);
    const QPointer<UserMemoryPanel> self(this);
    auto *body = userMemoryText(s.settingsMemoryExportBody(), NolkTextVariant::body, NolkTextTone::secondary);
    NolkTextField::Params field;
    field.label = s.commonEmail();
    // A fixed example address, the same in every language.
    field.hint = u"name@company.com"_s;
    field.keyboardType = NolkInputType::emailAddress;
    field.text = m_exportEmail;
    // Stores each change in the panel, because _submitExport() reads the address from there and
    // not from the field.
    field.onChanged = [self](const QString &text) {
        if (self)
            self->m_exportEmail = text;
    };
    // The submitted text is ignored: the change handler has already stored it.
    field.onSubmitted = [self](const QString &) {
        if (self && !self->busy())
            spawn(kUserMemoryTag, u"export"_s, _submitExport(self));
    };
    auto *email = new NolkTextField(std::move(field));
    email->setObjectName(kMemoryExportEmailKey.toString());
    NolkDesktopActionGroup::Params actions;
    // No press handler is given here. syncExportButton() attaches it, so that it can also take it
    // away while a request runs.
    actions.primaryLabel = s.commonExport();
    auto *group = new NolkDesktopActionGroup(std::move(actions));
    m_exportButton = group->primaryButton();
    m_exportButton->setObjectName(kMemoryExportButtonKey.toString());
    auto *view = new SettingsPanelScrollView({body, email});
    view->column()->setSpacing(int(nolkSpace(this).groupDefault()));
    // Before the column's closing stretch: the button follows the field.
    const int end = view->column()->count() - 1;
    // The column's own spacing still applies between the field and the button, so only the
    // difference is inserted: with 16 for the group and 24 for the section this adds 8, and the
    // gap becomes 24.
    view->column()->insertSpacing(end, int(nolkSpace(this).sectionDefault()) - int(nolkSpace(this).groupDefault()));
    // If the column holds the text, the field and the stretch, count() is 3 and end is 2. The
    // spacing takes index 2, the button index 3, and the stretch moves to 4.
    view->column()->insertWidget(end + 1, group, 0, Qt::AlignTrailing);
    // Comes after m_exportButton is set, as it would return at once otherwise and the button would
    // do nothing.
    syncExportButton();
    return view;
}

// Loading and deaf while any request of the panel runs.
void UserMemoryPanel::syncExportButton()
{
    // No form has been built yet, or its button has been destroyed with it. Callers therefore need
    // not check which subpage is shown.
    if (!m_exportButton)
        return;
    m_exportButton->setLoading(busy());
    const QPointer<UserMemoryPanel> self(this);
    // Both branches are spelled out as std::function because the conditional operator needs one
    // common type, which an empty function and a bare lambda do not offer by themselves.
    m_exportButton->setOnPressed(busy() ? std::function<void()>() : std::function<void()>([self] {
        spawn(kUserMemoryTag, u"export"_s, _submitExport(self));
    }));
}

QCoro::Task<> UserMemoryPanel::_submitExport(QPointer<UserMemoryPanel> self)
{
    // The last gate before the request, whether it comes from the button or from the field. busy()
    // also covers a running deletion or edit save, not just another export.
    if (!self || self->busy())
        co_return;
    DataExportSubmit submit;
    // The flag changes before the button is synced, because the button takes its state from
    // busy().
    submit.setRunning = [self](bool running) {
        if (!self)
            return;
        self->m_exporting = running;
        self->syncExportButton();
    };
    // The lambda captures nothing, so its coroutine does not depend on a closure that may be gone
    // when it resumes. The address is a parameter by value and lives in the coroutine's frame.
    submit.request = [](QString address) -> QCoro::Task<bool> {
        const SettingsExtrasRepository repository;
        QCoro::Task<bool> requesting = repository.exportMemoryToEmail(address);
        co_return co_await std::move(requesting);
    };
    submit.failed = S::of(self).settingsMemoryExportFailed();
    QCoro::Task<bool> submitting = submitDataExport(self.data(), self->m_exportEmail, std::move(submit));
    const bool accepted = co_await std::move(submitting);
    // An export accepted after the user has left the form does not pull them to the closing page.
    if (!self || !accepted || self->m_subpage != Subpage::exportForm)
        co_return;
    self->m_subpage = Subpage::exportDone;
    self->rebuild();
    self->syncHeader();
}

QWidget *UserMemoryPanel::buildExportDone()
{
    const S s = S::of(this);
    auto *view = new QWidget;
    view->setObjectName(kMemoryExportDoneKey.toString());
    auto *outer = new QVBoxLayout(view);
    // This stretch and its equal at the end share the free height, which centres the column
    // vertically.
    outer->addStretch(1);
    auto *glyph = new NolkStatusGlyph(u"assets/icons/nolk/check.svg"_s, NolkTone::success, false,
                                      s.settingsMemoryExportSuccessA11y());
    glyph->setFixedSize(glyph->sizeHint());
    auto *title = userMemoryText(s.settingsMemoryExportSubmitted(), NolkTextVariant::titleSmall, NolkTextTone::primary,
                                 {}, NolkTextWeight::semibold);
    title->setTextAlign(Qt::AlignHCenter);
    title->setHeading(true);
    auto *message
        = userMemoryText(s.settingsMemoryExportSubmittedBody(), NolkTextVariant::caption, NolkTextTone::secondary);
    message->setTextAlign(Qt::AlignHCenter);
    auto *done = new NolkButton(s.commonDone());
    done->setObjectName(kMemoryExportDoneButtonKey.toString());
    done->setVariant(NolkButtonVariant::primary);
    const QPointer<UserMemoryPanel> self(this);
    // Calls a member directly instead of starting a coroutine that tests the pointer, so the test
    // is made here.
    done->setOnPressed([self] {
        if (self)
            self->_goHome();
    });
    auto *column = new QWidget;
    column->setMaximumWidth(nolkPx(kMemoryExportDoneWidth));
    auto *layout = new QVBoxLayout(column);
    layout->setSpacing(int(nolkSpace(this).stackRelated()));
    layout->addWidget(glyph, 0, Qt::AlignHCenter);
    layout->addWidget(title);
    layout->addWidget(message);
    // Adds to the layout's own spacing, so the gap above the button is twice the others: a spacing
    // of 12 gives 24.
    layout->addSpacing(int(nolkSpace(this).stackRelated()));
    layout->addWidget(done, 0, Qt::AlignHCenter);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return view;
}

} // namespace nolk
