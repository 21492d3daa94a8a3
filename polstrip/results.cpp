// Result of polstrip: the updated curve in the layout of "id.dat".
#include "polstrip.h"

namespace polstrip {

void write_curve(pf::Output& out, const Curve& c) {
    out.list({pf::Item(c.n), pf::Item("   Nombre de points")});
    for (int i = 0; i < c.n; ++i) out.list({pf::Item(c.x[i]), pf::Item(c.y[i])});
}

}  // namespace polstrip
