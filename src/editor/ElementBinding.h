#pragma once

#include <QList>
#include <QUuid>

#include <functional>

// A read-write handle on the one element of a list that has a given id. The
// element is looked up at every read and write, so a row keeps editing the
// right element after the list was reordered, sorted for display or
// shortened. Works for any element with a QUuid `id` (LoginSet, LoginItem).
template<typename T>
class ElementBinding
{
public:
    using Getter = std::function<QList<T>()>;
    using Setter = std::function<void(const QList<T> &)>;

    ElementBinding(Getter get, Setter set, QUuid id, T fallback)
        : m_get(std::move(get))
        , m_set(std::move(set))
        , m_id(id)
        , m_fallback(std::move(fallback))
    {
    }

    // The first element with the id, or the fallback when there is none.
    T value() const
    {
        const QList<T> list = m_get();
        for (const T &element : list) {
            if (element.id == m_id)
                return element;
        }
        return m_fallback;
    }

    // Replaces the first element with the id (the new value's own id is not
    // consulted). Without such an element nothing is written; false then.
    bool setValue(const T &value) const
    {
        QList<T> list = m_get();
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list.at(i).id == m_id) {
                list[i] = value;
                m_set(list);
                return true;
            }
        }
        return false;
    }

    QUuid id() const { return m_id; }

private:
    Getter m_get;
    Setter m_set;
    QUuid m_id;
    T m_fallback;
};

// Binding.element(withID:fallback:) in the Editor's terms.
template<typename T>
ElementBinding<T> elementWithId(typename ElementBinding<T>::Getter get, typename ElementBinding<T>::Setter set,
                                const QUuid &id, const T &fallback)
{
    return ElementBinding<T>(std::move(get), std::move(set), id, fallback);
}
