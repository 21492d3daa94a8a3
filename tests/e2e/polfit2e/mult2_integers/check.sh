#!/usr/bin/env bash
# The curve holds 25*exp(-0.3x) + 20*exp(-1.2x). The pair entry of "modes.id"
# is skipped whole, values that look like multiplicities (1, -1) included;
# the active exponential after it, of amplitude 5.0, is subtracted with
# TLAMBDA = 0.3 from "fstappr.id2"; the last entry is inactive. The fit must
# therefore find TA close to 20, not 25 (nor 25 - 100, had the inactive entry
# been taken).
exec bash "$(dirname "$0")/../resu_check.sh" 0.3 1.2 20 20
