#pragma once
// Room for the state of one asynchronous operation at a time, reused from one
// operation to the next: a connection reads frame after frame without going to the
// heap for each read. An operation that finds the room taken or too small gets heap
// memory as usual. The I/O service gives an operation's memory back before it calls
// the operation's handler, so a handler may start the next operation into the room.
// Used on the logic thread only, like the connections that own it.
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

class HandlerMemory
{
public:
    HandlerMemory() = default;
    HandlerMemory(const HandlerMemory&) = delete;
    HandlerMemory& operator=(const HandlerMemory&) = delete;

    void* allocate(std::size_t size)
    {
        if (!m_inUse && size <= sizeof(m_storage)) {
            m_inUse = true;
            return m_storage;
        }
        return ::operator new(size);
    }

    void deallocate(void* pointer)
    {
        if (pointer == m_storage)
            m_inUse = false;
        else
            ::operator delete(pointer);
    }

    bool inUse() const { return m_inUse; }

private:
    alignas(std::max_align_t) unsigned char m_storage[512];
    bool m_inUse = false;
};

// The allocator an operation finds associated with a handler bound to a HandlerMemory.
template<typename T>
class HandlerAllocator
{
public:
    using value_type = T;

    explicit HandlerAllocator(HandlerMemory& memory) : m_memory(&memory) {}
    template<typename U>
    HandlerAllocator(const HandlerAllocator<U>& other) noexcept : m_memory(other.m_memory)
    {
    }

    T* allocate(std::size_t count) { return static_cast<T*>(m_memory->allocate(sizeof(T) * count)); }
    void deallocate(T* pointer, std::size_t) { m_memory->deallocate(pointer); }

    template<typename U>
    bool operator==(const HandlerAllocator<U>& other) const noexcept
    {
        return m_memory == other.m_memory;
    }

private:
    template<typename>
    friend class HandlerAllocator;
    HandlerMemory* m_memory;
};

// A completion handler whose operation's state goes into the given memory.
template<typename Handler>
class MemoryBoundHandler
{
public:
    using allocator_type = HandlerAllocator<Handler>;

    MemoryBoundHandler(HandlerMemory& memory, Handler handler) : m_memory(memory), m_handler(std::move(handler)) {}

    allocator_type get_allocator() const noexcept { return allocator_type(m_memory); }

    template<typename... Args>
    void operator()(Args&&... args)
    {
        m_handler(std::forward<Args>(args)...);
    }

private:
    HandlerMemory& m_memory;
    Handler m_handler;
};

template<typename Handler>
MemoryBoundHandler<std::decay_t<Handler>> bindHandlerMemory(HandlerMemory& memory, Handler&& handler)
{
    return MemoryBoundHandler<std::decay_t<Handler>>(memory, std::forward<Handler>(handler));
}
