// Fixed-capacity arrays of zeros for the large records of a run. Their pages
// come from the system already zero and are mapped only when the run first
// touches them, so a capacity far above what a run uses costs it nothing
// (value-initialising such an array writes every page of it).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace pf {

template <class T, std::size_t N>
class ZeroedArray {
    static_assert(std::is_trivial_v<T>, "the elements are the zeros calloc gives");

public:
    ZeroedArray() : p_(static_cast<T*>(std::calloc(N, sizeof(T)))) {
        if (p_ == nullptr) throw std::bad_alloc();
    }
    ~ZeroedArray() { std::free(p_); }
    ZeroedArray(ZeroedArray&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ZeroedArray& operator=(ZeroedArray&& o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ZeroedArray(const ZeroedArray&) = delete;
    ZeroedArray& operator=(const ZeroedArray&) = delete;

    // Used as the array itself: r.a[i], r.a + offset, f(r.a).
    operator T*() { return p_; }
    operator const T*() const { return p_; }
    T* data() { return p_; }
    const T* data() const { return p_; }
    T* begin() { return p_; }
    T* end() { return p_ + N; }
    const T* begin() const { return p_; }
    const T* end() const { return p_ + N; }
    static constexpr std::size_t size() { return N; }

private:
    T* p_;
};

}  // namespace pf
