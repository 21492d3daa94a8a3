mkdir covar.idn && echo "a directory where a result file belongs" > covar.idn/note
