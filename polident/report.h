// What an identification leaves in its folder: modes.id, result.json,
// result.txt and, when gnuplot is present, the plots.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "identification.h"

namespace polident {

using ident::Identification;

// Writes modes.id, result.json and result.txt in dir. Throws pf::OutputError.
void write_results(const Identification& id, const std::string& dir);

// The axes' names: the curve's header, when it has one.
struct Axes {
    std::string x = "s", y = "y";
};

// Writes plots.gp and its data in dir; returns the PNG files plots.gp
// draws ("" when there is nothing to plot): fit.png, residuals.png,
// chi2.png when a step made three iterations or more, stability.png.
// Throws pf::OutputError.
std::string write_plot_files(const Identification& id, const std::string& dir, const Axes& axes = {});

// Runs plots.gp in each folder (the folder and its PNG files) with gnuplot
// when it is on the PATH; returns a note per folder saying what was drawn
// or why not.
std::vector<std::string> draw_plots(const std::vector<std::pair<std::string, std::string>>& folders);

}  // namespace polident
