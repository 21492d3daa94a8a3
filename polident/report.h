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

// Writes plots.gp and its data in dir; with draw, runs it with gnuplot
// when gnuplot is on the PATH (fit.png, residuals.png, chi2.png). Returns a
// note saying what was drawn or why not. Throws pf::OutputError.
std::string draw_plots(const Identification& id, const std::string& dir, bool draw);

// The gnuplot executable on the PATH, or "" when there is none.
std::string find_gnuplot();

}  // namespace polident
