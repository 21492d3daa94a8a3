// Independent tasks side by side: the results in the order of the tasks,
// whatever the order they end in, so that an answer never depends on the
// threads used.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <future>
#include <vector>

namespace ident {

// f(0), ..., f(n - 1), at most `threads` at a time (1 or less: one after
// the other, in this thread).
template <class T>
std::vector<T> in_parallel(std::size_t n, int threads, const std::function<T(std::size_t)>& f) {
    std::vector<T> out(n);
    if (threads <= 1 || n <= 1) {
        for (std::size_t i = 0; i < n; ++i) out[i] = f(i);
        return out;
    }
    const std::size_t width = std::min(n, static_cast<std::size_t>(threads));
    for (std::size_t from = 0; from < n; from += width) {
        std::vector<std::future<T>> running;
        const std::size_t to = std::min(n, from + width);
        // The first of each batch runs here; the others on threads of their own.
        for (std::size_t i = from + 1; i < to; ++i) running.push_back(std::async(std::launch::async, f, i));
        out[from] = f(from);
        for (std::size_t i = from + 1; i < to; ++i) out[i] = running[i - from - 1].get();
    }
    return out;
}

}  // namespace ident
