// The user's mode list (the suite's modes.id layout, rho = ln s) and the
// mode lists polident writes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "known.h"
#include "model.h"

namespace polident {

using ident::KnownMode;
using ident::Pair;

// Reads a mode list (the classic layout); throws std::runtime_error naming the file.
std::vector<KnownMode> read_modes(const std::string& file);

// A mode list in the classic layout: its count commented by count_comment,
// the known modes, then the pairs (rho = lw), pair j commented by
// pair_comment(j).
std::string modes_text(const std::vector<KnownMode>& known, const std::vector<Pair>& pairs,
                       const std::string& count_comment, const std::function<std::string(std::size_t)>& pair_comment);

}  // namespace polident
