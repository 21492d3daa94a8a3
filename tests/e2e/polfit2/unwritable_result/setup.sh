# covar.id2 is a directory, so the result files cannot all be opened: the run
# ends with an output error before writing any of them (resu.id2 keeps the
# start values it was read from).
mkdir covar.id2 && echo "not a result file" > covar.id2/note
