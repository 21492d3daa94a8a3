#!/usr/bin/env bash
# The curve holds 25*exp(-0.3x) + 20*exp(-1.2x). The mode list was written for
# polfit2: a pole pair (its four records as resu.id2 holds them), then an
# inactive real pole. The pair is reported and skipped whole, the real pole is
# skipped, so nothing is subtracted and the fit finds TA close to 25.
exec bash "$(dirname "$0")/../resu_check.sh" 0.3 1.2 25 20
