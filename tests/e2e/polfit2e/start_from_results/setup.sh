# The first approximation is the result of the synthetic fit case.
cp "$(dirname "$0")/../fit4_synthetic/expected/files/resu.id2" resu.id2
