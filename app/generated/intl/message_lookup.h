#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>
#include <span>

namespace nolk::intl {

struct CompiledCatalogue;

// The catalogue of one locale: its name and its message map, from key to the
// key's message (a fixed text, or a formatter that places its arguments).
// Created at the first use of its locale and kept for the life of the engine.
class MessageLookup final {
public:
    explicit MessageLookup(const CompiledCatalogue &compiled);

    QString localeName() const;
    bool contains(int key) const;
    qsizetype messageCount() const { return m_messageCount; }

    // The key's message applied to `args`, in order; none when this catalogue
    // has no message for the key.
    std::optional<QString> lookup(int key, std::span<const QString> args) const;

private:
    // Builds the map from key to message once, from the compiled table.
    void _notInlinedMessages();

    const CompiledCatalogue &m_compiled;
    QList<qint32> m_messageOfKey; // index into the compiled messages, -1 for none
    qsizetype m_messageCount = 0;
};

} // namespace nolk::intl
