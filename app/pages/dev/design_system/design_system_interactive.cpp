/*
 * Builds live demo sections of a design gallery: buttons, fields, selection controls, a message
 * composer, detail and settings rows, and a drawer. A section reads spacing and colours from the
 * context widget while it is constructed, creates its controls, and lays them out through shared
 * ds helpers. Where a demo value is tracked, the control's handler stores it in a member of the
 * section and then passes it back to the control, along with others that show the same value.
 * Handlers capture the section and look up control pointers when they run, so a pointer may be
 * assigned after its handler is written. The functions at the end hand out the otherwise private
 * classes as plain widgets.
 */
#include "app/pages/dev/design_system/design_system_interactive.h"

#include "app/pages/dev/design_system/design_system_blocks.h"
#include "app/pages/dev/design_system/design_system_taxonomy.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_otp_field.h"
#include "app/widgets/base/nolk_segmented_control.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_switch.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/composite/nolk_identity.h"

#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Icons that appear in more than one specimen; an asset used once is spelled out at its call.
const QString kIconPlus = u"assets/icons/nolk/plus.svg"_s;
const QString kIconMic = u"assets/icons/nolk/mic.svg"_s;
const QString kIconFolder = u"assets/icons/nolk/folder.svg"_s;
const QString kIconRecorder = u"assets/icons/nolk/device-recorder.svg"_s;

// Pressed, the specimen does nothing; given, it is drawn enabled.

QWidget *dsFixedWidth(QWidget *widget, int width)
{
    // Hands the widget back so that a width can be set inside a list of children. The result is a
    // plain QWidget, so a caller that still needs the concrete type has to keep its own pointer.
    widget->setFixedWidth(width);
    return widget;
}

// Leaving out the handler gives a button that can be pressed without effect. Passing {} instead
// leaves it with no handler, which is how the delete specimen further down is made, so the two are
// not interchangeable.
NolkIconButton *dsIconButton(const QString &icon, const QString &tooltip, NolkControlSize size,
                             std::function<void()> onPressed = dsNothing)
{
    auto *button = new NolkIconButton(icon, tooltip);
    button->setToolTip(tooltip);
    button->setSize(size);
    button->setOnPressed(std::move(onPressed));
    return button;
}

// Callers spell out the type, as in dsSegments<QString>, because a lambda gives the compiler
// nothing to deduce T from through std::function. With T named, the lambdas convert in the
// ordinary way.
template<typename T>
NolkSegmentedControl<T> *dsSegments(const QList<T> &options, const T &value, std::function<QString(const T &)> labelOf,
                                    std::function<void(const T &)> onChanged, NolkSegmentedSize size)
{
    typename NolkSegmentedControl<T>::Params params;
    params.value = value;
    params.options = options;
    params.labelOf = std::move(labelOf);
    params.onChanged = std::move(onChanged);
    params.size = size;
    return new NolkSegmentedControl<T>(std::move(params));
}

// A borderless text input in the body style whose direction follows what is typed.
// Bare of the application's sheet, which would frame and fill it in the app's colours.
template<typename Edit>
Edit *dsBareInput(const QWidget *context, Edit *edit, const QString &className)
{
    // Colours and type are read from the context, not from the edit, which has no parent yet and
    // so no place in the themed tree. They are read once, so an edit that is already built keeps
    // the look it was given.
    const NolkColors colors = nolk(context);
    const NolkTextStyle body = nolkType(context).bodyDefault;
    // The class name has to be that of the edit being styled; both callers pass the Qt class they
    // have just created.
    edit->setStyleSheet(nolkBareEditStyleSheet(className, body, colors.textPrimary, colors.backgroundSelection,
                                               colors.textSelection, QMargins()));
    // After the sheet, which derives the hint's colour from the text's.
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, colors.textPrimary);
    palette.setColor(QPalette::PlaceholderText, colors.textTertiary);
    palette.setColor(QPalette::Base, Qt::transparent);
    edit->setPalette(palette);
    // The composer measures its line height from this font, so it has to be set before the edit is
    // handed over.
    edit->setFont(body.font());
    new NolkAdaptiveInputDirection(edit, edit);
    return edit;
}

QPlainTextEdit *dsPlainInput(const QWidget *context, const QString &text, const QString &hint)
{
    // Frame, document margin and viewport fill are taken away so that only the text is left, on
    // whatever surface lies behind it.
    auto *edit = dsBareInput(context, new QPlainTextEdit(text), u"QPlainTextEdit"_s);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setPlaceholderText(hint);
    // The composer computes its height from text lines alone. Qt's default document margin would
    // take room from that height and cut into the last visible line.
    edit->document()->setDocumentMargin(0);
    edit->viewport()->setAutoFillBackground(false);
    return edit;
}

QLineEdit *dsLineInput(const QWidget *context, const QString &text)
{
    // The single-line counterpart of dsPlainInput: frame and text margins go, so the text starts
    // at the widget's own edge and lines up with its neighbours in a layout.
    auto *edit = dsBareInput(context, new QLineEdit(text), u"QLineEdit"_s);
    edit->setFrame(false);
    edit->setTextMargins(0, 0, 0, 0);
    return edit;
}

// The composer: two lines high, growing to three, then scrolling.
class DsComposerSpecimen final : public QWidget {
public:
    // The edit must arrive styled and with its placeholder set, since the constructor reads its
    // font for the line height and its hint for the accessible name. Adding it to the column makes
    // it a child of this widget tree, so the caller must not delete it.
    DsComposerSpecimen(const QWidget *context, QPlainTextEdit *edit)
        : m_edit(edit)
    {
        setObjectName(u"ds-composer"_s);
        setMaximumWidth(560);
        const NolkSpaceMetrics space = nolkSpace(context);
        const QFontMetricsF metrics(m_edit->font());
        // Kept as a fraction and rounded only after multiplying, so that the rounding error of one
        // line is not repeated for three.
        m_line = metrics.lineSpacing();
        m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_edit->setObjectName(u"ds-composer-input"_s);
        m_edit->setAccessibleName(m_edit->placeholderText());
        // Typing, pasting and deleting can change the number of lines, so the height is worked out
        // again on any change of the document. With this widget as the receiver, Qt drops the
        // connection when the widget goes.
        QObject::connect(m_edit->document(), &QTextDocument::contentsChanged, this, [this] { fitLines(); });
        auto *tools = new QHBoxLayout;
        tools->setSpacing(int(space.stackRelated()));
        tools->addWidget(dsIconButton(kIconPlus, dsText(u"composerAttach"), NolkControlSize::xs));
        tools->addWidget(dsIconButton(kIconMic, dsText(u"controlsVoice"), NolkControlSize::xs));
        tools->addStretch(1);
        tools->addWidget(dsButton(dsText(u"composerSend"), NolkButtonVariant::primary, NolkControlSize::xs));
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(int(space.stackRelated()));
        column->addWidget(m_edit);
        column->addLayout(tools);
        auto *surface = new NolkSurface(NolkSurfaceVariant::outline, content);
        const int inset = int(space.insetControl());
        surface->setPadding(QMargins(inset, inset, inset, inset));
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(surface);
        // The first fit is made by hand: the text was already in the edit before the connection
        // above existed, so no signal announces it.
        fitLines();
    }
    int visibleLines() const { return m_lines; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // A new width can wrap the same text into more or fewer lines. The document does not
        // change then and sends no contentsChanged, so resizing needs its own call.
        QWidget::resizeEvent(event);
        fitLines();
    }

private:
    void fitLines()
    {
        // Lines as wrapped at the input's width: two at least, three at most.
        int lines = 0;
        // Walks the paragraphs and adds up their wrapped lines. A paragraph that has not been laid
        // out yet reports no lines and is counted as one, so the sum is never below the number of
        // paragraphs.
        const QTextDocument *document = m_edit->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        // One short paragraph counts 1 and is shown as 2 lines; a paragraph wrapped into 2
        // followed by an empty one counts 3; seven lines are shown as 3, and the scroll bar
        // reaches the rest.
        m_lines = std::clamp(lines, 2, 3);
        // Rounded up so that a fractional line height does not clip the last line. With a line of
        // 19.5, two lines give 39 + 2 = 41 pixels, and three give 58.5, rounded to 59, + 2 = 61.
        m_edit->setFixedHeight(int(std::ceil(m_line * m_lines)) + 2);
    }

    QPlainTextEdit *m_edit = nullptr;
    qreal m_line = 0;
    int m_lines = 2;
};

// A labelled avatar of the avatar showcase.
QWidget *dsAvatarItem(const QWidget *context, const QString &label, NolkAvatar *avatar)
{
    return dsColumn({avatar, new NolkMonoLabel(label, NolkTextTone::tertiary, NolkTextWeight::medium)},
                    int(nolkSpace(context).inlineTight()), Qt::AlignLeft);
}

// A row of a settings or attribute list.
struct DsAttrRow {
    // Rows are filled in by position in braces, so the order of these fields is part of how they
    // are used: a field added in the middle would shift the values of existing rows. An empty
    // value, icon or description simply leaves its part out.
    QString label;
    QString value;
    QString iconAsset;
    NolkTextTone valueTone = NolkTextTone::primary;
    QString description;
    // Optional control at the end of the row. Once the row is built, Qt's parenting makes the row
    // its owner, so one widget cannot serve two rows.
    QWidget *trailing = nullptr;
    // Draws a line below the row, not above it; in a settings group the last row leaves it off.
    bool showDivider = false;
};

QWidget *dsSettingsAttrRow(const QWidget *context, const DsAttrRow &spec)
{
    // Reads from left to right as icon, label over description, value, trailing control. The
    // layout for these has no parent at first; its widgets become children of the holder when the
    // layout is added to the holder's column.
    const NolkSpaceMetrics space = nolkSpace(context);
    auto *row = new QHBoxLayout;
    // The insets belong to the inner row, not to the holder, so the divider added below runs the
    // full width while the text stays inset.
    row->setContentsMargins(int(space.insetCard()), int(space.insetControl()), int(space.insetCard()),
                            int(space.insetControl()));
    row->setSpacing(int(space.insetControl()));
    if (!spec.iconAsset.isEmpty()) {
        auto *icon = new NolkIcon(spec.iconAsset);
        // Names a colour role by pointer to member instead of passing a colour, which leaves the
        // lookup of the actual colour to the icon.
        icon->setColorRole(&NolkColors::textSecondary);
        row->addWidget(icon);
    }
    QList<QWidget *> texts {dsLine(spec.label, NolkTextVariant::body)};
    if (!spec.description.isEmpty())
        texts.append(dsLine(spec.description, NolkTextVariant::caption, NolkTextTone::secondary));
    // The texts take the stretch and so push the value and the trailing control to the far edge,
    // whatever the length of the label.
    row->addWidget(dsColumn(texts, int(space.inlineTight()), Qt::AlignLeft), 1);
    if (!spec.value.isEmpty())
        row->addWidget(dsLine(spec.value, NolkTextVariant::body, spec.valueTone));
    if (spec.trailing)
        row->addWidget(spec.trailing);
    auto *holder = new QWidget;
    holder->setObjectName(u"ds-settings-row"_s);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(row);
    if (spec.showDivider)
        column->addWidget(new NolkDivider(Qt::Horizontal));
    return holder;
}

NolkSurface *dsBareSurface(QWidget *child)
{
    // Made for children that bring their own insets. Without padding their dividers reach the
    // edges of the surface, and clipping is turned on because content then runs right up to its
    // outline.
    auto *surface = new NolkSurface(NolkSurfaceVariant::outline, child);
    surface->setPadding(QMargins());
    surface->setClip(true);
    return surface;
}

// A settings pane's empty stage: a titled header over its empty state.
QWidget *dsSettingsEmptyStage(const QWidget *context, const QString &title, NolkEmptyState *emptyState)
{
    // The header and the stage have fixed heights, and the empty state gets what is left: of 320
    // pixels the header takes 56, which leaves 264 less the divider and any border. Equal heights
    // also keep two stages level when they stand side by side.
    const NolkSpaceMetrics space = nolkSpace(context);
    auto *header = new QWidget;
    header->setFixedHeight(56);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(int(space.insetCard()), 0, int(space.insetCard()), 0);
    headerRow->addWidget(dsLine(title, NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold));
    headerRow->addStretch(1);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(new NolkDivider(Qt::Horizontal));
    column->addWidget(emptyState, 1);
    auto *stage = dsBareSurface(content);
    stage->setFixedHeight(320);
    return stage;
}

// A section's demo values live in its widget, which the page replaces on
// every change of category, style or brightness: nothing outlives it. The
// handlers capture the section, which owns every control that calls them.
class DsDemoSection : public QWidget {
public:
    DsDemoSection()
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
    }

protected:
    // Adds to the column and does not replace: a second call would put another body below the
    // first. Each section therefore calls it once, when its controls have been built.
    void setBody(QWidget *body) { layout()->addWidget(body); }
};

// Builders that only draw are static; the others create controls whose handlers write to the
// members below. A builder that starts tracking a value has to stop being static, as its handler
// needs the section.
class DsControlsSection final : public DsDemoSection {
public:
    // These starting values must be set before the body runs, because the builders compare against
    // them to decide what is drawn as selected. A choice is remembered by its displayed text, so
    // labels within one group have to differ: two equal ones would both be drawn as selected.
    explicit DsControlsSection(const QWidget *context)
        : m_chip(dsText(u"controlsChipRecording"))
        , m_segment(dsText(u"controlsDay"))
        , m_otp(u"428"_s)
        , m_contact(dsText(u"controlsContactName"))
    {
        const NolkSpaceMetrics space = nolkSpace(context);
        const int control = int(space.insetControl());
        setBody(
            dsSectionBody(context,
                          {dsSectionHeader(context, u"05"_s, dsText(u"controlsTitle"), dsText(u"controlsDescription")),
                           dsShowcase(context, dsText(u"controlsButtons"),
                                      u"primary · accent · secondary · tonal · ghost · confirm · danger · inactive"_s,
                                      dsWrap(buttonVariants(), control)),
                           dsShowcase(context, dsText(u"controlsSizes"), {}, buttonSizes(context)),
                           dsShowcase(context, dsText(u"controlsFields"), {}, fields(context)),
                           dsShowcase(context, dsText(u"controlsOtp"), {}, otpField()),
                           dsShowcase(context, dsText(u"controlsSelection"), {}, selection(context)),
                           dsShowcase(context, u"Avatar"_s, dsText(u"controlsAvatarCaption"), avatars(context)),
                           dsShowcase(context, u"Primitives"_s, {}, primitives(context))}));
    }

private:
    static QList<QWidget *> buttonVariants()
    {
        // The pairs put the written name next to its enumerator, so a new variant needs one more
        // line here, and also a word in the caption that the showcase passes.
        QList<QWidget *> buttons;
        for (const auto &[variant, name] : QList<std::pair<NolkButtonVariant, QString>> {
                 {NolkButtonVariant::primary, u"primary"_s},
                 {NolkButtonVariant::accent, u"accent"_s},
                 {NolkButtonVariant::secondary, u"secondary"_s},
                 {NolkButtonVariant::tonal, u"tonal"_s},
                 {NolkButtonVariant::ghost, u"ghost"_s},
                 {NolkButtonVariant::danger, u"danger"_s},
                 {NolkButtonVariant::confirm, u"confirm"_s},
                 {NolkButtonVariant::inactive, u"inactive"_s},
             })
            buttons.append(dsButton(name, variant, NolkControlSize::sm));
        // The empty handler is the only thing that sets this button apart from the primary one; no
        // separate call disables it.
        NolkButton *disabled = dsButton(u"disabled"_s, NolkButtonVariant::primary, NolkControlSize::sm, {});
        disabled->setObjectName(u"ds-button-disabled"_s);
        // Keeps the default handler, so its look comes from the loading state alone.
        NolkButton *loading = dsButton(u"loading"_s, NolkButtonVariant::primary, NolkControlSize::sm);
        loading->setObjectName(u"ds-button-loading"_s);
        loading->setLoading(true);
        return buttons << disabled << loading;
    }

    static QWidget *buttonSizes(const QWidget *context)
    {
        const NolkSpaceMetrics space = nolkSpace(context);
        QList<QWidget *> sizes;
        // The label takes its number from the control metric, rounded to a whole pixel, so it
        // follows the metric when that changes. A height of 31.6 would be written as 32.
        for (const auto &[size, name] : QList<std::pair<NolkControlSize, QString>> {{NolkControlSize::xs, u"xs"_s},
                                                                                    {NolkControlSize::sm, u"sm"_s},
                                                                                    {NolkControlSize::md, u"md"_s},
                                                                                    {NolkControlSize::lg, u"lg"_s}})
            sizes.append(dsButton(name + u" · "_s + QString::number(std::lround(nolkControlHeight(size))),
                                  NolkButtonVariant::secondary, size));
        // The fixed 320 pixels leave spare room around a short label. Only then can the two
        // placements be told apart: an icon at the button's edge, or one next to the text.
        const auto fullWidth = [](const QString &label, NolkButtonAccessoryPlacement placement) {
            NolkButton *button = dsButton(label, NolkButtonVariant::primary, NolkControlSize::sm);
            button->setLeadingIcon(kIconPlus);
            button->setFullWidth(true);
            button->setAccessoryPlacement(placement);
            return dsFixedWidth(button, 320);
        };
        NolkIconButton *voice = dsIconButton(kIconMic, dsText(u"controlsVoice"), NolkControlSize::sm);
        voice->setSelected(true);
        // The empty handler is passed on purpose, in contrast to the other icon buttons in this
        // row, which take the default one.
        NolkIconButton *trash
            = dsIconButton(u"assets/icons/nolk/trash.svg"_s, dsText(u"controlsDelete"), NolkControlSize::sm, {});
        trash->setObjectName(u"ds-icon-delete"_s);
        QWidget *icons = dsRow(
            {dsIconButton(u"assets/icons/nolk/search.svg"_s, dsText(u"controlsSearch"), NolkControlSize::sm), voice,
             dsIconButton(u"assets/icons/nolk/ellipsis.svg"_s, dsText(u"controlsMore"), NolkControlSize::xs), trash},
            int(space.stackRelated()));
        QWidget *wrap = dsWrap(sizes, int(space.insetControl()));
        return dsColumn({wrap, fullWidth(dsText(u"controlsNewChat"), NolkButtonAccessoryPlacement::edge),
                         fullWidth(dsText(u"controlsAdjacent"), NolkButtonAccessoryPlacement::adjacent), icons},
                        int(space.insetControl()));
    }

    static QWidget *fields(const QWidget *context)
    {
        // Each field shows a different part of the parameters: the title has helper text, the
        // email an error, and the compact one a hint without a label. No change handler is given,
        // so the section does not learn what is typed.
        NolkTextField::Params title;
        title.label = dsText(u"controlsMeetingTitle");
        title.hint = dsText(u"controlsMeetingTitleHint");
        title.supportingText = dsText(u"controlsMeetingTitleHelper");
        NolkTextField::Params email;
        email.label = dsText(u"controlsEmail");
        email.hint = u"name@example.com"_s;
        email.errorText = dsText(u"controlsEmailError");
        NolkTextField::Params compact;
        compact.hint = dsText(u"controlsCompactHint");
        compact.size = NolkTextFieldSize::compact;
        NolkTextArea::AreaParams note;
        note.label = dsText(u"controlsNote");
        note.hint = dsText(u"controlsNoteHint");
        note.minLines = 4;
        return dsColumn(
            {dsFixedWidth(new NolkTextField(title), 420), dsFixedWidth(new NolkTextField(email), 420),
             dsFixedWidth(new NolkSearchField(dsText(u"controlsSearchHint")), 420),
             dsFixedWidth(new NolkTextField(compact), 260), dsFixedWidth(new NolkTextArea(note), 420),
             dsFixedWidth(new NolkInlineTextField(dsText(u"controlsNickname"), dsText(u"controlsNicknameHint")), 420)},
            int(nolkSpace(context).pageGutter()), Qt::AlignLeft);
    }

    QWidget *otpField()
    {
        // Three digits are given for a length of six, so the specimen starts out half filled and
        // shows both filled and empty places.
        NolkOtpField::Params params;
        params.value = m_otp;
        params.length = 6;
        // The handler receives the whole code, not the last digit, and replaces the stored one
        // with it. It reads m_otpField when it runs, which is why the member may be assigned only
        // after the handler has been moved into the field.
        params.onChanged = [this](const QString &value) {
            m_otp = value;
            m_otpField->setValue(value);
        };
        m_otpField = new NolkOtpField(std::move(params));
        m_otpField->setObjectName(u"ds-otp"_s);
        auto *holder = dsColumn({m_otpField}, 0, Qt::AlignLeft);
        return holder;
    }

    QWidget *selection(const QWidget *context)
    {
        const NolkSpaceMetrics space = nolkSpace(context);
        const int related = int(space.stackRelated());
        const QStringList segmentValues {dsText(u"controlsDay"), dsText(u"controlsWeek"), dsText(u"controlsMonth")};
        const auto label = [](const QString &value) { return value; };
        // Both segmented controls get a copy of this handler and show one shared value. Choosing
        // the week in the compact control therefore moves the standard one as well. The list it
        // walks is still empty here and is filled once both controls exist.
        const auto choose = [this](const QString &value) {
            m_segment = value;
            for (NolkSegmentedControl<QString> *control : std::as_const(m_segments))
                control->setValue(value);
        };
        auto *standard = dsSegments<QString>(segmentValues, m_segment, label, choose, NolkSegmentedSize::standard);
        standard->setObjectName(u"ds-segments-standard"_s);
        standard->setFixedWidth(360);
        auto *compact = dsSegments<QString>(segmentValues, m_segment, label, choose, NolkSegmentedSize::compact);
        compact->setObjectName(u"ds-segments-compact"_s);
        // Must list every control that was given the handler above: one left out would keep
        // showing its old segment after a choice.
        m_segments = {standard, compact};

        // Both chip rows register in the same list and form a single group, although they differ
        // in size and labels. Pressing the unread chip in the compact row clears the recording
        // chip in this one.
        QWidget *regularChips = chipRow({dsText(u"controlsChipRecording"), dsText(u"controlsChipDocument"),
                                         dsText(u"controlsChipCalendar"), dsText(u"controlsChipKnowledge")},
                                        false, related);
        QWidget *compactChips
            = chipRow({dsText(u"controlsChipAll"), dsText(u"controlsChipUnread"), dsText(u"controlsChipArchived")},
                      true, related);

        // The callback goes through the member because the pointer does not exist yet while the
        // constructor's arguments are being evaluated.
        m_agreement = new NolkCheckbox(m_agreed, dsText(u"controlsAgreement"), [this](bool value) {
            m_agreed = value;
            m_agreement->setValue(value);
        });
        m_agreement->setObjectName(u"ds-agreement"_s);
        m_agreement->setLabelTone(NolkTextTone::primary);
        // Shows a look only: its handler drops the value and hands nothing back to the checkbox,
        // and no member records it.
        auto *authCheck = new NolkCheckbox(true, dsText(u"controlsAuthCheckbox"), [](bool) {});
        authCheck->setLabelTone(NolkTextTone::secondary);
        authCheck->setSize(NolkCheckboxSize::auth);

        QList<QWidget *> marks;
        // Covers both kinds unselected and selected, then adds the disabled look once, on a
        // selected multi mark.
        for (const auto &[kind, selected, off] :
             QList<std::tuple<NolkSelectionMarkKind, bool, bool>> {{NolkSelectionMarkKind::single, false, false},
                                                                   {NolkSelectionMarkKind::single, true, false},
                                                                   {NolkSelectionMarkKind::multi, false, false},
                                                                   {NolkSelectionMarkKind::multi, true, false},
                                                                   {NolkSelectionMarkKind::multi, true, true}}) {
            auto *mark = new NolkSelectionMark(kind, selected);
            mark->setDisabled(off);
            marks.append(mark);
        }

        m_switch = new NolkSwitch(m_transcribe, dsText(u"controlsAutoTranscribe"), true, [this](bool value) {
            m_transcribe = value;
            m_switch->setValue(value);
        });
        m_switch->setObjectName(u"ds-auto-transcribe"_s);
        m_switch->setFixedWidth(320);

        // The holder stays while the contact rows inside it are replaced, so the surrounding
        // layout never has to be touched. Its column must be installed before buildContacts runs,
        // which fetches it from here.
        m_contactsHolder = new QWidget;
        m_contactsHolder->setObjectName(u"ds-contacts"_s);
        m_contactsHolder->setFixedWidth(360);
        auto *contactColumn = new QVBoxLayout(m_contactsHolder);
        contactColumn->setContentsMargins(0, 0, 0, 0);
        contactColumn->setSpacing(0);
        buildContacts();

        auto *spinner = new NolkSpinner;
        spinner->setColor(nolk(context).actionAccent);
        QWidget *spinnerRow = dsRow({spinner, dsLine(dsText(u"controlsSpinner"), NolkTextVariant::body)}, related);
        return dsColumn({standard, compact, regularChips, compactChips, m_agreement, authCheck,
                         dsRow(marks, int(space.insetCard())), m_switch, m_contactsHolder,
                         dsFixedWidth(new NolkProgress(0.64, NolkProgressTone::accent, dsText(u"controlsUsage")), 360),
                         spinnerRow},
                        int(space.pageGutter()), Qt::AlignLeft);
    }

    // Adds to m_chips and does not clear it, so a further call extends the existing group instead
    // of starting a new one.
    QWidget *chipRow(const QStringList &labels, bool compact, int spacing)
    {
        QList<QWidget *> chips;
        for (const QString &text : labels) {
            auto *chip = new NolkChip(text, compact);
            chip->setObjectName(u"ds-chip-"_s + text);
            chip->setAppearance(NolkChipAppearance::outline);
            chip->setFocusPolicy(Qt::StrongFocus);
            chip->setSelected(text == m_chip);
            // The text is captured by value because the loop's reference is gone long before a
            // press. A press sets every chip of the group by comparing labels, so pressing the
            // selected chip leaves it selected: a choice can be moved but not removed.
            chip->setOnPressed([this, text] {
                m_chip = text;
                for (const auto &[label, each] : std::as_const(m_chips))
                    each->setSelected(label == text);
            });
            m_chips.append({text, chip});
            chips.append(chip);
        }
        return dsWrap(chips, spacing);
    }

    // A contact row draws the selection it was built with: the rows are built again on a tap,
    // the old ones going once their press is over.
    void buildContacts()
    {
        // The cast is unchecked and holds only because selection() gives the holder a QVBoxLayout;
        // another kind of layout there would need a change here as well.
        auto *column = static_cast<QVBoxLayout *>(m_contactsHolder->layout());
        for (NolkCompactContactRow *old : std::as_const(m_contacts)) {
            // Deletion waits for the event loop, and until then the old rows are still in the
            // column. A hidden widget takes no room in a Qt layout, so hiding them keeps old and
            // new rows from showing together.
            old->hide();
            old->deleteLater();
        }
        // Without this the next tap would walk over rows that have been deleted by then.
        m_contacts.clear();
        // Creates one row and records it for the next rebuild. The name serves as the key: tapping
        // the second speaker stores that name, and in the rebuild only the row with the same name
        // is given selected = true.
        const auto row = [this](const QString &name, std::optional<QString> detail, const QString &meta, bool divider) {
            NolkCompactContactRow::Params params;
            params.name = name;
            params.avatarTone = NolkAvatarTone::neutral;
            params.detail = std::move(detail);
            params.meta = meta;
            params.showDivider = divider;
            params.selected = name == m_contact;
            // Runs on behalf of a row that buildContacts is about to retire. That row has to
            // outlive the call, so the rebuild must not delete it directly.
            params.onTap = [this, name] {
                m_contact = name;
                buildContacts();
            };
            auto *contact = new NolkCompactContactRow(std::move(params));
            contact->setFocusPolicy(Qt::StrongFocus);
            m_contacts.append(contact);
            return contact;
        };
        // Both rows are recreated in a fixed order, so the list looks the same after a tap except
        // for the selection. Only the first asks for a divider, as nothing follows the second.
        column->addWidget(row(dsText(u"controlsContactName"), dsText(u"controlsContactSubtitle"),
                              dsText(u"controlsContactTrailing"), true));
        column->addWidget(row(dsText(u"controlsSpeakerTwo"), std::nullopt, dsText(u"controlsAutoDetected"), false));
    }

    static QWidget *avatars(const QWidget *context)
    {
        const NolkSpaceMetrics space = nolkSpace(context);
        const int control = int(space.insetControl());
        const auto heading = [](const QString &text) {
            return new NolkMonoLabel(text, NolkTextTone::tertiary, NolkTextWeight::medium);
        };
        const QList<std::pair<NolkAvatarSize, QString>> sizes {
            {NolkAvatarSize::sm, u"sm"_s}, {NolkAvatarSize::md, u"md"_s}, {NolkAvatarSize::lg, u"lg"_s}};
        QList<QWidget *> bySize, byDefault;
        // Each size is drawn twice, once with a letter and once with a picture, so the two rows
        // can be compared column by column.
        for (const auto &[size, name] : sizes) {
            bySize.append(dsAvatarItem(context, name, new NolkAvatar(u"L"_s, size, NolkAvatarTone::brand)));
            byDefault.append(
                dsAvatarItem(context, name,
                             new NolkAvatar(dsText(u"controlsAvatarDefaultLabel"), size, NolkAvatarTone::brand,
                                            u"assets/images/personal-center-avatar.png"_s)));
        }
        // The size is held at md here so that the tone is the main difference between the items.
        QList<QWidget *> byTone {
            dsAvatarItem(context, u"brand"_s,
                         new NolkAvatar(dsText(u"controlsAvatarLemon"), NolkAvatarSize::md, NolkAvatarTone::brand)),
            dsAvatarItem(context, u"neutral"_s, new NolkAvatar(u"AL"_s, NolkAvatarSize::md, NolkAvatarTone::neutral)),
            dsAvatarItem(context, u"soft"_s, new NolkAvatar(u"NK"_s, NolkAvatarSize::md, NolkAvatarTone::soft)),
        };
        // The pixel sizes in the first heading are plain text, unlike the button sizes, which are
        // read from the metrics. A change to the avatar sizes has to be repeated here.
        return dsColumn({heading(u"SIZE · SM 34 · MD 40 · LG 44"_s), dsRow(bySize, control),
                         heading(u"TONE · BRAND · NEUTRAL · SOFT"_s), dsRow(byTone, control),
                         heading(dsText(u"controlsAvatarDefaultHeading")), dsRow(byDefault, control),
                         dsLine(dsText(u"controlsAvatarNote"), NolkTextVariant::caption, NolkTextTone::secondary)},
                        control, Qt::AlignLeft);
    }

    static QWidget *primitives(const QWidget *context)
    {
        const NolkSpaceMetrics space = nolkSpace(context);
        auto *holder = new QWidget;
        auto *wrap = new QHBoxLayout(holder);
        wrap->setContentsMargins(0, 0, 0, 0);
        wrap->setSpacing(int(space.insetCard()));
        wrap->addWidget(new NolkBadge(u"Badge"_s, NolkTone::accent), 0, Qt::AlignVCenter);
        wrap->addWidget(new NolkStatusDot(dsText(u"controlsOnline"), NolkStatusDotStatus::success, true), 0,
                        Qt::AlignVCenter);
        wrap->addWidget(new NolkSectionLabel(u"SECTION LABEL"_s, 0.0), 0, Qt::AlignVCenter);
        // The stretch takes the spare width, which keeps the primitives at the left in their
        // natural sizes.
        wrap->addStretch(1);
        return holder;
    }

    // Label of the chosen chip, shared by the regular and the compact row.
    QString m_chip;
    QString m_segment;
    QString m_otp;
    QString m_contact;
    bool m_agreed = true;
    bool m_transcribe = true;
    // These pointers do not own anything: the controls belong to the widget tree under this
    // section. They are kept so that handlers can pass a value back.
    NolkOtpField *m_otpField = nullptr;
    NolkCheckbox *m_agreement = nullptr;
    NolkSwitch *m_switch = nullptr;
    QWidget *m_contactsHolder = nullptr;
    QList<NolkSegmentedControl<QString> *> m_segments;
    // Chips with their labels, in the order they were built. They live as long as the section, so
    // the list is never emptied.
    QList<std::pair<QString, NolkChip *>> m_chips;
    // Only the rows of the latest build; rows waiting to be deleted are no longer in it.
    QList<NolkCompactContactRow *> m_contacts;
};

// The inputs and the conversation sections: each holds the composer's own text.
class DsComposerSection final : public DsDemoSection {
public:
    // The key picks the layout and is also passed on to the category section. Only "inputs" is
    // compared, so any other key gives the conversation layout.
    DsComposerSection(const QWidget *context, const QString &key)
    {
        // Created before the branch because both layouts show the composer; whichever branch runs
        // must place it, since it has no parent until then.
        m_edit = dsPlainInput(context, dsText(u"composerText"), dsText(u"composerHint"));
        auto *composer = new DsComposerSpecimen(context, m_edit);
        const NolkSpaceMetrics space = nolkSpace(context);
        if (key == u"inputs"_s) {
            NolkTextField::Params name;
            name.label = dsText(u"inputsName");
            name.hint = dsText(u"inputsNameHint");
            NolkTextArea::AreaParams explain;
            explain.label = dsText(u"inputsExplain");
            explain.hint = dsText(u"inputsExplainHint");
            explain.minLines = 4;
            QWidget *fields = dsColumn({dsFixedWidth(new NolkTextField(name), 420),
                                        dsFixedWidth(new NolkSearchField(dsText(u"inputsSearchHint")), 420),
                                        dsFixedWidth(new NolkTextArea(explain), 420)},
                                       int(space.insetControl()), Qt::AlignLeft);
            setBody(dsCategorySection(
                context, key,
                {dsShowcase(context, dsText(u"inputsFields"), {}, fields),
                 dsShowcase(context, u"ConversationComposer"_s, dsText(u"inputsComposerCaption"), composer)}));
        } else {
            // The message is a fixed specimen above the composer: text typed below is not added to
            // it.
            QWidget *message = dsAiMessageSpecimen(
                context, dsText(u"aiTitle"), {dsText(u"aiChipMeeting"), dsText(u"aiChipSchedule")}, dsText(u"aiBody"));
            setBody(dsCategorySection(context, key,
                                      {dsShowcase(context, u"AI Message + Composer"_s, {},
                                                  dsColumn({message, composer}, int(space.insetCard())))}));
        }
    }

private:
    QPlainTextEdit *m_edit = nullptr;
};

class DsSelectionSection final : public DsDemoSection {
public:
    // Starts on the first segment and the first filter; both texts have to match one of the
    // options offered below, or nothing would be drawn as selected.
    explicit DsSelectionSection(const QWidget *context)
        : m_segment(dsText(u"controlsChipAll"))
        , m_filter(dsText(u"selectionHasRecording"))
    {
        const NolkSpaceMetrics space = nolkSpace(context);
        const int related = int(space.stackRelated());
        auto *segments = dsSegments<QString>(
            {dsText(u"controlsChipAll"), dsText(u"selectionRecent"), dsText(u"controlsChipArchived")}, m_segment,
            [](const QString &value) { return value; },
            [this](const QString &value) {
                m_segment = value;
                m_segments->setValue(value);
            },
            NolkSegmentedSize::standard);
        // Stored after the control is built, which is in time because the handler above reads the
        // member only when a segment is chosen.
        m_segments = segments;
        segments->setFixedWidth(360);

        QList<QWidget *> filters;
        for (const QString &text :
             {dsText(u"selectionHasRecording"), dsText(u"selectionHasTodo"), dsText(u"selectionFromCalendar")}) {
            auto *chip = new NolkChip(text, false);
            chip->setObjectName(u"ds-filter-"_s + text);
            chip->setAppearance(NolkChipAppearance::outline);
            chip->setFocusPolicy(Qt::StrongFocus);
            chip->setSelected(text == m_filter);
            // The filters behave as a single choice, not as independent toggles: picking the to-do
            // filter clears the recording one, and pressing the active filter again leaves it on.
            chip->setOnPressed([this, text] {
                m_filter = text;
                for (const auto &[label, each] : std::as_const(m_filters))
                    each->setSelected(label == text);
            });
            m_filters.append({text, chip});
            filters.append(chip);
        }
        // The checkbox and the switch are given the same starting flag and the same setter, so
        // they agree from the first paint onwards.
        m_sync = new NolkCheckbox(m_flag, dsText(u"selectionSync"), [this](bool value) { setFlag(value); });
        m_sync->setObjectName(u"ds-sync"_s);
        m_sync->setLabelTone(NolkTextTone::primary);
        m_sync->setShape(NolkCheckboxShape::circle);
        m_density = new NolkSwitch(m_flag, dsText(u"selectionCompact"), true, [this](bool value) { setFlag(value); });
        m_density->setObjectName(u"ds-density"_s);
        m_density->setFixedWidth(180);
        filters << m_sync << m_density;
        auto *filterHolder = new QWidget;
        auto *filterRow = new QHBoxLayout(filterHolder);
        filterRow->setContentsMargins(0, 0, 0, 0);
        filterRow->setSpacing(related);
        // Chips, checkbox and switch share one line and may differ in height, so they are centred
        // on it, and the stretch after them keeps them to the left.
        for (QWidget *each : std::as_const(filters))
            filterRow->addWidget(each, 0, Qt::AlignVCenter);
        filterRow->addStretch(1);

        QList<QWidget *> sorts;
        // The sort chips are not tracked. The first carries an icon and no selection; among the
        // others "all" is marked when built, and pressing any of them moves nothing.
        auto *newest = new NolkChip(dsText(u"selectionNewest"), true);
        newest->setAppearance(NolkChipAppearance::soft);
        newest->setIcon(u"assets/icons/nolk/icon-swap-vert.svg"_s);
        newest->setOnPressed(dsNothing);
        sorts.append(newest);
        for (const QString &text : {dsText(u"controlsChipAll"), dsText(u"controlsChipRecording"),
                                    dsText(u"selectionFile"), dsText(u"selectionOther")}) {
            auto *chip = new NolkChip(text, true);
            chip->setAppearance(NolkChipAppearance::soft);
            chip->setSelected(text == dsText(u"controlsChipAll"));
            chip->setOnPressed(dsNothing);
            sorts.append(chip);
        }
        QWidget *sortColumn
            = dsColumn({dsLine(dsText(u"selectionSortCaption"), NolkTextVariant::caption, NolkTextTone::secondary),
                        dsWrap(sorts, related)},
                       int(space.inlineTight()));
        setBody(
            dsCategorySection(context, u"selection"_s,
                              {dsShowcase(context, dsText(u"selectionShowcase"), {},
                                          dsColumn({segments, filterHolder, sortColumn}, int(space.insetCard())))}));
    }

private:
    // The checkbox and the switch show and set one flag.
    void setFlag(bool value)
    {
        // Updates both controls, including the one that was pressed. Turning the switch off stores
        // false and clears the checkbox too. This relies on setValue not reporting an unchanged
        // value back through the handler, since the two would otherwise call each other without
        // end.
        m_flag = value;
        m_sync->setValue(value);
        m_density->setValue(value);
    }

    QString m_segment;
    QString m_filter;
    bool m_flag = true;
    NolkSegmentedControl<QString> *m_segments = nullptr;
    NolkCheckbox *m_sync = nullptr;
    NolkSwitch *m_density = nullptr;
    QList<std::pair<QString, NolkChip *>> m_filters;
};

class DsDetailSection final : public DsDemoSection {
public:
    explicit DsDetailSection(const QWidget *context)
    {
        const NolkSpaceMetrics space = nolkSpace(context);
        // The fields are given by position: label, value, icon, tone of the value, description,
        // trailing control, divider. The sync row passes an empty icon, so its label starts
        // further left than the others, and its value is drawn in the accent tone.
        QWidget *attributes = dsColumn(
            {dsSettingsAttrRow(
                 context,
                 {dsText(u"detailSource"), u"Nolk Pendant"_s, kIconRecorder, NolkTextTone::primary, {}, nullptr, true}),
             dsSettingsAttrRow(
                 context,
                 {dsText(u"detailProject"), u"Desktop"_s, kIconFolder, NolkTextTone::primary, {}, nullptr, true}),
             dsSettingsAttrRow(
                 context,
                 {dsText(u"detailSyncState"), dsText(u"detailSynced"), {}, NolkTextTone::accent, {}, nullptr, true})},
            0);

        m_review = dsLineInput(context, u"Nolk Desktop"_s);
        m_review->setObjectName(u"ds-review"_s);
        m_review->setAccessibleName(dsText(u"detailProduct"));
        // Starts unticked, in step with m_confirmed and with the warning below, which is visible
        // at first.
        m_confirm = new NolkCheckbox(false, dsText(u"detailConfirmed"), [this](bool value) { setConfirmed(value); });
        m_confirm->setObjectName(u"ds-confirmed"_s);
        m_confirm->setLabelTone(NolkTextTone::primary);
        m_confirm->setShape(NolkCheckboxShape::circle);
        // A confirmation holds only for the text it was given for, so any change to the text
        // withdraws it. The initial text was set when the edit was constructed, before this
        // connection, and triggers nothing.
        QObject::connect(m_review, &QLineEdit::textChanged, this, [this] { setConfirmed(false); });
        auto *reviewRow = new QWidget;
        auto *row = new QHBoxLayout(reviewRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(int(space.stackRelated()));
        row->addWidget(m_review, 1);
        row->addWidget(m_confirm);
        // Kept as a member because its visibility follows the confirmation; its place in the
        // card's column is taken up or given back as it is shown or hidden.
        m_low = dsLine(dsText(u"detailLowConfidence"), NolkTextVariant::caption, NolkTextTone::warning);
        m_low->setObjectName(u"ds-low-confidence"_s);
        auto *reviewCard = new NolkSurface(
            NolkSurfaceVariant::outline,
            dsColumn(
                {dsLine(dsText(u"detailProduct"), NolkTextVariant::label, NolkTextTone::secondary), reviewRow, m_low},
                int(space.stackRelated())));
        const int inset = int(space.insetControl());
        reviewCard->setPadding(QMargins(inset, inset, inset, inset));
        QWidget *cards = dsResponsive({dsBareSurface(attributes), reviewCard}, int(space.insetControl()), 720,
                                      u"ds-detail-cards"_s);
        setBody(dsCategorySection(context, u"detail"_s, {dsShowcase(context, dsText(u"detailShowcase"), {}, cards)}));
    }

private:
    void setConfirmed(bool value)
    {
        // Keeps flag, checkbox and warning in step. Ticking the box hides the warning; typing one
        // more letter arrives here with false, clears the tick and brings the warning back.
        m_confirmed = value;
        m_confirm->setValue(value);
        // Call this only once the card has been built: showing a Qt widget that has no parent
        // would open it as a window of its own.
        m_low->setVisible(!value);
    }

    bool m_confirmed = false;
    QLineEdit *m_review = nullptr;
    NolkCheckbox *m_confirm = nullptr;
    NolkText *m_low = nullptr;
};

class DsSettingsSection final : public DsDemoSection {
public:
    explicit DsSettingsSection(const QWidget *context)
    {
        const NolkSpaceMetrics space = nolkSpace(context);
        // Builds an empty state from what differs between the two stages. The limit on the message
        // width is common to both, so their texts wrap alike.
        const auto empty
            = [](NolkEmptyStateLayout layout, const QString &icon, const QString &title, const QString &message) {
                  NolkEmptyState::Params params;
                  params.icon = icon;
                  params.title = title;
                  params.message = message;
                  params.layout = layout;
                  params.messageMaxWidth = 240;
                  return new NolkEmptyState(std::move(params));
              };
        QWidget *stages = dsResponsive(
            {dsSettingsEmptyStage(context, dsText(u"settingsManageMemory"),
                                  empty(NolkEmptyStateLayout::page, u"assets/icons/nolk/memory-clock.svg"_s,
                                        dsText(u"settingsNoMemory"), dsText(u"settingsNoMemoryText"))),
             dsSettingsEmptyStage(context, dsText(u"settingsBilling"),
                                  empty(NolkEmptyStateLayout::list, u"assets/icons/nolk/credit-card.svg"_s,
                                        dsText(u"settingsNoBills"), dsText(u"settingsNoBillsText")))},
            int(space.insetControl()), 720, u"ds-settings-stages"_s);

        // The switch is created before the rows because it goes into the first one as its trailing
        // control. That row takes ownership, while the member stays behind for the handler.
        m_autoSync = new NolkSwitch(m_sync, dsText(u"settingsAutoSync"), false, [this](bool value) {
            m_sync = value;
            m_autoSync->setValue(value);
        });
        m_autoSync->setObjectName(u"ds-auto-sync"_s);
        // Two groups of rows in one column. The cache row ends the first group without a divider
        // of its own, and a separate one follows it, so just one line is drawn there; setting its
        // flag to true would double it.
        QWidget *rows = dsColumn({dsSettingsAttrRow(context,
                                                    {dsText(u"settingsAutoSync"),
                                                     {},
                                                     {},
                                                     NolkTextTone::primary,
                                                     dsText(u"settingsAutoSyncText"),
                                                     m_autoSync,
                                                     true}),
                                  dsSettingsAttrRow(context,
                                                    {dsText(u"settingsStorage"),
                                                     dsText(u"settingsLocal"),
                                                     kIconFolder,
                                                     NolkTextTone::primary,
                                                     {},
                                                     nullptr,
                                                     true}),
                                  dsSettingsAttrRow(context,
                                                    {dsText(u"settingsClearCache"),
                                                     dsText(u"settingsClean"),
                                                     {},
                                                     NolkTextTone::accent,
                                                     {},
                                                     nullptr,
                                                     false}),
                                  new NolkDivider(Qt::Horizontal),
                                  dsSettingsAttrRow(context,
                                                    {dsText(u"settingsCloud"),
                                                     u"91%"_s,
                                                     u"assets/icons/nolk/cloud.svg"_s,
                                                     NolkTextTone::accent,
                                                     {},
                                                     nullptr,
                                                     true}),
                                  dsSettingsAttrRow(context,
                                                    {dsText(u"settingsDevices"),
                                                     dsText(u"settingsDevicesValue"),
                                                     kIconRecorder,
                                                     NolkTextTone::primary,
                                                     {},
                                                     nullptr,
                                                     false})},
                                 0);
        // The rows sit on an unpadded surface because each brings its own insets; the stages
        // already have surfaces and are passed as they are.
        setBody(dsCategorySection(
            context, u"settings"_s,
            {dsShowcase(context, u"SettingsPane.emptyLayout"_s, dsText(u"settingsEmptyCaption"), stages),
             dsShowcase(context, dsText(u"settingsRows"), {}, dsBareSurface(rows))}));
    }

private:
    bool m_sync = true;
    NolkSwitch *m_autoSync = nullptr;
};

// A plain widget of fixed height, not a demo section: it brings no header or showcase, so whoever
// places it supplies the surroundings. Whether it is open is asked of the drawer and not stored
// here a second time.
class DsDrawerDemo final : public QWidget {
public:
    explicit DsDrawerDemo(const QWidget *context)
    {
        setObjectName(u"ds-drawer-demo"_s);
        setFixedHeight(220);
        const NolkSpaceMetrics space = nolkSpace(context);
        // The drawer does not exist yet at this point; the handler asks it for its state only when
        // pressed. The first label offers closing because the drawer below is created open.
        m_toggle = dsButton(dsText(u"drawerClose"), NolkButtonVariant::secondary, NolkControlSize::sm,
                            [this] { setOpen(!m_drawer->isOpen()); });
        m_toggle->setObjectName(u"ds-drawer-toggle"_s);
        QList<QWidget *> items;
        // Runs from 1 to 3, so the visible numbering starts at one. The number is passed twice, as
        // two separate arguments of the text.
        for (int n = 1; n <= 3; ++n)
            items.append(
                dsLine(dsText(u"drawerItem", {QString::number(n), QString::number(n)}), NolkTextVariant::body));
        auto *list = new QWidget;
        auto *column = new QVBoxLayout(list);
        column->setSpacing(int(space.stackRelated()));
        for (QWidget *item : std::as_const(items))
            column->addWidget(item);
        column->addStretch(1);
        // The drawer's own close request also goes through setOpen, so the button's label changes
        // even when the button was not the one pressed.
        m_drawer = new NolkDrawer(
            true, [this] { setOpen(false); }, dsText(u"drawerTitle"), list);
        m_drawer->setObjectName(u"ds-drawer"_s);
        QWidget *area = dsFilledBox(nolk(context).backgroundSubtle, nolkShape(context).controlDefault());
        auto *centre = new QVBoxLayout(area);
        centre->addWidget(m_toggle, 0, Qt::AlignCenter);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // The area takes the stretch and the drawer keeps its own width, so the area fills
        // whatever the drawer leaves.
        row->addWidget(area, 1);
        row->addWidget(m_drawer);
    }

private:
    void setOpen(bool open)
    {
        // The single place that opens or closes the drawer. The label names the next action, not
        // the current state: with the drawer open it reads as close, and after closing it reads as
        // open.
        m_drawer->setOpen(open);
        m_toggle->setLabel(dsText(open ? u"drawerClose" : u"drawerOpen"));
    }

    NolkDrawer *m_drawer = nullptr;
    NolkButton *m_toggle = nullptr;
};

} // namespace

// Holds no state and reacts to nothing: the chips get no press handler, and the action buttons
// take the one that does nothing. The result has no parent, so the caller has to place it in a
// layout.
QWidget *dsAiMessageSpecimen(const QWidget *context, const QString &title, const QStringList &chips,
                             const QString &body)
{
    const NolkSpaceMetrics space = nolkSpace(context);
    QList<QWidget *> chipWidgets;
    for (const QString &text : chips) {
        auto *chip = new NolkChip(text, false);
        chip->setAppearance(NolkChipAppearance::outline);
        chipWidgets.append(chip);
    }
    QList<QWidget *> actions;
    // Short names become asset paths, so "flag" gives assets/icons/nolk/flag.svg; adding an action
    // needs an icon file of that name. The path also serves as the button's tooltip text.
    for (const char *name : {"flag", "speak", "copy", "thumb-up", "thumb-down", "refresh", "share", "trash"}) {
        const QString asset = u"assets/icons/nolk/"_s + QString::fromLatin1(name) + u".svg"_s;
        actions.append(dsIconButton(asset, asset, NolkControlSize::xs));
    }
    auto *surface = new NolkSurface(
        NolkSurfaceVariant::outline,
        dsColumn({dsLine(title, NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold),
                  dsWrap(chipWidgets, int(space.stackRelated())), dsLine(body, NolkTextVariant::body),
                  dsRow(actions, int(space.inlineTight()))},
                 int(space.stackRelated())));
    surface->setObjectName(u"ds-ai-message"_s);
    surface->setMaximumWidth(640);
    return surface;
}

// Like the functions below, returns a widget without a parent, which the caller must adopt. The
// context is only read for theme values: it does not become the parent, and the section keeps no
// pointer to it.
QWidget *dsControlsSection(const QWidget *context)
{
    return new DsControlsSection(context);
}

// Shares its class with the conversation section; the key alone decides between them, so it has to
// match the one compared in the constructor.
QWidget *dsInputsSection(const QWidget *context)
{
    return new DsComposerSection(context, u"inputs"_s);
}

QWidget *dsSelectionSection(const QWidget *context)
{
    return new DsSelectionSection(context);
}

QWidget *dsDetailSection(const QWidget *context)
{
    return new DsDetailSection(context);
}

// Any key other than "inputs" would lead to this layout, but the text still matters because it is
// passed on to the category section.
QWidget *dsConversationSection(const QWidget *context)
{
    return new DsComposerSection(context, u"conversation"_s);
}

QWidget *dsSettingsSection(const QWidget *context)
{
    return new DsSettingsSection(context);
}

QWidget *dsDrawerDemo(const QWidget *context)
{
    return new DsDrawerDemo(context);
}

} // namespace nolk
