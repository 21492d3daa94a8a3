// The user's mode list (the suite's modes.id layout, rho = ln s) and the
// mode lists polident writes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "known.h"

namespace polident {

using ident::KnownMode;

// Reads a mode list (the classic layout); throws std::runtime_error naming the file.
std::vector<KnownMode> read_modes(const std::string& file);

// An entry of a mode list written, and the comment on its multiplicity's line.
struct ModeEntry {
    KnownMode mode;
    std::string comment;
};

// A mode list in the classic layout: its count commented by count_comment,
// the known modes, then the entries.
std::string modes_text(const std::vector<KnownMode>& known, const std::vector<ModeEntry>& entries,
                       const std::string& count_comment);

}  // namespace polident
