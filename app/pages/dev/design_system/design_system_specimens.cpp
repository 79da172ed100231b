/*
 * Builds the catalogue's sample sections for shell, layout, lists, workspaces, recording, tasks,
 * knowledge, resources, sign-in and sharing. Small local helpers make the icons, cards and rows,
 * and each section function arranges them in showcases under its category key. The context widget
 * is there to be read for spacing and colours; it does not become the parent. Those values are
 * taken while building, so a theme change calls for a new section, which DesignSystemPage
 * provides. The texts, times and states are fixed samples.
 */
#include "app/pages/dev/design_system/design_system_specimens.h"

#include "app/pages/dev/design_system/design_system_blocks.h"
#include "app/pages/dev/design_system/design_system_taxonomy.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/composite/nolk_identity.h"
#include "app/widgets/composite/nolk_share_sheet.h"
#include "app/widgets/composite/nolk_voice_recording_sheet.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// With no colour given, the empty optional is passed on to the icon. A colour that is given is a
// fixed value, so it will not follow a later theme change.
NolkIcon *dsIcon(const char *name, qreal size, std::optional<QColor> color = std::nullopt)
{
    auto *icon = new NolkIcon(dsIconAsset(name));
    icon->setIconSize(size);
    icon->setColor(std::move(color));
    return icon;
}

// The surface wraps the child it is given. Without a width the surrounding layout decides the
// size; with one the card stays that wide, which suits cards placed in a wrapping row.
NolkSurface *dsCard(NolkSurfaceVariant variant, QWidget *child, std::optional<int> width = std::nullopt)
{
    auto *surface = new NolkSurface(variant, child);
    if (width)
        surface->setFixedWidth(*width);
    return surface;
}

// The caption joins time, duration and source in that order, although source is the last
// parameter, after status and tone. For the first sample it begins "38:12" after the time text,
// each part set off by a middle dot. Status and tone go to the badge only, and nothing checks that
// they agree.
QWidget *dsRecordingListRow(const QWidget *context, const QString &title, const QString &time, const QString &duration,
                            const QString &status, NolkTone tone, const QString &source)
{
    const NolkSpaceMetrics space = nolkSpace(context);
    QWidget *texts = dsColumn(
        {dsLine(title, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold),
         dsLine(time + u" · "_s + duration + u" · "_s + source, NolkTextVariant::caption, NolkTextTone::secondary)},
        int(space.inlineTight()));
    auto *row = new QWidget;
    row->setObjectName(u"ds-recording-row"_s);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(int(space.insetControl()));
    line->addWidget(dsIcon("device-recorder", 24));
    // The only item with a stretch, so the text takes the spare width and the badge stays at the
    // right edge.
    line->addWidget(texts, 1);
    line->addWidget(new NolkBadge(status, tone));
    return row;
}

// Puts title, summary and a wrapping line of details below each other. That line starts with the
// source, followed by one outlined chip per tag in the given order; with no tags the source stands
// alone.
QWidget *dsKnowledgeListRow(const QWidget *context, const QString &title, const QString &summary, const QString &source,
                            const QStringList &tags)
{
    const NolkSpaceMetrics space = nolkSpace(context);
    NolkText *summaryText = dsLine(summary, NolkTextVariant::caption, NolkTextTone::secondary);
    // Keeps rows of similar height however long the sample summary is in the current language.
    summaryText->setMaxLines(2);
    QList<QWidget *> meta {new NolkMonoLabel(source, NolkTextTone::meta)};
    for (const QString &tag : tags) {
        auto *chip = new NolkChip(tag, false);
        chip->setAppearance(NolkChipAppearance::outline);
        meta.append(chip);
    }
    QWidget *row = dsColumn({dsLine(title, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold),
                             summaryText, dsWrap(meta, int(space.stackRelated()))},
                            int(space.stackRelated()));
    row->setObjectName(u"ds-knowledge-row"_s);
    return row;
}

// The fixed width of 280 lets the cards flow onto further lines in a narrow pane instead of being
// squeezed. The eyebrow takes the accent tone to stand apart from title and body.
QWidget *dsWorkspaceCard(const QWidget *context, const QString &eyebrow, const QString &title, const QString &body)
{
    return dsCard(NolkSurfaceVariant::subtle,
                  dsColumn({new NolkMonoLabel(eyebrow, NolkTextTone::accent),
                            dsLine(title, NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold),
                            dsLine(body, NolkTextVariant::body, NolkTextTone::secondary)},
                           int(nolkSpace(context).stackRelated())),
                  280);
}

// Lays out an avatar beside a column whose first line holds speaker and time, with the spoken text
// below. The avatar's initial is derived from the speaker's name, so both change together.
QWidget *dsTranscriptTurn(const QWidget *context, const QString &speaker, const QString &time, const QString &text,
                          bool flagged)
{
    const NolkSpaceMetrics space = nolkSpace(context);
    QList<QWidget *> head {dsLine(speaker, NolkTextVariant::label, NolkTextTone::primary, NolkTextWeight::semibold),
                           new NolkMonoLabel(time, NolkTextTone::meta)};
    // The flag goes last in the line, so speaker and time sit in the same place in flagged and
    // unflagged turns. Its colour is read from the context now, as the icon takes a plain colour.
    if (flagged) {
        NolkIcon *flag = dsIcon("flag", 16, nolk(context).actionAccent);
        flag->setObjectName(u"ds-turn-flag"_s);
        head.append(flag);
    }
    auto *turn = new QWidget;
    auto *row = new QHBoxLayout(turn);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(space.insetControl()));
    // Top alignment keeps the avatar level with the speaker's name when the text runs over several
    // lines.
    row->addWidget(new NolkAvatar(nolkAvatarInitial(speaker), NolkAvatarSize::sm, NolkAvatarTone::brand), 0,
                   Qt::AlignTop);
    row->addWidget(dsColumn({dsRow(head, int(space.stackRelated())), dsLine(text, NolkTextVariant::body)},
                            int(space.inlineTight())),
                   1);
    return turn;
}

// Sets the time in a column of its own beside title and details, all inside an outlined card. The
// badge is optional: the 10:30 sample leaves it out and has only a title in its first line, while
// the 14:00 sample passes "agent" and gets one.
QWidget *dsCalendarEventRow(const QWidget *context, const QString &time, const QString &title, const QString &meta,
                            const QString &badge = {})
{
    const NolkSpaceMetrics space = nolkSpace(context);
    auto *timeLabel = new NolkMonoLabel(time, NolkTextTone::meta);
    // Each event is a separate card with its own layout, so only a fixed width makes the titles
    // line up from one card to the next.
    timeLabel->setFixedWidth(56);
    QList<QWidget *> head {dsLine(title, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold)};
    if (!badge.isEmpty())
        head.append(new NolkBadge(badge, NolkTone::accent));
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(space.insetControl()));
    row->addWidget(timeLabel, 0, Qt::AlignTop);
    row->addWidget(dsColumn({dsRow(head, int(space.stackRelated())),
                             dsLine(meta, NolkTextVariant::caption, NolkTextTone::secondary)},
                            int(space.inlineTight())),
                   1);
    NolkSurface *card = dsCard(NolkSurfaceVariant::outline, content);
    card->setObjectName(u"ds-event-row"_s);
    return card;
}

// Stacks icon, name and state badge in a card 140 wide. The flag chooses both the wording and the
// tone of the badge, so the state is not told by colour alone.
QWidget *dsConnectorTile(const QWidget *context, const QString &name, const char *icon, bool connected)
{
    auto *nameText = dsLine(name, NolkTextVariant::caption, NolkTextTone::primary, NolkTextWeight::semibold);
    nameText->setTextAlign(Qt::AlignHCenter);
    // The tile is narrow, so a longer name may take a second line.
    nameText->setMaxLines(2);
    auto *badge = connected ? new NolkBadge(dsText(u"statusConnected"), NolkTone::success)
                            : new NolkBadge(dsText(u"resourcesNotConnected"), NolkTone::neutral);
    QWidget *column
        = dsColumn({dsIcon(icon, 24), nameText, badge}, int(nolkSpace(context).stackRelated()), Qt::AlignHCenter);
    NolkSurface *tile = dsCard(NolkSurfaceVariant::outline, column, 140);
    tile->setObjectName(u"ds-connector"_s);
    // Gives the card the connector's name for assistive tools, since the name is otherwise only in
    // a label inside it.
    tile->setAccessibleName(name);
    return tile;
}

// The window specimen's title bar: three dots and the mark in the middle.
class DsTitleBar final : public QWidget {
public:
    // Copies colours and dot size from the context, because the bar has no parent yet and could
    // not look them up through itself. An existing bar therefore keeps its look if the theme
    // changes.
    explicit DsTitleBar(const QWidget *context)
        : m_colors(nolk(context))
        , m_dot(nolkSpace(context).stackRelated())
    {
        // About half of the 42.5 listed for the title bar in the shell geometry, in keeping with
        // the half-size window.
        setFixedHeight(21);
        auto *row = new QHBoxLayout(this);
        // Five dot widths is exactly where the last dot ends: the dots start at 1, 2.5 and 4
        // widths, and the last one is one wide. With a dot of 8 they start at 8, 20 and 32 and end
        // at 40, which is also the margin. Using the same margin on the right keeps the mark in
        // the middle of the bar.
        row->setContentsMargins(int(m_dot * 5), 0, int(m_dot * 5), 0);
        row->addWidget(new NolkMonoLabel(u"NOLK"_s, NolkTextTone::meta), 0, Qt::AlignCenter);
    }

protected:
    // The fill comes first so the dots lie on top of it. They are centred in the height, and the
    // pen is off so they have no outline.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_colors.backgroundChrome);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        qreal x = m_dot;
        for (const QColor &color : {m_colors.statusDanger, m_colors.statusWarning, m_colors.statusSuccess}) {
            painter.setBrush(color);
            painter.drawEllipse(QRectF(x, (height() - m_dot) / 2, m_dot, m_dot));
            // One dot plus a gap of half a dot. Changing this factor also changes how much margin
            // the constructor has to leave.
            x += m_dot * 1.5;
        }
    }

private:
    NolkColors m_colors;
    qreal m_dot;
};

// A filled box with its label in the centre. An empty width leaves the pane free to take the space
// its neighbours do not use.
QWidget *dsPane(const QColor &color, const QString &label, std::optional<int> width)
{
    QWidget *pane = dsFilledBox(color, 0);
    if (width)
        pane->setFixedWidth(*width);
    auto *centre = new QVBoxLayout(pane);
    centre->addWidget(new NolkText(label, NolkTextVariant::micro, NolkTextTone::meta, NolkTextWeight::regular), 0,
                      Qt::AlignCenter);
    return pane;
}

// Draws the main window at half size, while the labels name the full measures: 236 becomes 118,
// 296 becomes 148, and 1380 by 860 becomes 690 by 430. A change to one of these has to be made in
// the pane, in its label and in the table of dsShellSection, as they are separate literals.
QWidget *dsHalfWindow(const QWidget *context)
{
    const NolkColors colors = nolk(context);
    auto *panes = new QWidget;
    auto *row = new QHBoxLayout(panes);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(dsPane(colors.backgroundChrome, u"sidebar 236"_s, 118));
    row->addWidget(new NolkDivider(Qt::Vertical));
    // The one pane without a width, so it takes what is left: 690 less 118 and 148 is 424, minus
    // the two dividers.
    row->addWidget(dsPane(colors.backgroundCanvas, u"content · max 1280"_s, std::nullopt), 1);
    row->addWidget(new NolkDivider(Qt::Vertical));
    row->addWidget(dsPane(colors.backgroundSurface, u"inspector 296"_s, 148));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new DsTitleBar(context));
    column->addWidget(panes, 1);
    auto *window = new NolkSurface(NolkSurfaceVariant::card, content);
    window->setObjectName(u"ds-half-window"_s);
    // No padding, so the panes and the title bar reach the window's edge; clipping then cuts their
    // square corners to the rounded outline.
    window->setPadding(QMargins());
    window->setFillRole(&NolkColors::backgroundCanvas);
    // A transparent border leaves the shadow to set the window off from the page.
    window->setBorderRole(&NolkColors::backgroundTransparent);
    window->setShadowRole(&NolkEffects::window);
    window->setBorderRadius(nolkShape(context).containerCard());
    window->setClip(true);
    window->setFixedSize(690, 430);
    return window;
}

// Two specimens side by side from an offered width of 720, else stacked.
QWidget *dsPair(const QWidget *context, QWidget *first, QWidget *second, const QString &key)
{
    return dsResponsive({first, second}, int(nolkSpace(context).insetControl()), 720, key);
}

} // namespace

// The measures are written out as text and not read from the kit, so this table has to be edited
// by hand when the kit's geometry changes. The sample window above it repeats some of the same
// numbers at half size.
QWidget *dsShellSection(const QWidget *context)
{
    QList<QWidget *> rows;
    // The names and values are narrow strings, and some contain a multiplication sign, which is
    // why they are decoded as UTF-8 below.
    for (const auto &[name, value] : QList<std::pair<const char *, const char *>> {
             {"titlebar", "42.5px"},
             {"sidebar", "236px"},
             {"sidebarCollapsed", "60px"},
             {"workspaceHeader", "56px"},
             {"inspector", "296px"},
             {"contentMax", "1280px"},
             {"windowWidth × Height", "1380×860"},
             {"settingsWindow", "760×560"},
             {"settingsSidebar", "190px"},
             {"dialog", "400px"},
             {"dialogStandard", "600px"},
             {"dialogWide", "800px"},
             {"dialogExtraWide", "900px"},
             {"onboardingCard", "700×640"},
         })
        rows.append(dsScaleRow(context, QString::fromUtf8(name), QString::fromUtf8(value)));
    return dsCategorySection(
        context, u"shell"_s,
        {dsShowcase(context, dsText(u"shellWindow"), dsText(u"shellWindowCaption", {u"1380"_s, u"860"_s}),
                    dsColumn({dsHalfWindow(context)}, 0, Qt::AlignLeft)),
         dsShowcase(context, dsText(u"shellGeometry"), {}, dsColumn(rows, 0))});
}

// Shows three surface variants with the same kind of content and the same width of 200, so that
// only the surface differs between them. The second showcase puts a divider between two texts to
// show the spacing on both sides.
QWidget *dsLayoutSection(const QWidget *context)
{
    const NolkSpaceMetrics space = nolkSpace(context);
    QList<QWidget *> surfaces;
    for (const auto &[variant, name] :
         QList<std::pair<NolkSurfaceVariant, QString>> {{NolkSurfaceVariant::subtle, u"Surface · subtle"_s},
                                                        {NolkSurfaceVariant::outline, u"Surface · outline"_s},
                                                        {NolkSurfaceVariant::elevated, u"Surface · elevated"_s}})
        surfaces.append(
            dsCard(variant, dsLine(name, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold), 200));
    QWidget *divider
        = dsColumn({new NolkSectionLabel(u"CONTENT BLOCK"_s, space.none()),
                    dsLine(dsText(u"layoutBlockText"), NolkTextVariant::body), new NolkDivider(Qt::Horizontal),
                    dsLine(dsText(u"layoutBelowDivider"), NolkTextVariant::caption, NolkTextTone::secondary)},
                   int(space.stackRelated()));
    return dsCategorySection(context, u"layout"_s,
                             {dsShowcase(context, dsText(u"layoutSurfaces"), u"subtle · outline · elevated"_s,
                                         dsWrap(surfaces, int(space.insetCard()))),
                              dsShowcase(context, u"Divider / SectionLabel"_s, {}, divider)});
}

// Sets a recording row and a knowledge row in one column, with a divider between them, so the two
// row types can be compared at the same width.
QWidget *dsListsSection(const QWidget *context)
{
    QWidget *rows = dsColumn(
        {dsRecordingListRow(context, dsText(u"listsMeeting"), dsText(u"listsToday", {u"10:30"_s}), u"38:12"_s,
                            dsText(u"listsOrganised"), NolkTone::success, dsText(u"listsRecorder")),
         new NolkDivider(Qt::Horizontal),
         dsKnowledgeListRow(context, dsText(u"listsPrinciples"), dsText(u"listsPrinciplesText"), u"Nolk"_s,
                            {u"Design System"_s, u"Desktop"_s})},
        int(nolkSpace(context).insetControl()));
    return dsCategorySection(context, u"lists"_s,
                             {dsShowcase(context, dsText(u"listsShowcase"), dsText(u"listsCaption"), rows)});
}

// The three cards share one helper and one width and differ only in their texts; the wrapping row
// decides how many fit side by side.
QWidget *dsWorkspacesSection(const QWidget *context)
{
    QWidget *cards = dsWrap(
        {dsWorkspaceCard(context, u"SettingsPane · emptyLayout"_s, dsText(u"workspacesSettingsTitle"),
                         dsText(u"workspacesSettingsBody")),
         dsWorkspaceCard(context, u"OBJECT WORKSPACE"_s, dsText(u"workspacesObjectTitle"),
                         dsText(u"workspacesObjectBody")),
         dsWorkspaceCard(context, u"LIVE SESSION"_s, dsText(u"workspacesLiveTitle"), dsText(u"workspacesLiveBody"))},
        int(nolkSpace(context).insetControl()));
    return dsCategorySection(context, u"workspaces"_s, {dsShowcase(context, dsText(u"workspacesShowcase"), {}, cards)});
}

// Shows a list row and a flagged transcript turn, then the voice sheet. The turn passes true, so
// this is the place where the flag icon can be seen.
QWidget *dsRecordingSection(const QWidget *context)
{
    QWidget *rows
        = dsColumn({dsRecordingListRow(context, dsText(u"recordingTitle"), dsText(u"listsToday", {u"10:12"_s}),
                                       u"38:24"_s, dsText(u"listsOrganised"), NolkTone::success, u"Nolk Recorder"_s),
                    new NolkDivider(Qt::Horizontal),
                    dsTranscriptTurn(context, dsText(u"recordingSpeaker"), u"10:42"_s, dsText(u"recordingTurn"), true)},
                   int(nolkSpace(context).insetControl()));
    // Fixes the sheet in its ready state with a made-up elapsed time, so it looks the same each
    // time the section is built.
    NolkVoiceRecordingSheet::Params params;
    params.visible = true;
    params.state = NolkVoiceRecordingState::ready;
    params.elapsedText = u"00:18"_s;
    params.showScrim = true;
    params.embedded = false;
    // The sheet's callbacks all get dsNothing, here and on the next line, so the sample is not
    // tied to a recorder.
    params.onClose = params.onStart = params.onStop = params.onRerecord = params.onUse = dsNothing;
    params.onReorganize = dsNothing;
    auto *sheet = new NolkVoiceRecordingSheet(std::move(params));
    sheet->setObjectName(u"ds-voice-sheet"_s);
    auto *area = new QWidget;
    // The sheet is an ordinary child in this box and fills it through the layout. The fixed height
    // gives it room within the scrolled section, and its scrim covers the box, not the window.
    area->setFixedHeight(420);
    auto *fill = new QVBoxLayout(area);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(sheet);
    return dsCategorySection(context, u"recording"_s,
                             {dsShowcase(context, dsText(u"recordingShowcase"), {}, rows),
                              dsShowcase(context, u"VoiceRecordingSheet"_s, dsText(u"recordingSheetCaption"), area)});
}

// Pairs a column of two events with a card for the next action. The events show the row with and
// without a badge.
QWidget *dsTimeTaskSection(const QWidget *context)
{
    const NolkSpaceMetrics space = nolkSpace(context);
    QWidget *events = dsColumn(
        {dsCalendarEventRow(context, u"10:30"_s, dsText(u"timeDesign"), dsText(u"timeRoom")),
         dsCalendarEventRow(context, u"14:00"_s, dsText(u"timeReview"), dsText(u"timePrepared"), u"agent"_s)},
        int(space.stackRelated()));
    NolkSurface *focus
        = dsCard(NolkSurfaceVariant::subtle,
                 dsColumn({new NolkMonoLabel(u"NEXT ACTION"_s, NolkTextTone::accent),
                           dsLine(dsText(u"timeFocusTitle"), NolkTextVariant::titleSmall, NolkTextTone::primary,
                                  NolkTextWeight::semibold),
                           dsLine(dsText(u"timeFocusText"), NolkTextVariant::body, NolkTextTone::secondary),
                           dsButton(dsText(u"timeStart"), NolkButtonVariant::primary, NolkControlSize::sm)},
                          int(space.stackRelated()), Qt::AlignLeft));
    focus->setObjectName(u"ds-focus-card"_s);
    return dsCategorySection(
        context, u"time-task"_s,
        {dsShowcase(context, dsText(u"timeShowcase"), {}, dsPair(context, events, focus, u"ds-time-pair"_s))});
}

// Pairs a knowledge row in an outlined card with a card of remembered decisions. The row is the
// one from the lists section, with the same title and tags but another summary.
QWidget *dsKnowledgePeopleSection(const QWidget *context)
{
    const NolkSpaceMetrics space = nolkSpace(context);
    NolkSurface *knowledge = dsCard(NolkSurfaceVariant::outline,
                                    dsKnowledgeListRow(context, dsText(u"listsPrinciples"), dsText(u"knowledgeText"),
                                                       u"Nolk"_s, {u"Design System"_s, u"Desktop"_s}));
    // Takes a text key, not the text itself, and builds one line with a check mark. It captures by
    // reference, which is fine as it is called only within this function.
    const auto checked = [&](QStringView text) {
        return dsRow({dsIcon("check", 16, nolk(context).statusSuccess), dsLine(dsText(text), NolkTextVariant::body)},
                     int(space.stackRelated()));
    };
    NolkSurface *memory = dsCard(NolkSurfaceVariant::subtle,
                                 dsColumn({dsRow({new NolkBadge(u"decision"_s, NolkTone::accent),
                                                  new NolkMonoLabel(u"→ memory"_s, NolkTextTone::meta)},
                                                 int(space.stackRelated())),
                                           checked(u"knowledgeListsLine"), checked(u"knowledgeDetailLine")},
                                          int(space.stackRelated())));
    memory->setObjectName(u"ds-memory-card"_s);
    return dsCategorySection(context, u"knowledge-people"_s,
                             {dsShowcase(context, dsText(u"knowledgeShowcase"), {},
                                         dsPair(context, knowledge, memory, u"ds-knowledge-pair"_s))});
}

// Pairs three connector tiles with a device card. One tile is connected and two are not, so both
// badge states are on view.
QWidget *dsResourcesDeviceSection(const QWidget *context)
{
    const NolkSpaceMetrics space = nolkSpace(context);
    QWidget *tiles = dsWrap({dsConnectorTile(context, u"Google Calendar"_s, "brand-google-calendar", true),
                             dsConnectorTile(context, u"Notion"_s, "brand-notion", false),
                             dsConnectorTile(context, u"Slack"_s, "brand-slack", false)},
                            int(space.insetControl()));
    auto *head = new QWidget;
    auto *row = new QHBoxLayout(head);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(space.insetControl()));
    row->addWidget(dsIcon("device-recorder", 24));
    row->addWidget(
        dsColumn({dsLine(u"Nolk Recorder"_s, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold),
                  dsLine(dsText(u"resourcesJustSynced"), NolkTextVariant::caption, NolkTextTone::secondary)},
                 int(space.inlineTight())),
        1);
    row->addWidget(new NolkStatusDot(dsText(u"statusConnected"), NolkStatusDotStatus::success, true));
    NolkSurface *device
        = dsCard(NolkSurfaceVariant::outline,
                 dsColumn({head, new NolkProgress(0.82, NolkProgressTone::accent, dsText(u"resourcesBattery"))},
                          int(space.insetControl())));
    device->setObjectName(u"ds-device-card"_s);
    return dsCategorySection(context, u"resources-device"_s,
                             {dsShowcase(context, dsText(u"resourcesShowcase"), {},
                                         dsPair(context, tiles, device, u"ds-resources-pair"_s))});
}

// Places a flexible brand panel beside a form of fixed width, as the sign-in screen is split. The
// content width is a constant because it sets the form's width and is also quoted in the caption,
// so the two cannot drift apart.
QWidget *dsAuthOnboardingSection(const QWidget *context)
{
    const NolkSpaceMetrics space = nolkSpace(context);
    constexpr int kAuthContentWidth = 420;
    const int section = int(space.sectionDefault());
    QWidget *brand = dsFilledBox(nolk(context).backgroundSubtle, 0);
    auto *brandColumn = new QVBoxLayout(brand);
    brandColumn->setContentsMargins(section, section, section, section);
    brandColumn->setSpacing(int(space.stackRelated()));
    // Equal stretches before and after the texts centre them vertically; the form column below
    // does the same.
    brandColumn->addStretch(1);
    brandColumn->addWidget(new NolkMonoLabel(u"NOLK DESKTOP"_s, NolkTextTone::accent));
    brandColumn->addWidget(
        dsLine(dsText(u"authTagline"), NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold));
    brandColumn->addStretch(1);
    NolkTextField::Params email;
    email.label = dsText(u"controlsEmail");
    email.hint = u"name@example.com"_s;
    email.size = NolkTextFieldSize::auth;
    email.shape = NolkTextFieldShape::standard;
    NolkButton *next = dsButton(dsText(u"actionsContinue"), NolkButtonVariant::primary, NolkControlSize::sm);
    next->setFullWidth(true);
    auto *form = new QWidget;
    form->setObjectName(u"ds-auth-form"_s);
    // The margins on both sides are sectionDefault, so the fields are exactly 420 wide when
    // sectionSpacious is twice that. With 24 and 48 the form is 468 wide, and 468 less two margins
    // of 24 gives 420.
    form->setFixedWidth(kAuthContentWidth + int(space.sectionSpacious()));
    auto *formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(section, section, section, section);
    formColumn->setSpacing(int(space.insetControl()));
    formColumn->addStretch(1);
    formColumn->addWidget(
        dsLine(dsText(u"authWelcome"), NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold));
    formColumn->addWidget(new NolkTextField(email));
    formColumn->addWidget(next);
    formColumn->addStretch(1);
    auto *split = new QWidget;
    auto *row = new QHBoxLayout(split);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Only the brand panel has a stretch, so it gains or loses the width when the page is resized
    // while the form keeps its size.
    row->addWidget(brand, 1);
    row->addWidget(form);
    auto *frame = new NolkSurface(NolkSurfaceVariant::outline, split);
    // Without padding the brand fill reaches the frame's edge, and clipping keeps it inside the
    // frame's corners.
    frame->setPadding(QMargins());
    frame->setClip(true);
    // The split has to be taller than its content for the stretches in both columns to have space
    // to share.
    frame->setFixedHeight(360);
    return dsCategorySection(context, u"auth-onboarding"_s,
                             {dsShowcase(context, u"AuthSplitLayout"_s,
                                         dsText(u"authCaption", {QString::number(kAuthContentWidth)}), frame)});
}

// Shows three banners of different tones, then the share sheet with a sample link. The banners
// wrap and the sheet gets an area of fixed height, like the voice sheet in dsRecordingSection.
QWidget *dsShareBillingSection(const QWidget *context)
{
    const NolkSpaceMetrics space = nolkSpace(context);
    QList<QWidget *> banners;
    // The first two entries of each tuple are text keys that dsText turns into the wording. Mind
    // the order: the tuple has title, text, tone, whereas the banner takes title, tone, text.
    for (const auto &[title, text, tone] : QList<std::tuple<QStringView, QStringView, NolkTone>> {
             {u"shareSharingTitle", u"shareSharingText", NolkTone::accent},
             {u"shareImportTitle", u"shareImportText", NolkTone::neutral},
             {u"shareBillingTitle", u"shareBillingText", NolkTone::warning}}) {
        auto *banner = new NolkBanner(dsText(title), tone, dsText(text));
        // The same width for each banner, so their texts wrap alike and the row can break between
        // banners.
        banner->setFixedWidth(260);
        banners.append(banner);
    }
    NolkShareSheet::Params params;
    params.link = u"https://share.nolk.example/s/ds-sample"_s;
    params.onClose = dsNothing;
    // A specimen: nothing is copied, mailed or shared.
    params.onCopyLink = [](const QString &) { return false; };
    params.onEmail = [](const QString &) {};
    params.onSystemShare = [](const QString &) {};
    // The parameters are moved into the sheet, so any further setting has to be made above this
    // line.
    auto *sheet = new NolkShareSheet(std::move(params));
    sheet->setObjectName(u"ds-share-sheet"_s);
    auto *area = new QWidget;
    area->setFixedHeight(420);
    auto *fill = new QVBoxLayout(area);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(sheet);
    return dsCategorySection(
        context, u"share-billing"_s,
        {dsShowcase(context, dsText(u"shareShowcase"), {}, dsWrap(banners, int(space.insetControl()))),
         dsShowcase(context, u"ShareSheet"_s, dsText(u"shareSheetCaption"), area)});
}

} // namespace nolk
