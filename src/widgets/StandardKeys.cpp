/*
 * Builds shortcut lists by putting a fixed key first and appending the platform theme's bindings,
 * without empty or repeated ones.
 */
#include "StandardKeys.h"

namespace StandardKeys {

QList<QKeySequence> bindings(QKeySequence::StandardKey key, const QKeySequence &always)
{
    QList<QKeySequence> keys;
    if (!always.isEmpty())
        keys.append(always);
    // With Ctrl+W fixed and a scheme of Ctrl+F4, Ctrl+W, the result is Ctrl+W, Ctrl+F4.
    for (const QKeySequence &binding : QKeySequence::keyBindings(key)) {
        if (!binding.isEmpty() && !keys.contains(binding))
            keys.append(binding);
    }
    return keys;
}

QList<QKeySequence> quit()
{
    return bindings(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q));
}

QList<QKeySequence> close()
{
    return bindings(QKeySequence::Close, QKeySequence(Qt::CTRL | Qt::Key_W));
}

} // namespace StandardKeys
