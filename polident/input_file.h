// The user's input files (the curve, the mode list), read safely: only
// regular files, opened without blocking, in pieces and within a bound, so
// that a FIFO, a device or a huge file is refused at once instead of
// waiting for a writer or filling the memory.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace polident {

enum class ReadEnd {
    Ended,    // the end of the file was reached
    Stopped,  // the reader stopped the reading
    Beyond,   // the file holds more than the limit (the first `limit` bytes were handed over)
};

// Reads the regular file `path`, handing its content in order to `take` in
// pieces, at most `limit` bytes in all; `take` returns false to stop.
// Throws std::runtime_error "<path>: ..." when the file does not exist,
// cannot be opened or read, or is not a regular file (a folder, a FIFO, a
// device, a socket: refused before anything is read); `holding` ends the
// advice of that message ("give a file holding <holding>").
ReadEnd read_regular_file(const std::string& path, std::size_t limit, const std::string& holding,
                          const std::function<bool(std::string_view)>& take);

}  // namespace polident
