#include "road.h"

#include "identify.h"
#include "steps.h"

namespace polident {

Result identify_curve(const Curve& curve, const std::vector<ident::KnownMode>& known, const Settings& set,
                      const Programs& programs, const std::string& dir, const Progress& progress) {
    Result id;
    id.curve = curve.file;
    id.layout = curve.layout;
    id.known = known;
    id.points_read = static_cast<int>(curve.s.size());
    if (curve.descending) id.notes.push_back("the points ran from high to low s: they are fitted in increasing s");
    if (curve.reordered) id.notes.push_back("the points were not in order of s: they are fitted sorted by s");
    if (curve.has_sigma)
        id.notes.push_back(
            "the standard deviations of the curve are not used: the classic programs weight every point 1");

    const ident::Data data{curve.s, curve.y, curve.sig, curve.line, curve.file, curve.layout, {}};
    const ident::Options options{set.pairs, set.lo, set.hi};
    const ident::Problem problem = ident::prepare_and_choose(data, options, known, id);
    const auto start = ident::fit_count(problem, id);
    if (!start) {
        id.status = kStatusNotIdentified;
        return id;
    }
    ident::Values values;
    if (set.starts_only) {
        values = ident::in_process_values(problem, *start, id);
    } else {
        write_steps_note(dir, problem.all.c);
        ident::Fit refined = *start;
        if (set.pairs_first && !run_pair_steps(problem, programs, dir, progress, refined, id)) return id;
        const JointResult joint = run_joint_step(problem, set, programs, dir, progress, refined, id);
        if (!joint.ok) return id;
        values = joint.values;
    }
    ident::assemble(problem, values, id);
    ident::judge(problem, id);
    id.status = id.verdict == ident::Verdict::Identified ? pf::kStatusOk : kStatusNotIdentified;
    return id;
}

}  // namespace polident
