/*
 * Keeps entries in a hash for lookup and in a doubly linked list for order of use, newest at first
 * and oldest at last. Reading or inserting moves an entry to the front, and inserting or shrinking
 * the capacity drops entries from the back. Both structures point at the same heap entries, which
 * the cache owns, so they have to change together.
 */
#ifndef WIDGETS_CACHE_H
#define WIDGETS_CACHE_H

#include <QHash>
#include <QList>

// Capacity-bounded least-recently-used map. Every operation other than
// clear(), keys() and eviction is one hash lookup plus a few pointer updates.
// Not thread-safe: used from the GUI thread only.
template <typename K, typename V>
class Cache
{
public:
    Cache() = default;
    ~Cache() { deleteAll(); }

    // A copy would share the raw entry pointers and delete them a second time.
    Cache(const Cache &) = delete;
    Cache &operator=(const Cache &) = delete;

    // Leaves the order of use alone; only value() and insert() refresh an entry.
    bool contains(const K &key) const { return hash.contains(key); }
    int count() const { return hash.count(); }
    QList<K> keys() const { return hash.keys(); }
    int maxCapacity() const { return capacity; }

    V value(const K &key, const V &defaultValue = V())
    {
        if (hash.isEmpty())
            return defaultValue;
        Entry *entry = hash.value(key, nullptr);
        if (!entry)
            return defaultValue;
        unlink(entry);
        linkFront(entry);
        return entry->value;
    }

    // With capacity 2, inserting a and b, reading a and then inserting c evicts b. With capacity 0
    // the new entry itself is evicted at once.
    void insert(const K &key, const V &value)
    {
        if (Entry *old = hash.take(key)) {
            unlink(old);
            delete old;
        }
        Entry *entry = new Entry{key, value, nullptr, nullptr};
        linkFront(entry);
        hash.insert(key, entry);
        evict(hash.count() - capacity);
    }

    void remove(const K &key)
    {
        if (Entry *entry = hash.take(key)) {
            unlink(entry);
            delete entry;
        }
    }

    void setCapacity(int n)
    {
        if (n == capacity)
            return;
        capacity = n;
        evict(hash.count() - capacity);
    }

    void clear() { deleteAll(); }

private:
    struct Entry
    {
        K key;
        V value;
        Entry *previous;
        Entry *next;
    };

    // The entry must be in the list: null neighbours are taken to mean that it is at an end, and
    // first or last is changed accordingly.
    void unlink(Entry *entry)
    {
        if (entry->previous)
            entry->previous->next = entry->next;
        else
            first = entry->next;
        if (entry->next)
            entry->next->previous = entry->previous;
        else
            last = entry->previous;
        entry->previous = nullptr;
        entry->next = nullptr;
    }

    void linkFront(Entry *entry)
    {
        entry->previous = nullptr;
        entry->next = first;
        if (first)
            first->previous = entry;
        first = entry;
        if (!last)
            last = entry;
    }

    // A zero or negative n, meaning there is still room, does nothing.
    void evict(int n)
    {
        for (; n > 0 && last; --n) {
            Entry *victim = last;
            unlink(victim);
            // The key lives inside the entry, so the hash is updated before the delete.
            hash.remove(victim->key);
            delete victim;
        }
    }

    void deleteAll()
    {
        hash = QHash<K, Entry *>();
        Entry *entry = first;
        while (entry) {
            Entry *next = entry->next;
            delete entry;
            entry = next;
        }
        first = nullptr;
        last = nullptr;
    }

    int capacity = 100;
    QHash<K, Entry *> hash;
    Entry *first = nullptr;
    Entry *last = nullptr;
};

#endif // WIDGETS_CACHE_H
