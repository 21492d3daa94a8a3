/*
 * Opens a run's three input streams together, closes them together, and guards what is read from
 * them. A count above its limit is reported on the program's output and then stops the run by
 * exception, and a first approximation can be loaded from a file chosen by a flag.
 */
#include "inputs.h"

#include "errors.h"

namespace pf {

void RunInputs::close() {
    settings.close();
    data.close();
    modes.close();
}

RunInputs open_inputs(const char* settings, const char* data) {
    // Braced initialisation opens them in this order.
    return RunInputs{ListReader::open(settings, Opening::MayExist), ListReader::open(data, Opening::MustExist),
                     ListReader::open("modes.id", Opening::MayExist)};
}

void check_count(Output& out, const ListReader& in, const CountLimit& limit, long long value) {
    // The limit itself is allowed: with max 100, a value of 100 passes and 101 stops the run.
    if (value <= limit.max) return;
    const std::string head = std::string(limit.record_name) + " SHOULD BE AT MOST ";
    const std::string tail = std::string("; ") + limit.record_name + "=";
    out.list({Item(std::string_view(head)), Item(limit.max), Item(std::string_view(tail)), Item(value)});
    throw RunStop{above_limit(in.name(), limit.name, value, limit.max, limit.detail)};
}

void read_cpl_first_approximation(int flag, std::initializer_list<double*> first,
                                  std::initializer_list<double*> amplitudes) {
    if (flag != 1 && flag != 2) return;
    // MayExist means a missing file is created empty here, not refused at the open.
    ListReader f = ListReader::open(flag == 1 ? "fstappr.id2" : "resu.id2", Opening::MayExist);
    for (double* v : first) f.values(*v);
    if (flag == 2) {
        for (double* v : amplitudes) f.values(*v);
    }
    f.close();
}

}  // namespace pf
