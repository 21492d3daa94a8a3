// comparemodes: the true-versus-identified table of the bundled example.
//
//   comparemodes TRUTH MODES [RESU_IDN FPAR_IDN] [--left ID_UPD] [--source NAME]
//
// TRUTH    truth.dat written by makecurve
// MODES    the mode list after the polfit2 runs: its active pairs are the
//          identified ones (inactive pairs are shown, not judged)
// RESU_IDN, FPAR_IDN  results of the joint polfitn fit (positions, dampings,
//          amplitudes TQ; the constant TC is the last fitted value)
// ID_UPD   the curve polstrip left after subtracting every identified mode
// NAME     the name shown for the pairs of MODES (default polfit2; the
//          example names polident's modes.id "polident")
//
// Every identified pair is matched to the true pair nearest in position. The
// run fails (status 1, one line per fault on standard error) when a true pair
// is not identified, or when an identified characteristic abscissa exp(rho)
// is more than 2 % from the truth, a damping more than 10 %, or an amplitude
// further from the truth than 10 % of the pair's larger true amplitude.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pairs.h"

namespace {

constexpr double kPositionTolerance = 0.02;
constexpr double kDampingTolerance = 0.10;
constexpr double kAmplitudeTolerance = 0.10;

struct Truth {
    double constant = 0;
    double noise = 0;
    double pole_rho = 0, pole_a = 0;
    std::vector<example::Pair> pairs;
};

struct Identified {
    std::string source;
    example::Pair pair;
    bool judged = true;
};

std::optional<double> number(std::string token) {
    for (char& c : token)
        if (c == 'D' || c == 'd') c = 'E';
    const char* begin = token.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    if (token.empty() || *end != '\0') return std::nullopt;
    return v;
}

std::vector<std::string> lines_of(const std::string& name) {
    std::ifstream in(name);
    if (!in) throw std::runtime_error(name + ": cannot open");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> tokens_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

Truth read_truth(const std::string& name) {
    Truth t;
    bool have_constant = false, have_pole = false;
    for (const auto& line : lines_of(name)) {
        const auto tok = tokens_of(line);
        if (tok.empty() || tok[0][0] == '#') continue;
        auto value = [&](std::size_t i) {
            if (i >= tok.size() || !number(tok[i])) throw std::runtime_error(name + ": bad line: " + line);
            return *number(tok[i]);
        };
        if (tok[0] == "constant") {
            t.constant = value(1);
            have_constant = true;
        } else if (tok[0] == "noise") {
            t.noise = value(1);
        } else if (tok[0] == "pole") {
            t.pole_rho = value(1);
            t.pole_a = value(2);
            have_pole = true;
        } else if (tok[0] == "pair") {
            t.pairs.push_back({value(1), value(2), value(3), value(4)});
        }
    }
    if (!have_constant || !have_pole || t.pairs.empty())
        throw std::runtime_error(name + ": needs a constant, a pole and at least one pair");
    return t;
}

// The mode list holds one value at the start of each record (a label may
// follow). Returns its entries of multiplicity +2 and -2.
std::vector<Identified> read_modes(const std::string& name, const std::string& source) {
    const auto lines = lines_of(name);
    std::size_t next = 0;
    auto value = [&]() {
        while (next < lines.size() && tokens_of(lines[next]).empty()) ++next;
        if (next >= lines.size()) throw std::runtime_error(name + ": ends before its last entry");
        const auto v = number(tokens_of(lines[next])[0]);
        if (!v) throw std::runtime_error(name + ": record " + std::to_string(next + 1) + " holds no number");
        ++next;
        return *v;
    };
    std::vector<Identified> out;
    const int count = static_cast<int>(value());
    for (int k = 0; k < count; ++k) {
        const int mult = static_cast<int>(value());
        if (std::abs(mult) == 1) {
            value();
            value();
        } else if (std::abs(mult) == 2) {
            example::Pair p;
            p.rho = value();
            p.xi = value();
            p.a = value();
            p.b = value();
            out.push_back({mult > 0 ? source : source + " (inactive)", p, mult > 0});
        } else {
            throw std::runtime_error(name + ": multiplicity " + std::to_string(mult));
        }
    }
    return out;
}

// resu.idn: the positions, then the dampings, then the 2N amplitudes TQ,
// each group followed by its label (a group may run over several records).
std::vector<Identified> read_polfitn(const std::string& resu, const std::string& fpar, double& tc) {
    std::vector<std::vector<double>> groups(1);
    for (const auto& line : lines_of(resu))
        for (const auto& tok : tokens_of(line)) {
            if (const auto v = number(tok)) {
                groups.back().push_back(*v);
            } else if (!groups.back().empty()) {
                groups.emplace_back();
            }
        }
    if (groups.back().empty()) groups.pop_back();
    const std::size_t n = groups.empty() ? 0 : groups[0].size();
    if (groups.size() != 3 || n == 0 || groups[1].size() != n || groups[2].size() != 2 * n)
        throw std::runtime_error(resu + ": expected N positions, N dampings and 2N amplitudes");
    std::vector<example::Pair> pairs(n);
    for (std::size_t k = 0; k < n; ++k) {
        pairs[k].rho = groups[0][k];
        pairs[k].xi = groups[1][k];
    }
    example::tq_to_amplitudes(groups[2], pairs);

    // fpar.idn: one value a record after "$" or "$,"; the constant is the last.
    std::optional<double> last;
    for (const auto& line : lines_of(fpar)) {
        const auto dollar = line.find('$');
        if (dollar == std::string::npos) continue;
        std::string rest = line.substr(dollar + 1);
        if (!rest.empty() && rest[0] == ',') rest.erase(0, 1);
        const auto tok = tokens_of(rest);
        if (!tok.empty() && number(tok[0])) last = number(tok[0]);
    }
    if (!last) throw std::runtime_error(fpar + ": no fitted value");
    tc = *last;

    std::vector<Identified> out;
    for (const auto& p : pairs) out.push_back({"polfitn", p, true});
    return out;
}

double relative(double got, double want) { return got / want - 1; }

struct Judge {
    std::vector<std::string> faults;
    void check(bool ok, const std::string& what) {
        if (!ok) faults.push_back(what);
    }
};

std::string percent(double r) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+.2f %%", 100 * r);
    return buf;
}

void print_row(const char* mode, const std::string& source, const example::Pair& p, const std::string& dpos,
               const std::string& dxi, const char* verdict) {
    std::printf("%-8s %-19s %12.6g %9s %9.5f %9s %10.5f %10.5f%s%s\n", mode, source.c_str(), std::exp(p.rho),
                dpos.c_str(), p.xi, dxi.c_str(), p.a, p.b, *verdict ? "  " : "", verdict);
}

int run(int argc, char** argv) {
    std::vector<std::string> args;
    std::string left, source = "polfit2";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--left" && i + 1 < argc) {
            left = argv[++i];
        } else if (a == "--source" && i + 1 < argc) {
            source = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            throw std::invalid_argument("unknown option " + a);
        } else {
            args.push_back(a);
        }
    }
    if (args.size() != 2 && args.size() != 4) throw std::invalid_argument("");

    const Truth truth = read_truth(args[0]);
    std::vector<Identified> found = read_modes(args[1], source);
    double tc = 0;
    const bool have_polfitn = args.size() == 4;
    if (have_polfitn)
        for (auto& id : read_polfitn(args[2], args[3], tc)) found.push_back(id);

    // Match every identified pair to the true pair nearest in position.
    std::vector<std::vector<const Identified*>> per_pair(truth.pairs.size());
    for (const auto& id : found) {
        std::size_t best = 0;
        for (std::size_t k = 1; k < truth.pairs.size(); ++k)
            if (std::fabs(id.pair.rho - truth.pairs[k].rho) < std::fabs(id.pair.rho - truth.pairs[best].rho)) best = k;
        per_pair[best].push_back(&id);
    }

    Judge judge;
    std::printf("%-8s %-19s %12s %9s %9s %9s %10s %10s  %s\n", "mode", "source", "exp(rho)", "error", "xi", "error",
                "a", "b", "verdict");
    std::printf("%-8s %-19s %12.6g %9s %9s %9s %10.5f %10s\n", "pole", "true (known)", std::exp(truth.pole_rho), "",
                "-", "", truth.pole_a, "-");
    for (std::size_t k = 0; k < truth.pairs.size(); ++k) {
        const auto& t = truth.pairs[k];
        const std::string name = "pair " + std::to_string(k + 1);
        print_row(name.c_str(), "true", t, "", "", "");
        const double scale = std::fmax(std::fabs(t.a), std::fabs(t.b));
        int judged_polfit2 = 0, judged_polfitn = 0;
        for (const Identified* id : per_pair[k]) {
            const double dpos = relative(std::exp(id->pair.rho), std::exp(t.rho));
            const double dxi = relative(id->pair.xi, t.xi);
            if (!id->judged) {
                print_row("", id->source, id->pair, percent(dpos), percent(dxi), "(not judged)");
                continue;
            }
            (id->source == "polfitn" ? judged_polfitn : judged_polfit2) += 1;
            const std::string who = name + " (" + id->source + "): ";
            const std::size_t before = judge.faults.size();
            judge.check(std::fabs(dpos) <= kPositionTolerance,
                        who + "exp(rho) is " + percent(dpos) + " from the truth (allowed 2 %)");
            judge.check(std::fabs(dxi) <= kDampingTolerance,
                        who + "xi is " + percent(dxi) + " from the truth (allowed 10 %)");
            judge.check(std::fabs(id->pair.a - t.a) <= kAmplitudeTolerance * scale &&
                            std::fabs(id->pair.b - t.b) <= kAmplitudeTolerance * scale,
                        who + "an amplitude is further from the truth than 10 % of the larger true amplitude");
            print_row("", id->source, id->pair, percent(dpos), percent(dxi),
                      judge.faults.size() == before ? "ok" : "FAR");
        }
        judge.check(judged_polfit2 == 1, name + ": " + std::to_string(judged_polfit2) +
                                             " active entries of the mode list match it (expected 1)");
        if (have_polfitn) judge.check(judged_polfitn == 1, name + ": polfitn found no pair near it");
    }
    std::printf("%-8s %-19s %12.6g\n", "constant", "true", truth.constant);
    if (have_polfitn) std::printf("%-8s %-19s %12.6g\n", "", "polfitn (TC)", tc);

    if (!left.empty()) {
        // What polstrip leaves should be the constant plus the noise.
        const auto lines = lines_of(left);
        double sum = 0, sum2 = 0, worst = 0;
        int n = 0;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const auto tok = tokens_of(lines[i]);
            if (tok.size() < 2 || !number(tok[1])) continue;
            const double d = *number(tok[1]) - truth.constant;
            sum += d;
            sum2 += d * d;
            worst = std::fmax(worst, std::fabs(d));
            ++n;
        }
        if (n == 0) throw std::runtime_error(left + ": no points");
        std::printf(
            "\nleft after polstrip (curve minus every active mode, minus the true constant):\n"
            "  %d points, mean %+.5f, rms %.5f, largest %.5f; the noise added has sigma %.5f\n",
            n, sum / n, std::sqrt(sum2 / n), worst, truth.noise);
    }

    if (!judge.faults.empty()) {
        std::fflush(stdout);
        for (const auto& f : judge.faults) std::fprintf(stderr, "comparemodes: FAR FROM THE TRUTH: %s\n", f.c_str());
        return 1;
    }
    std::printf("\nevery identified pair is within 2 %% in exp(rho) and 10 %% in xi of the truth\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::invalid_argument& e) {
        if (*e.what()) std::fprintf(stderr, "comparemodes: %s\n", e.what());
        std::fprintf(stderr, "usage: comparemodes TRUTH MODES [RESU_IDN FPAR_IDN] [--left ID_UPD] [--source NAME]\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "comparemodes: %s\n", e.what());
        return 2;
    }
}
