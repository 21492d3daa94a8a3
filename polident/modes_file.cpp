/*
 * Writes and reads mode lists in one layout: a count, then for each entry its multiplicity, rho,
 * a, and for pairs also xi before a and b after it. Writer and reader each derive the two optional
 * records from abs(mult) == 2, so a change to one needs the same change in the other.
 */
#include "modes_file.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "errors.h"
#include "input_file.h"
#include "listread.h"
#include "text.h"

namespace polident {
namespace {

// A mode list holds at most 100 entries of at most five short records.
constexpr std::size_t kMaxModesBytes = 1u << 20;

}  // namespace

std::string modes_text(const std::vector<KnownMode>& known, const std::vector<ModeEntry>& entries,
                       const std::string& count_comment) {
    // One known real pole and two identified pairs give the count 3 and 13 lines after it: three
    // for the pole, five for each pair.
    std::string modes = std::to_string(known.size() + entries.size()) + "            " + count_comment + "\n";
    auto entry = [&](const KnownMode& m, const std::string& comment) {
        modes += std::to_string(m.mult) + "            " + comment + "\n" + num(m.rho) + "   rho\n";
        if (std::abs(m.mult) == 2) modes += num(m.xi) + "   xi\n";
        modes += num(m.a) + "   a\n";
        if (std::abs(m.mult) == 2) modes += num(m.b) + "   b\n";
    };
    for (const auto& m : known) entry(m, "known mode");
    for (const auto& e : entries) entry(e.mode, e.comment);
    return modes;
}

std::vector<KnownMode> read_modes(const std::string& file) {
    std::vector<KnownMode> out;
    try {
        // Read here rather than by ListReader::open, which would wait on a FIFO
        // and load a file of any size.
        std::string text;
        const auto end = read_regular_file(file, kMaxModesBytes, "the mode list", [&](std::string_view p) {
            text.append(p);
            return true;
        });
        if (end == ReadEnd::Beyond)
            throw std::runtime_error(file + ": more than " + std::to_string(kMaxModesBytes >> 20) +
                                     " MiB: a mode list of at most 100 entries is far smaller; give the mode list "
                                     "itself (the modes.id layout)");
        auto in = pf::ListReader::fromText(file, std::move(text));
        int count = 0;
        in.values(count);
        if (count > 100)
            throw std::runtime_error(file + ": " + std::to_string(count) + " entries: at most 100 are read");
        // Exactly count entries are taken; a count of 0 gives an empty list, and text after the
        // last entry is not looked at.
        for (int e = 0; e < count; ++e) {
            KnownMode m;
            in.values(m.mult);
            // Checked before the next value is read, because the multiplicity decides how many
            // records follow: a wrong one would shift every later value. The sign is kept in m.
            if (std::abs(m.mult) != 1 && std::abs(m.mult) != 2)
                throw std::runtime_error(file + ", entry " + std::to_string(e + 1) + ": multiplicity " +
                                         std::to_string(m.mult) + " is not 1 or 2");
            in.values(m.rho);
            if (std::abs(m.mult) == 2) in.values(m.xi);
            in.values(m.a);
            if (std::abs(m.mult) == 2) in.values(m.b);
            out.push_back(m);
        }
    } catch (const pf::InputError& e) {
        // Callers are promised std::runtime_error; the ones thrown above pass this handler with
        // their text unchanged.
        throw std::runtime_error(e.what());
    }
    return out;
}

}  // namespace polident
