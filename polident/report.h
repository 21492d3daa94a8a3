// What an identification leaves in its folder: modes.id, result.json,
// result.txt and, when gnuplot is present, the plots.
#pragma once

#include <string>

#include "identify.h"

namespace polident {

// The text of result.txt (also printed on standard output).
std::string result_table(const Identification& id);

// Writes modes.id, result.json and result.txt in dir. Throws pf::OutputError.
void write_results(const Identification& id, const std::string& dir);

// Draws fit.png, residuals.png and chi2.png with gnuplot when it is on the
// PATH; returns a note saying what was drawn or why not.
std::string draw_plots(const Identification& id, const std::string& dir);

// The gnuplot executable on the PATH, or "" when there is none.
std::string find_gnuplot();

}  // namespace polident
