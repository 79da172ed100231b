// libFuzzer's entry for the chat markdown chain: any bytes, read as UTF-8,
// go through the pre-passes and md4c whole, then streamed at cut points the
// input chooses, and the streamed blocks must equal a full rebuild's.
#include "app/markdown/chat_markdown_document.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks soft line breaks and how finely the text is cut.
    const bool soft = (data[0] & 1) != 0;
    const int cuts = 1 + (data[0] >> 1) % 8;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    nolk::ChatMarkdownBlockStream stream(soft);
    for (int i = 1; i <= cuts; ++i) {
        const QString part = text.left(text.size() * i / cuts);
        stream.update(part);
        if (!(stream.blocks() == nolk::buildChatMarkdownBlocks(part, soft))) {
            std::fprintf(stderr, "chat_markdown_fuzz: streamed blocks differ from a rebuild at %lld of %lld\n",
                         static_cast<long long>(part.size()), static_cast<long long>(text.size()));
            std::abort();
        }
    }
    return 0;
}
