#pragma once

#include <QtCore/qglobal.h>

namespace nolk::intl {

// The compiled form of one locale's table, as tools/l10n_gen writes it into
// the build tree: a pool of UTF-16 text and, per key that has a text, the run
// of pieces its message is made of.

// Literal text pool[offset, offset + length), or the argument at `slot`.
struct CompiledPiece {
    quint32 offset;
    quint16 length;
    qint16 slot; // -1 for literal text
};

struct CompiledMessage {
    quint16 key; // index in the key table (message_keys.h)
    quint16 pieceCount;
    quint32 firstPiece;
};

struct CompiledCatalogue {
    const char16_t *localeName;
    const char16_t *pool;
    qsizetype poolLength;
    const CompiledMessage *messages;
    qsizetype messageCount;
    const CompiledPiece *pieces;
    qsizetype pieceCount;
};

// One per supported locale, defined by the generated sources; null while a
// locale has no data, so that its texts show in zh_CN.
const CompiledCatalogue *compiledMessages_ar_AE();
const CompiledCatalogue *compiledMessages_en_US();
const CompiledCatalogue *compiledMessages_es_MX();
const CompiledCatalogue *compiledMessages_fil_PH();
const CompiledCatalogue *compiledMessages_id_ID();
const CompiledCatalogue *compiledMessages_ja_JP();
const CompiledCatalogue *compiledMessages_ko_KR();
const CompiledCatalogue *compiledMessages_th_TH();
const CompiledCatalogue *compiledMessages_vi_VN();
const CompiledCatalogue *compiledMessages_zh_CN();
const CompiledCatalogue *compiledMessages_zh_HK();

} // namespace nolk::intl
