#include "classic.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "errors.h"
#include "output.h"

extern char** environ;

namespace polident {
namespace fs = std::filesystem;

Programs Programs::locate(const std::vector<std::string>& needed) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const fs::path dir = ec ? fs::path(".") : self.parent_path();
    Programs p;
    for (const auto& name : needed) {
        const fs::path candidates[] = {dir / name, dir.parent_path() / name / name};
        std::string found;
        for (const auto& c : candidates)
            if (::access(c.c_str(), X_OK) == 0 && fs::is_regular_file(c, ec)) {
                found = c.string();
                break;
            }
        if (found.empty())
            throw std::runtime_error("the classic program " + name + " is neither beside polident (" + dir.string() +
                                     ") nor in its build tree");
        p.paths_.emplace_back(name, found);
    }
    return p;
}

const std::string& Programs::path(const std::string& program) const {
    for (const auto& [n, p] : paths_)
        if (n == program) return p;
    throw std::logic_error("program not located: " + program);
}

namespace {

void write_files(const std::string& dir, const std::vector<StepFile>& files) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw pf::OutputError(dir + ": cannot create the folder: " + ec.message());
    for (const auto& f : files) write_text_file(dir + "/" + f.name, f.content);
}

}  // namespace

void put_text(pf::Output& out, std::string_view rest) {
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        out.record(rest.substr(0, nl));
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
}

void write_text_file(const std::string& path, std::string_view text) {
    auto out = pf::Output::open(path, pf::kNineDigitStyle);
    put_text(out, text);
    out.close();
}

void run_step_note(const std::string& dir, const std::string& text) { write_files(dir, {{"README.txt", text}}); }

int run_step(const Programs& programs, const std::string& step_dir, const std::string& program,
             const std::vector<StepFile>& files) {
    write_files(step_dir, files);
    const std::string& exe = programs.path(program);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, step_dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return 127;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return 127;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 127;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open the file");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

bool to_number(std::string tok, double& v) {
    for (char& c : tok)
        if (c == 'D' || c == 'd') c = 'E';
    if (!tok.empty() && tok[0] == '+') tok.erase(0, 1);
    const char* b = tok.data();
    const char* e = b + tok.size();
    auto [p, ec] = std::from_chars(b, e, v);
    return ec == std::errc() && p == e;
}

std::vector<std::string> tokens(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '$') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Groups of numbers separated by words (the labels of a results file).
std::vector<std::vector<double>> number_groups(const std::string& text) {
    std::vector<std::vector<double>> g(1);
    for (const auto& t : tokens(text)) {
        double v;
        if (to_number(t, v)) {
            g.back().push_back(v);
        } else if (!g.back().empty()) {
            g.emplace_back();
        }
    }
    if (g.back().empty()) g.pop_back();
    return g;
}

// The trace's per-iteration facts: IER, the accepted CHI2, CHI2INIT, the
// last DFPAR, the number of cuts.
struct TraceIteration {
    int ier = 0;
    double chi2init = NAN, chi2 = NAN;
    std::vector<double> dfpar;
    int cuts = 0;
};

std::vector<TraceIteration> read_trace(const std::string& text) {
    std::vector<TraceIteration> its;
    std::istringstream in(text);
    std::string line;
    enum { None, Chi2, Dfpar } want = None;
    while (std::getline(in, line)) {
        if (want == Chi2) {
            const auto v = numbers_in(line);
            if (v.size() >= 2 && !its.empty()) {
                its.back().chi2 = v[0];
                its.back().chi2init = v[1];
            }
            want = None;
            continue;
        }
        if (want == Dfpar) {
            // Records of numbers only, up to the next label.
            const auto v = numbers_in(line);
            if (!v.empty() && v.size() == tokens(line).size()) {
                if (!its.empty()) its.back().dfpar.insert(its.back().dfpar.end(), v.begin(), v.end());
                continue;
            }
            want = None;
        }
        if (line.rfind(" IER", 0) == 0 || line.rfind("IER", 0) == 0) {
            TraceIteration t;
            const auto v = numbers_in(line);
            t.ier = v.empty() ? 0 : static_cast<int>(v.back());
            its.push_back(t);
        } else if (line.rfind("CHI2, CHI2INIT, CHI2L", 0) == 0 || line.rfind(" CHI2, CHI2INIT, CHI2L", 0) == 0) {
            want = Chi2;
        } else if (line == "DFPAR" || line == " DFPAR") {
            if (!its.empty()) its.back().dfpar.clear();
            want = Dfpar;
        } else if (line == "CUTSTEP" || line == " CUTSTEP") {
            if (!its.empty()) ++its.back().cuts;
        }
    }
    return its;
}

RunSummary from_summary_file(const std::string& path, const std::string& covar_text) {
    const auto j = nlohmann::json::parse(file_text(path));
    RunSummary s;
    s.from_summary_file = true;
    s.program = j.at("program").get<std::string>();
    s.iterations = j.at("iterations").get<int>();
    for (const auto& c : j.at("chi2")) s.chi2.push_back(c.get<double>());
    s.points = j.at("points").get<int>();
    for (const auto& p : j.at("parameters")) {
        RunSummary::Parameter q;
        q.name = p.at("name").get<std::string>();
        q.value = p.at("value").get<double>();
        if (!p.at("stderr").is_null()) q.stderr_value = p.at("stderr").get<double>();
        s.parameters.push_back(q);
    }
    if (!j.at("reduced_chi2").is_null()) s.reduced_chi2 = j.at("reduced_chi2").get<double>();
    s.verdict = j.at("verdict").get<std::string>();
    for (const auto& r : j.at("reasons")) s.reasons.push_back(r.get<std::string>());
    s.covariance = numbers_in(covar_text);
    return s;
}

}  // namespace

std::vector<double> numbers_in(const std::string& text) {
    std::vector<double> out;
    for (const auto& t : tokens(text)) {
        double v;
        if (to_number(t, v)) out.push_back(v);
    }
    return out;
}

const RunSummary::Parameter* RunSummary::find(const std::string& name) const {
    for (const auto& p : parameters)
        if (p.name == name) return &p;
    return nullptr;
}

RunSummary read_run(const std::string& dir, const std::string& program, const std::vector<std::string>& names) {
    const bool n_pair = program != "polfit2";
    const std::string ext = n_pair ? ".idn" : ".id2";
    const std::string covar = file_text(dir + "/covar" + ext);
    const std::string summary = dir + "/" + program + ".json";
    if (fs::exists(summary)) return from_summary_file(summary, covar);

    // Until the programs write their summary: derived from the classic files.
    RunSummary s;
    s.program = program;
    const auto fpar = numbers_in(file_text(dir + "/fpar" + ext));
    const auto groups = number_groups(file_text(dir + "/resu" + ext));
    const auto resid = numbers_in(file_text(dir + "/residu" + ext));
    const auto trace = read_trace(file_text(dir + "/stdout.txt"));
    s.covariance = numbers_in(covar);
    s.points = static_cast<int>(resid.size());
    s.iterations = static_cast<int>(trace.size());
    const std::size_t n = names.size();
    if (fpar.size() < n) throw std::runtime_error(dir + "/fpar" + ext + ": fewer values than fitted parameters");

    // Values: the nine digits of the results file where it has them, else fpar's.
    std::vector<double> values(fpar.begin(), fpar.begin() + static_cast<long>(n));
    auto set = [&](const std::string& name, double v) {
        for (std::size_t i = 0; i < n; ++i)
            if (names[i] == name) values[i] = v;
    };
    if (n_pair && groups.size() >= 3) {
        const std::size_t k = groups[0].size();
        for (std::size_t i = 0; i < k; ++i) set("TRHO(" + std::to_string(i + 1) + ")", groups[0][i]);
        for (std::size_t i = 0; i < groups[1].size(); ++i) set("TXI(" + std::to_string(i + 1) + ")", groups[1][i]);
        for (std::size_t i = 0; i < groups[2].size(); ++i) set("TQ(" + std::to_string(i + 1) + ")", groups[2][i]);
    } else if (!n_pair && groups.size() >= 4) {
        set("TRHO", groups[0][0]);
        set("TXI", groups[1][0]);
        set("TA", groups[2][0]);
        set("TB", groups[3][0]);
    }
    double chi2 = 0;
    for (double r : resid) chi2 += r * r;
    const int dof = s.points - static_cast<int>(n);
    if (dof > 0) s.reduced_chi2 = chi2 / dof;
    const bool have_cov = s.covariance.size() == n * n && !trace.empty();
    for (std::size_t i = 0; i < n; ++i) {
        RunSummary::Parameter p{names[i], values[i], std::nullopt};
        if (have_cov && dof > 0 && s.covariance[i * n + i] >= 0)
            p.stderr_value = std::sqrt(s.covariance[i * n + i] * chi2 / dof);
        s.parameters.push_back(p);
    }
    if (!trace.empty()) s.chi2.push_back(trace.front().chi2init);
    for (const auto& t : trace) s.chi2.push_back(t.chi2);

    // The verdict: failed when no iteration ran or the last solve failed;
    // not converged when the last iteration still lowered CHI2 visibly (the
    // trace shows five digits), a
    // parameter's last step exceeded 0.01 of its standard error, or a
    // damping fell to nothing.
    if (trace.empty()) {
        s.verdict = "failed";
        s.reasons.push_back("no iteration ran");
    } else if (trace.back().ier != 0) {
        s.verdict = "failed";
        s.reasons.push_back("the last solve returned IER = " + std::to_string(trace.back().ier));
    } else {
        const auto& last = trace.back();
        const double fall = (last.chi2init - last.chi2) / last.chi2init;
        if (!(fall <= 2e-5))
            s.reasons.push_back("CHI2 fell " + std::to_string(100 * fall) + " % in the last iteration");
        for (std::size_t i = 0; i + 1 < n && i < last.dfpar.size(); ++i) {
            const auto& se = s.parameters[i].stderr_value;
            if (se && std::fabs(last.dfpar[i]) > 0.01 * *se)
                s.reasons.push_back("the last step of " + names[i] + " exceeds 0.01 of its standard error");
        }
        for (std::size_t i = 0; i < n; ++i)
            if (names[i].rfind("TXI", 0) == 0 && values[i] < 1e-6)
                s.reasons.push_back(names[i] + " collapsed to " + std::to_string(values[i]));
        s.verdict = s.reasons.empty() ? "converged" : "not converged";
        if (s.reasons.empty()) s.reasons.push_back("converged after " + std::to_string(s.iterations) + " iterations");
    }
    return s;
}

}  // namespace polident
