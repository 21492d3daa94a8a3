// Fuzz target: list-directed reading of arbitrary bytes. The first byte
// chooses the kinds of targets of each statement; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "errors.h"
#include "listread.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    unsigned pattern = data[0];
    pf::ListReader r =
        pf::ListReader::fromText("fuzz.dat", std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    int ints[8] = {};
    double reals[8] = {};
    float floats[8] = {};
    try {
        for (int statement = 0; statement < 64; ++statement) {
            std::vector<pf::ListReader::Target> targets;
            int count = 1 + static_cast<int>((pattern + statement) % 8);
            for (int k = 0; k < count; ++k) {
                switch ((pattern >> (k % 4)) % 3) {
                case 0: targets.emplace_back(&ints[k]); break;
                case 1: targets.emplace_back(&reals[k]); break;
                default: targets.emplace_back(&floats[k]); break;
                }
            }
            r.read(targets);
        }
    } catch (const pf::InputError&) {
        // A read failure is the expected end of most inputs.
    }
    return 0;
}
