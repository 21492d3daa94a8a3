/*
 * Writes the files of one identification into its folder and has gnuplot draw them. The script
 * plots.gp names its data files without a folder, so it must run with that folder as the current
 * one. Data files for outliers, CHI2 and stability are written under the same conditions as the
 * script parts that plot them, and both sides must agree on columns and block order.
 * write_plot_files returns the names of the images its script draws; draw_plots takes such names
 * paired with their folders and turns them into one note per folder.
 */
#include "report.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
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

// For text that people read, such as titles and comments; numbers that gnuplot plots or uses as
// ranges go through num.
std::string g(double v, int digits = 6) { return fmt(v, digits); }

// The gnuplot executable on the PATH, or "" when there is none.
std::string find_gnuplot() {
    const char* path = std::getenv("PATH");
    if (!path) return "";
    std::string p = path;
    std::size_t pos = 0;
    // pos ends at size() + 1 after the last entry: for "/a:/b" it takes 0, 3 and 6, and the loop
    // stops.
    while (pos <= p.size()) {
        auto end = p.find(':', pos);
        if (end == std::string::npos) end = p.size();
        std::string d = p.substr(pos, end - pos);
        // By convention an empty entry of PATH means the working folder; it is skipped here.
        if (!d.empty()) {
            const std::string exe = d + "/gnuplot";
            if (::access(exe.c_str(), X_OK) == 0) return exe;
        }
        pos = end + 1;
    }
    return "";
}

}  // namespace

void write_results(const Identification& id, const std::string& dir) {
    // modes.id: the known modes, then every identified mode by position,
    // active (the out-of-band terms are no modes: result.json holds them).
    std::vector<ModeEntry> entries;
    std::size_t i = 0, q = 0;
    // A merge of two lists, a pair going first on equal positions. The result is ordered only if
    // pairs and poles are each sorted by position already: pairs at 0.5 and 8 with a pole at 3
    // give pair 1, real pole 1, pair 2.
    while (i < id.pairs.size() || q < id.poles.size()) {
        if (q == id.poles.size() || (i < id.pairs.size() && id.pairs[i].position <= id.poles[q].position)) {
            // The increment comes before the comment is built, so i is then the pair's number
            // counted from 1.
            const auto& p = id.pairs[i++];
            entries.push_back({{2, p.rho, p.xi, p.a, p.b},
                               "pair " + std::to_string(i) + " identified by polident (s = " + g(p.position) + ")"});
        } else {
            const auto& p = id.poles[q++];
            // xi and b are placeholders: modes_text writes neither for multiplicity 1.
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

namespace {

// A text as a gnuplot string: single quotes, a quote written twice, no
// control characters.
std::string gnuplot_string(const std::string& s) {
    // Dropping control characters keeps a line break in a name from ending the script's line; it's
    // becomes 'it''s'. The cast to unsigned char below lets the bytes of UTF-8 letters through,
    // which would be negative where char is signed.
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "''";
        else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            out += c;
    }
    return out + "'";
}

// The look every plot of the suite shares: the cairo terminal where gnuplot
// has it, a grid, the key above the plot.
const char* kLook =
    "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
    "  set terminal pngcairo size 1000,700 font ',10' noenhanced\n"
    "} else {\n"
    "  set terminal png size 1000,700 noenhanced\n"
    "}\n"
    "set grid\n"
    "set key tmargin center horizontal\n";

// The abscissae of the drawn curves: 400 evenly in log s over the points.
std::vector<double> grid_of(const Identification& id) {
    std::vector<double> s;
    // Needs at least one point, positive abscissae and id.s in rising order, since its first and
    // last values are taken as the ends. Dividing by 399 puts i = 0 on the first and i = 399 on
    // the last.
    const double lo = std::log(id.s.front()), hi = std::log(id.s.back());
    for (int i = 0; i < 400; ++i) s.push_back(std::exp(lo + (hi - lo) * i / 399));
    return s;
}

// One curve drawn: a mode, a known mode or the out-of-band terms, each
// plus the constant.
struct Drawn {
    std::string title;
    Identification alone;  // the identification holding only it
    double position = 0;   // marked on the axis (0: none)
    std::string mark;      // the mark's label
};

// Puts each term into an otherwise empty Identification, so that model_at can evaluate it with the
// same code as the whole model. The order of the result fixes the columns of plot-curves.txt and
// the order of the titles in the script.
std::vector<Drawn> drawn_terms(const Identification& id) {
    std::vector<Drawn> out;
    // A parameter without a standard error shows "?" in its place.
    auto pm = [](const std::optional<double>& v) { return v ? g(*v, 2) : std::string("?"); };
    for (std::size_t j = 0; j < id.pairs.size(); ++j) {
        const auto& p = id.pairs[j];
        Drawn d{"pair " + std::to_string(j + 1) + ": s = " + g(p.position) + " +- " + pm(p.position_stderr) +
                    ", xi = " + g(p.xi, 4) + " +- " + pm(p.xi_stderr),
                {},
                p.position,
                "P" + std::to_string(j + 1)};
        d.alone.pairs.push_back(p);
        out.push_back(d);
    }
    for (std::size_t q = 0; q < id.poles.size(); ++q) {
        const auto& p = id.poles[q];
        Drawn d{"real pole " + std::to_string(q + 1) + ": s = " + g(p.position) + " +- " + pm(p.position_stderr) +
                    ", a = " + g(p.a, 4),
                {},
                p.position,
                "R" + std::to_string(q + 1)};
        d.alone.poles.push_back(p);
        out.push_back(d);
    }
    for (const auto& k : id.known) {
        // Entries of negative multiplicity, which a mode list may hold, get no curve of their own.
        if (k.mult <= 0) continue;
        // rho is ln s, so rho = 0 is marked at s = 1.
        Drawn d{std::string("known ") + (k.mult == 2 ? "pair" : "real pole") + ": s = " + g(std::exp(k.rho)),
                {},
                std::exp(k.rho),
                "K"};
        d.alone.known.push_back(k);
        out.push_back(d);
    }
    // All out-of-band terms share a single curve, and position 0 keeps it without a mark.
    if (!id.out_of_band.empty()) {
        Drawn d{"out-of-band terms (not modes)", {}, 0, ""};
        d.alone.out_of_band = id.out_of_band;
        out.push_back(d);
    }
    // Lifts each term to the level of the data, so that it can be read on the same axis as the
    // model.
    for (auto& d : out) d.alone.constant = id.constant;
    return out;
}

// The pairs are counted even when there are none, the other kinds only when present: "0 pair(s), 1
// real pole(s)".
std::string counts_words(const Identification& id) {
    std::string w = std::to_string(id.pairs.size()) + " pair(s)";
    if (!id.poles.empty()) w += ", " + std::to_string(id.poles.size()) + " real pole(s)";
    if (!id.out_of_band.empty()) w += ", " + std::to_string(id.out_of_band.size()) + " out-of-band term(s)";
    return w;
}

}  // namespace

// id.y and id.model are read at every index of id.s and must be as long. Without points nothing is
// written and the list of images is empty.
std::string write_plot_files(const Identification& id, const std::string& dir, const Axes& axes) {
    if (id.s.empty()) return "";
    // Decides whether plot-data.txt has a fifth column; the residual plot picks its column by the
    // same flag.
    const bool weighted = id.weights != "none" && id.sigma.size() == id.s.size();
    std::string data = "# s y model residual" + std::string(weighted ? " residual/sigma" : "") + "\n";
    double lo = INFINITY, hi = -INFINITY;
    for (std::size_t i = 0; i < id.s.size(); ++i) {
        const double r = id.y[i] - id.model[i];
        data += num(id.s[i]) + " " + num(id.y[i]) + " " + num(id.model[i]) + " " + num(r);
        if (weighted) data += " " + num(r / id.sigma[i]);
        data += "\n";
        // The range takes in data and model, so neither is cut off in the fit plot.
        lo = std::min({lo, id.y[i], id.model[i]});
        hi = std::max({hi, id.y[i], id.model[i]});
    }
    write_text_file(dir + "/plot-data.txt", data);
    std::string outliers = "# s y of the points left out\n";
    for (const auto& o : id.outliers) outliers += num(o.s) + " " + num(o.y) + "\n";
    if (!id.outliers.empty()) write_text_file(dir + "/plot-outliers.txt", outliers);

    // The model and each term on a fine grid of s.
    const auto grid = grid_of(id);
    const auto terms = drawn_terms(id);
    const auto model = ident::model_at(id, grid);
    std::vector<std::vector<double>> values;
    for (const auto& d : terms) values.push_back(ident::model_at(d.alone, grid));
    std::string curves = "# s model, then each term plus the constant\n";
    // Column 1 is s, column 2 the model, and term j stands in column 3 + j, counted from 0.
    for (std::size_t i = 0; i < grid.size(); ++i) {
        curves += num(grid[i]) + " " + num(model[i]);
        for (const auto& v : values) curves += " " + num(v[i]);
        curves += "\n";
    }
    write_text_file(dir + "/plot-curves.txt", curves);

    // CHI2 of each step, a block each (iteration, CHI2).
    std::string chi2 = "# iteration chi2, one block a step\n";
    // The longest step's number of CHI2 values, its start included: 4 values are three iterations.
    // It also sets the length of the iteration axis.
    std::size_t most = 0;
    for (const auto& st : id.steps) {
        chi2 += "# " + st.name + "\n";
        for (std::size_t i = 0; i < st.chi2.size(); ++i) chi2 += std::to_string(i) + " " + num(st.chi2[i]) + "\n";
        // Two blank lines end a gnuplot data set, which is what "index" in the script counts.
        chi2 += "\n\n";
        most = std::max(most, st.chi2.size());
    }
    const bool chi2_panel = most >= 4;  // a step of three iterations or more
    if (chi2_panel) write_text_file(dir + "/plot-chi2.txt", chi2);

    // The stability chart: each model tried, a row in the order tried
    // labelled by its counts, a point per mode.
    std::string stab = "# row position, one block: stable pairs, other pairs, stable poles, other poles\n";
    std::string rows;
    {
        std::vector<std::string> blocks(4);
        // k serves as the row in the data and as the tick position in rows, which ties each label
        // to its points. A mode's block is 0 or 1 for a pair and 2 or 3 for a pole, the odd one
        // when it is not stable.
        for (std::size_t k = 0; k < id.trials.size(); ++k) {
            const auto& tr = id.trials[k];
            for (const auto& m : tr.modes)
                blocks[(m.pair ? 0 : 2) + (m.stable ? 0 : 1)] += std::to_string(k) + " " + num(m.position) + "\n";
            // Two pairs and a pole with the lower term, not on the road, read "(2 P + 1 R, lo)".
            std::string label = std::to_string(tr.pairs) + " P";
            if (tr.poles > 0) label += " + " + std::to_string(tr.poles) + " R";
            if (tr.lower) label += ", lo";
            if (tr.upper) label += ", up";
            if (tr.drift) label += ", drift";
            if (!tr.road) label = "(" + label + ")";
            rows += std::string(k ? ", " : "") + gnuplot_string(label) + " " + std::to_string(k);
        }
        // An empty block would vanish from gnuplot's count and move the later ones up, so that
        // they got the wrong symbol and title; the nan line holds its place without drawing a
        // point.
        for (const auto& b : blocks) stab += (b.empty() ? "nan nan\n" : b) + "\n\n";
    }
    const bool stability = !id.trials.empty();
    if (stability) write_text_file(dir + "/plot-stability.txt", stab);

    // Without a slash find_last_of returns npos, and npos + 1 wraps to 0: the whole name is kept.
    const std::string name = id.curve.substr(id.curve.find_last_of('/') + 1);
    const std::string verdict = ident::verdict_words(id.verdict);
    // A flat curve still needs a range of some height: with every value at 5 the span is 5, and
    // the axis runs from 4.6 to 5.4.
    const double span = hi > lo ? hi - lo : std::max(1.0, std::fabs(hi));
    std::string s = "# gnuplot plots.gp draws the plots of this identification here.\nreset\n";
    s += kLook;
    // Kept as a string because the stability plot sets it again after the CHI2 plot has put
    // iterations on the x axis.
    const std::string xrange = "set xrange [" + num(id.s.front()) + ":" + num(id.s.back()) + "]\n";
    s += "set logscale x\n" + xrange + "set xlabel " + gnuplot_string(axes.x) + "\n";
    // The modes' positions on the axis.
    auto marks = [&]() {
        std::string m;
        // Arrow and label of a mode share a number. gnuplot keeps them from plot to plot, so they
        // also appear on the residuals, until a later panel unsets them.
        int k = 1;
        for (const auto& d : terms) {
            if (d.position <= 0) continue;
            // The x value is on the s axis while "graph" counts fractions of the frame's height,
            // so the line spans the plot whatever the y range; 1.02 places the label just above
            // the frame.
            m += "set arrow " + std::to_string(k) + " from " + num(d.position) + ", graph 0 to " + num(d.position) +
                 ", graph 1 nohead dashtype 3 linecolor rgb 'gray40'\n";
            m += "set label " + std::to_string(k) + " " + gnuplot_string(d.mark) + " at " + num(d.position) +
                 ", graph 1.02 center\n";
            ++k;
        }
        return m;
    };

    // Settings carry over from one plot to the next in the script, so each panel has to undo what
    // the former ones changed. Moving a panel means checking what it inherits.
    s += "set output 'fit.png'\nset key maxcols 2 width -12 font ',9'\n";
    s += "set title " +
         gnuplot_string(name + ": " + verdict + ", " + counts_words(id) + " (each term drawn plus the constant)") +
         "\n";
    s += "set ylabel " + gnuplot_string(axes.y) + "\n";
    s += "set yrange [" + num(lo - 0.08 * span) + ":" + num(hi + 0.08 * span) + "]\n";
    s += marks();
    s += "plot 'plot-data.txt' using 1:2 with points pointtype 6 pointsize 0.8 linecolor rgb 'black' title 'data', "
         "'plot-curves.txt' using 1:2 with lines linewidth 2 linecolor rgb 'red' title 'model'";
    // The empty file name repeats the one before it, so these must directly follow the model's
    // curve; the outliers, with a file of their own, come after.
    for (std::size_t j = 0; j < terms.size(); ++j)
        s += ", '' using 1:" + std::to_string(3 + j) + " with lines dashtype 2 linewidth 1.2 title " +
             gnuplot_string(terms[j].title);
    if (!id.outliers.empty())
        s += ", 'plot-outliers.txt' using 1:2 with points pointtype 2 pointsize 1.2 linecolor rgb 'blue' title "
             "'left out (outliers)'";
    s += "\n";

    // Undoes the narrow two-column key of the fit plot, then puts the key back above the frame.
    const std::string key = "set key default\nset key tmargin center horizontal\n";
    s += "set output 'residuals.png'\nset autoscale y\n" + key;
    s += "set title " +
         gnuplot_string(name + ": residuals, " + verdict + " (reduced chi2 " +
                        (id.reduced_chi2 ? g(*id.reduced_chi2, 4) : std::string("-")) + ")") +
         "\n";
    // Label and column change together: column 5 is the residual over sigma, column 4 the plain
    // residual.
    s += "set ylabel " + gnuplot_string(weighted ? "(" + axes.y + " - model)/sigma" : axes.y + " - model") + "\n";
    s += "plot 'plot-data.txt' using 1:" + std::string(weighted ? "5" : "4") +
         " with points pointtype 7 pointsize 0.7 linecolor rgb 'dark-blue' title 'residual', 0 with lines "
         "linecolor rgb 'black' notitle, " +
         num(id.noise) + " with lines dashtype 2 linecolor rgb 'gray40' title '+-noise (from the curve)', " +
         num(-id.noise) + " with lines dashtype 2 linecolor rgb 'gray40' notitle\n";

    std::string pngs = "fit.png residuals.png";
    if (chi2_panel) {
        // The marks go because they stand at positions s, which mean nothing on an axis of
        // iterations.
        s += "set output 'chi2.png'\nunset arrow\nunset label\nunset logscale x\nset logscale y\nset autoscale\n";
        // Within two decades the values themselves are labelled, on a
        // range a little wider than theirs (a step whose CHI2 hardly moves
        // is no flat line at a decade's edge).
        double c_lo = INFINITY, c_hi = 0;
        // Zero, negative and non-finite values have no place on a log axis and are passed over. If
        // none is usable, c_hi stays 0 and the test below fails before its division counts.
        for (const auto& st : id.steps)
            for (double c : st.chi2)
                if (c > 0 && std::isfinite(c)) {
                    c_lo = std::min(c_lo, c);
                    c_hi = std::max(c_hi, c);
                }
        if (c_hi > 0 && c_hi / c_lo < 100) {
            // The margin grows with the spread: values from 100 to 200 give a factor of about
            // 1.057 and a range of roughly 94.6 to 211. Equal values get 1 % on each side, as the
            // range would otherwise be empty.
            const double margin = c_hi > c_lo ? std::pow(c_hi / c_lo, 0.08) : 1.01;
            const double lo_c = c_lo / margin, hi_c = c_hi * margin;
            // On a log axis the tick increment is a factor; the eighth root of hi_c / lo_c divides
            // the range into eight equal steps.
            s += "set yrange [" + num(lo_c) + ":" + num(hi_c) + "]\nset ytics " + num(lo_c) + ", " +
                 num(std::pow(hi_c / lo_c, 1.0 / 8)) + ", " + num(hi_c) + "\nset format y '%.4g'\n";
        } else {
            s += "set format y '%.0e'\n";
        }
        s += key;
        s += "set title " + gnuplot_string(name + ": CHI2 after each iteration of each step (0: its start)") + "\n";
        // Half a step of room at both ends: 6 values are iterations 0 to 5 on an axis from -0.5 to
        // 5.5.
        s += "set xlabel 'iteration'\nset ylabel 'CHI2'\nset xrange [-0.5:" + num(static_cast<double>(most) - 0.5) +
             "]\nset xtics 1\n";
        // With a tick at every iteration the labels of a long step would crowd, so gnuplot picks
        // the spacing.
        if (most > 20) s += "set xtics autofreq\n";
        s += "plot";
        for (std::size_t k = 0; k < id.steps.size(); ++k)
            s += std::string(k ? "," : "") + " 'plot-chi2.txt' index " + std::to_string(k) +
                 " using 1:2 with linespoints pointtype 7 pointsize 0.8 linewidth 1.5 title " +
                 gnuplot_string(id.steps[k].name);
        s += "\n";
        pngs += " chi2.png";
    }
    if (stability) {
        // Written to work whether or not the CHI2 panel came before: it goes back to a log axis of
        // s and a linear y axis in both cases.
        s += "set output 'stability.png'\nunset arrow\nunset label\nunset logscale y\nset logscale x\nset autoscale\n";
        s += xrange + "set xtics autofreq\n";
        s += "set title " +
             gnuplot_string(name +
                            ": the models tried, in order (P pairs, R real poles; in brackets: "
                            "not taken); filled: a mode the model before held") +
             "\n";
        s += "set xlabel " + gnuplot_string(axes.x) + "\nset ylabel 'model (its counts)'\n";
        // One row per trial, the first at the bottom; three trials fill -0.5 to 2.5.
        s += "set yrange [-0.5:" + num(static_cast<double>(id.trials.size()) - 0.5) + "]\nset ytics (" + rows + ")\n";
        // Needed again, since the arrows and labels were unset for this panel.
        s += marks();
        s += "set format y '%g'\n" + key +
             "plot 'plot-stability.txt' index 0 using 2:1 with points pointtype 7 pointsize 1.4 linecolor rgb "
             "'dark-green' title 'pair, stable', '' index 1 using 2:1 with points pointtype 6 pointsize 1.4 "
             "linecolor rgb 'dark-green' title 'pair', '' index 2 using 2:1 with points pointtype 9 pointsize 1.4 "
             "linecolor rgb 'dark-orange' title 'real pole, stable', '' index 3 using 2:1 with points pointtype 8 "
             "pointsize 1.4 linecolor rgb 'dark-orange' title 'real pole'\n";
        pngs += " stability.png";
    }
    // Goes in front only now, when the list of images is complete.
    s = "# draws " + pngs + "\n" + s;
    write_text_file(dir + "/plots.gp", s);
    return pngs;
}

namespace {

// Runs gnuplot in folder dir (or polident's own when dir is empty) with
// the script given on its standard input, its standard error to err_file
// (relative to that folder); true when it ends with status 0.
bool run_gnuplot(const std::string& gp, const std::string& dir, const std::string& script, const char* err_file) {
    return run_child(gp, "gnuplot", dir, &script, "/dev/null", err_file) == 0;
}

}  // namespace

// The notes stand in the order of the folders. A missing or failing gnuplot is told in the note,
// and the data files and plots.gp stay usable.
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
    // For a single folder a batch would save nothing, so it goes straight to its own run.
    bool batchable = folders.size() > 1;
    for (const auto& [dir, pngs] : folders) {
        std::error_code ec;
        // Absolute, because after the first cd a relative path would be looked up from the wrong
        // folder. A line break in the path rules out the batch: gnuplot_string would drop it and
        // the cd would name another folder.
        const std::string abs = std::filesystem::absolute(dir, ec).string();
        if (ec || abs.find_first_of("\n\r") != std::string::npos) batchable = false;
        // Each plots.gp starts with a reset, so the ranges and marks of one folder do not reach
        // the next.
        batch += "cd " + gnuplot_string(abs) + "\nload 'plots.gp'\n";
    }
    // The error output can be dropped here, as a failure leads to the single runs below, which
    // keep theirs in plots.log.
    if (batchable && run_gnuplot(gp, "", batch, "/dev/null")) {
        for (std::size_t i = 0; i < folders.size(); ++i) notes[i] = "plots: " + folders[i].second;
        return notes;
    }
    // Starts again from the first folder, redrawing those the batch had finished; one that fails
    // does not stop the others.
    for (std::size_t i = 0; i < folders.size(); ++i)
        notes[i] = run_gnuplot(gp, folders[i].first, "load 'plots.gp'\n", "plots.log")
                       ? "plots: " + folders[i].second
                       : "gnuplot failed (see plots.log)";
    return notes;
}

}  // namespace polident
