#include "report.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "classic.h"
#include "errors.h"
#include "modes_file.h"
#include "output.h"
#include "result.h"
#include "text.h"

namespace polident {
namespace {

std::string g(double v, int digits = 6) { return fmt(v, digits); }

// The gnuplot executable on the PATH, or "" when there is none.
std::string find_gnuplot() {
    const char* path = std::getenv("PATH");
    if (!path) return "";
    std::string p = path;
    std::size_t pos = 0;
    while (pos <= p.size()) {
        auto end = p.find(':', pos);
        if (end == std::string::npos) end = p.size();
        std::string d = p.substr(pos, end - pos);
        if (!d.empty()) {
            const std::string exe = d + "/gnuplot";
            if (::access(exe.c_str(), X_OK) == 0) return exe;
        }
        pos = end + 1;
    }
    return "";
}

// Only letters, digits and a few signs reach a plot title.
std::string safe_title(const std::string& s) {
    std::string out;
    for (char c : s) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
    return out;
}

}  // namespace

void write_results(const Identification& id, const std::string& dir) {
    // modes.id: the known modes, then every identified mode by position,
    // active (the out-of-band terms are no modes: result.json holds them).
    std::vector<ModeEntry> entries;
    std::size_t i = 0, q = 0;
    while (i < id.pairs.size() || q < id.poles.size()) {
        if (q == id.poles.size() || (i < id.pairs.size() && id.pairs[i].position <= id.poles[q].position)) {
            const auto& p = id.pairs[i++];
            entries.push_back({{2, p.rho, p.xi, p.a, p.b},
                               "pair " + std::to_string(i) + " identified by polident (s = " + g(p.position) + ")"});
        } else {
            const auto& p = id.poles[q++];
            entries.push_back(
                {{1, p.rho, 0, p.a, 0},
                 "real pole " + std::to_string(q) + " identified by polident (s = " + g(p.position) + ")"});
        }
    }
    write_text_file(dir + "/modes.id", modes_text(id.known, entries, "number of entries"));

    const nlohmann::json j = ident::to_json(id);
    write_text_file(dir + "/result.json", j.dump(1) + "\n");
    write_text_file(dir + "/result.txt", ident::result_table(id));
}

std::string write_plot_files(const Identification& id, const std::string& dir) {
    if (id.s.empty()) return "";
    std::string data = "# s y model residual pair contributions (each plus the constant)\n";
    for (std::size_t i = 0; i < id.s.size(); ++i) {
        data += num(id.s[i]) + " " + num(id.y[i]) + " " + num(id.model[i]) + " " + num(id.y[i] - id.model[i]);
        for (const auto& c : id.contributions) data += " " + num(c[i] + id.constant);
        data += "\n";
    }
    write_text_file(dir + "/plot-data.txt", data);
    std::string chi2 = "# point step iteration chi2\n";
    int n = 0;
    for (const auto& st : id.steps)
        for (std::size_t i = 0; i < st.chi2.size(); ++i)
            chi2 += std::to_string(n++) + " " + safe_title(st.name) + " " + std::to_string(i) + " " + num(st.chi2[i]) +
                    "\n";
    write_text_file(dir + "/plot-chi2.txt", chi2);
    const std::string title = safe_title(id.curve.substr(id.curve.find_last_of('/') + 1));
    // The png terminal with its own fonts draws the three plots about three
    // times as fast as pngcairo (measured); pngcairo where png is missing.
    std::string s =
        "# gnuplot plots.gp draws fit.png, residuals.png and chi2.png here.\n"
        "reset\n"
        "if (strstrt(' ' . GPVAL_TERMINALS . ' ', ' png ') > 0) {\n"
        "  set terminal png small size 900,600 noenhanced\n"
        "} else {\n"
        "  set terminal pngcairo size 900,600 noenhanced\n"
        "}\n"
        "set logscale x\nset grid\nset key outside top center horizontal reverse Left samplen 3 width 1\n";
    s += "set output 'fit.png'\nset title '" + title + ": data, model and each pair (plus the constant)'\n";
    s += "set xlabel 's'\nset ylabel 'y'\n";
    s += "plot 'plot-data.txt' using 1:2 with points pt 6 ps 0.8 lc rgb 'black' title 'data', '' using 1:3 with lines "
         "lw 1.5 lc rgb 'red' title 'model'";
    for (std::size_t j = 0; j < id.contributions.size(); ++j)
        s += ", '' using 1:" + std::to_string(5 + j) + " with lines dt 2 title '" +
             (j < id.pairs.size() ? "pair " + std::to_string(j + 1)
                                  : "real pole " + std::to_string(j + 1 - id.pairs.size())) +
             "'";
    s += "\nset output 'residuals.png'\nset title '" + title + ": residuals (y - model)'\nset ylabel 'y - model'\n";
    s += "plot 'plot-data.txt' using 1:4 with points pt 7 ps 0.8 title 'residual', 0 with lines lc rgb 'black' title "
         "'', " +
         num(id.noise) + " with lines dt 2 lc rgb 'gray' title '+-noise (from the curve)', " + num(-id.noise) +
         " with lines dt 2 lc rgb 'gray' title ''\n";
    if (n > 0) {
        s += "set output 'chi2.png'\nunset logscale x\nset logscale y\nset title '" + title +
             ": CHI2 per iteration of each step'\n";
        s += "set xlabel 'iteration (all steps in order)'\nset ylabel 'CHI2'\n";
        s += "plot 'plot-chi2.txt' using 1:4 with linespoints pt 7 title 'CHI2 (the first run from the start values, "
             "then the runs from its result)'\n";
    }
    write_text_file(dir + "/plots.gp", s);
    return n > 0 ? "fit.png residuals.png chi2.png" : "fit.png residuals.png";
}

namespace {

// Runs gnuplot in folder dir (or polident's own when dir is empty) with
// the script given on its standard input, its standard error to err_file
// (relative to that folder); true when it ends with status 0.
bool run_gnuplot(const std::string& gp, const std::string& dir, const std::string& script, const char* err_file) {
    return run_child(gp, "gnuplot", dir, &script, "/dev/null", err_file) == 0;
}

// A folder name as a gnuplot string: single quotes, a quote written twice.
std::string gnuplot_string(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

}  // namespace

std::vector<std::string> draw_plots(const std::vector<std::pair<std::string, std::string>>& folders) {
    std::vector<std::string> notes(folders.size());
    if (folders.empty()) return notes;
    const std::string gp = find_gnuplot();
    if (gp.empty()) {
        for (auto& n : notes) n = "gnuplot is not on the PATH: plots not drawn (plots.gp draws them)";
        return notes;
    }
    // One gnuplot run for every folder (its start takes longer than drawing
    // the plots of a curve); when it fails, one run per folder says which.
    std::string batch;
    bool batchable = folders.size() > 1;
    for (const auto& [dir, pngs] : folders) {
        std::error_code ec;
        const std::string abs = std::filesystem::absolute(dir, ec).string();
        if (ec || abs.find_first_of("\n\r") != std::string::npos) batchable = false;
        batch += "cd " + gnuplot_string(abs) + "\nload 'plots.gp'\n";
    }
    if (batchable && run_gnuplot(gp, "", batch, "/dev/null")) {
        for (std::size_t i = 0; i < folders.size(); ++i) notes[i] = "plots: " + folders[i].second;
        return notes;
    }
    for (std::size_t i = 0; i < folders.size(); ++i)
        notes[i] = run_gnuplot(gp, folders[i].first, "load 'plots.gp'\n", "plots.log")
                       ? "plots: " + folders[i].second
                       : "gnuplot failed (see plots.log)";
    return notes;
}

}  // namespace polident
