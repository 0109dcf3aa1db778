#pragma once

// Objects that are costly to make (a recogniser with its model loaded) and
// usable by one caller at a time, kept between uses by key. A caller leases
// an idle one or, when none is idle, gets a fresh one made outside the lock,
// so callers never wait for each other; at most `max_idle` objects are kept
// when their leases end, and the one idle longest goes first.

#include "core/result.hpp"

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace tolvane {

template <typename T> class ObjectPool : public std::enable_shared_from_this<ObjectPool<T>> {
public:
    using Factory = std::function<Result<std::unique_ptr<T>>()>;

    // Returns its object to the pool when it ends (or drops it, when the pool
    // is gone or full).
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&& other) noexcept
        {
            give_back();
            m_pool = std::move(other.m_pool);
            m_key = std::move(other.m_key);
            m_object = std::move(other.m_object);
            m_keep = other.m_keep;
            return *this;
        }
        ~Lease() { give_back(); }

        T& operator*() const { return *m_object; }
        T* operator->() const { return m_object.get(); }
        // The object is in an unknown state (a use failed half-way): it is
        // not kept when the lease ends.
        void discard() { m_keep = false; }

    private:
        friend class ObjectPool;
        Lease(std::weak_ptr<ObjectPool> pool, std::string key, std::unique_ptr<T> object)
            : m_pool(std::move(pool))
            , m_key(std::move(key))
            , m_object(std::move(object))
        {
        }
        void give_back()
        {
            if (!m_object)
                return;
            if (auto pool = m_pool.lock(); pool && m_keep)
                pool->keep(std::move(m_key), std::move(m_object));
            m_object.reset();
        }

        std::weak_ptr<ObjectPool> m_pool;
        std::string m_key;
        std::unique_ptr<T> m_object;
        bool m_keep = true;
    };

    static std::shared_ptr<ObjectPool> create(std::size_t max_idle)
    {
        return std::shared_ptr<ObjectPool>(new ObjectPool(max_idle));
    }

    // An idle object for the key, else a fresh one from make (its error as
    // is).
    Result<Lease> lease(const std::string& key, const Factory& make)
    {
        {
            std::lock_guard lock(m_mutex);
            // Newest first: the one used last is the likeliest still cached.
            for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
                if (it->first == key) {
                    auto object = std::move(it->second);
                    m_idle.erase(std::next(it).base());
                    return Lease(this->weak_from_this(), key, std::move(object));
                }
            }
        }
        auto made = TRY(make());
        return Lease(this->weak_from_this(), key, std::move(made));
    }

    [[nodiscard]] std::size_t idle_count() const
    {
        std::lock_guard lock(m_mutex);
        return m_idle.size();
    }

private:
    explicit ObjectPool(std::size_t max_idle)
        : m_max_idle(max_idle)
    {
    }

    void keep(std::string key, std::unique_ptr<T> object)
    {
        std::unique_ptr<T> evicted;
        {
            std::lock_guard lock(m_mutex);
            if (m_max_idle == 0)
                return;
            if (m_idle.size() >= m_max_idle) {
                evicted = std::move(m_idle.front().second);
                m_idle.pop_front();
            }
            m_idle.emplace_back(std::move(key), std::move(object));
        }
        // evicted goes here, outside the lock: freeing a model takes time.
    }

    const std::size_t m_max_idle;
    mutable std::mutex m_mutex;
    // Oldest first.
    std::list<std::pair<std::string, std::unique_ptr<T>>> m_idle;
};

} // namespace tolvane
