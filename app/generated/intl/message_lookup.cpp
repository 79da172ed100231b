/*
 * Answers message keys from one compiled table. Construction turns the table's message list into
 * an array indexed by key, and lookup goes from that array to the message and then to its run of
 * pieces. The table is held by reference, and fixed texts and the locale name point into its
 * memory, so it must outlive this object and those strings.
 */
#include "app/generated/intl/message_lookup.h"

#include "app/generated/intl/compiled_catalogue.h"
#include "app/generated/intl/message_keys.h"

#include "runtime/log/log.h"

#include <string>

using namespace Qt::StringLiterals;

namespace nolk::intl {

constexpr auto kMessageLookupTag = u"L10n";

MessageLookup::MessageLookup(const CompiledCatalogue &compiled)
    : m_compiled(compiled)
{
    _notInlinedMessages();
}

void MessageLookup::_notInlinedMessages()
{
    m_messageOfKey.fill(-1, messageKeyCount());
    for (qsizetype i = 0; i < m_compiled.messageCount; ++i) {
        const CompiledMessage &message = m_compiled.messages[i];
        // Lookup relies on this check when it indexes pieces without testing the range again. The
        // sum is taken in qsizetype, so that on a 64-bit build a large firstPiece cannot wrap past
        // the limit.
        if (message.key >= m_messageOfKey.size()
            || message.firstPiece + qsizetype(message.pieceCount) > m_compiled.pieceCount) {
            Log::warning(kMessageLookupTag,
                         u"catalogue %1 holds a malformed message %2; skipped"_s.arg(localeName()).arg(message.key));
            continue;
        }
        // For a repeated key the later message wins and the count rises once: messages 3 and 9
        // with the same key count as one, and lookup uses 9.
        if (m_messageOfKey[message.key] < 0)
            ++m_messageCount;
        m_messageOfKey[message.key] = qint32(i);
    }
}

QString MessageLookup::localeName() const
{
    return QString::fromRawData(reinterpret_cast<const QChar *>(m_compiled.localeName),
                                std::char_traits<char16_t>::length(m_compiled.localeName));
}

bool MessageLookup::contains(int key) const
{
    return key >= 0 && key < m_messageOfKey.size() && m_messageOfKey[key] >= 0;
}

std::optional<QString> MessageLookup::lookup(int key, std::span<const QString> args) const
{
    if (!contains(key))
        return std::nullopt;
    const CompiledMessage &message = m_compiled.messages[m_messageOfKey[key]];
    const CompiledPiece *pieces = m_compiled.pieces + message.firstPiece;
    auto literal
        = [this](const CompiledPiece &piece) { return QStringView(m_compiled.pool + piece.offset, piece.length); };
    // A fixed text points into the compiled pool: no copy, no allocation.
    if (message.pieceCount == 1 && pieces[0].slot < 0) {
        const QStringView text = literal(pieces[0]);
        return QString::fromRawData(text.constData(), text.size());
    }
    // Measure first, so that the appends below fit one allocation: "Hi " and a three-character
    // argument reserve 6. Both passes skip a slot that has no argument.
    qsizetype length = 0;
    for (quint16 i = 0; i < message.pieceCount; ++i) {
        const CompiledPiece &piece = pieces[i];
        if (piece.slot < 0)
            length += piece.length;
        else if (qsizetype(piece.slot) < qsizetype(args.size()))
            length += args[piece.slot].size();
    }
    QString text;
    text.reserve(length);
    for (quint16 i = 0; i < message.pieceCount; ++i) {
        const CompiledPiece &piece = pieces[i];
        if (piece.slot < 0)
            text.append(literal(piece));
        else if (qsizetype(piece.slot) < qsizetype(args.size()))
            text.append(args[piece.slot]);
    }
    return text;
}

} // namespace nolk::intl
