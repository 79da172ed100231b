/*
 * Filters minutes markdown in one pass over its lines, carrying two pieces of state: the open code
 * fence and the level of the section being dropped.
 */
#include "app/services/meeting/detail/meeting_clipboard_markdown.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include <optional>

using namespace Qt::StringLiterals;

namespace nolk {

QString meetingClipboardMarkdown(const QString &text)
{
    // Group 1 gives the level and group 2 the title without closing hashes: "## Mind map ##"
    // yields level 2 and "Mind map".
    static const QRegularExpression heading(u"^(#{1,6})[ \\t]+(.+?)[ \\t]*#*[ \\t]*$"_s);
    static const QRegularExpression mindMapTitle(
        u"^(?:\\d+[ .、]*)?(?:Mapa mental|Mind map|Peta pikiran|Sơ đồ tư duy|mind[ -]?map|الخريطة الذهنية|"
        "แผนผังความคิด|マインドマップ|思維導圖|思维导图|思维導圖|脑图|腦圖|마인드맵)$"_s,
        QRegularExpression::CaseInsensitiveOption);
    std::optional<QString> fence;
    qsizetype skipLevel = 0; // the level of the mind map heading being skipped; 0 when none
    QStringList kept;
    for (const QString &line : text.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u"```"_s) || trimmed.startsWith(u"~~~"_s)) {
            // A fence is closed by its own marker, so "~~~" inside a "```" block is content.
            // Fences are followed inside dropped sections too, or a "#" line of code there could
            // end the skip.
            const QString marker = trimmed.left(3);
            if (fence == marker)
                fence.reset();
            else if (!fence)
                fence = marker;
        } else if (!fence) {
            const QRegularExpressionMatch match = heading.match(line);
            if (match.hasMatch()) {
                const qsizetype level = match.capturedLength(1);
                if (mindMapTitle.match(match.captured(2).trimmed()).hasMatch())
                    skipLevel = level;
                else if (skipLevel >= level)
                    skipLevel = 0;
            }
        }
        if (skipLevel == 0)
            kept.append(line);
    }
    return kept.join(u'\n').trimmed();
}

} // namespace nolk
