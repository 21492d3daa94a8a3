#!/usr/bin/env bash
# Installs what the build and the tests need, where it is missing (Debian packages).
set -eu
need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
ls /usr/lib/*/liblapack.so >/dev/null 2>&1 || need+=(liblapack-dev)
command -v clang++ >/dev/null 2>&1 || need+=(clang)
command -v clang-format >/dev/null 2>&1 || need+=(clang-format)  # scripts/format.sh
command -v shellcheck >/dev/null 2>&1 || need+=(shellcheck)
command -v man >/dev/null 2>&1 || need+=(man-db)  # the install test reads the manual pages
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-dev)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
# The standard-error check and polident's curve generator, scorer and tests
# (the system python, not another on the PATH).
/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1 || need+=(python3-numpy)
/usr/bin/python3 -c 'import scipy' >/dev/null 2>&1 || need+=(python3-scipy)
# The Python package polfit (its extension, built with pybind11 against the
# system python's headers) and its tests: pytest, a dask.distributed cluster,
# the plots.
/usr/bin/python3 -c 'import sysconfig, os, sys; sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")))' \
  >/dev/null 2>&1 || need+=(python3-dev)
[ -f /usr/lib/cmake/pybind11/pybind11Config.cmake ] || [ -f /usr/share/cmake/pybind11/pybind11Config.cmake ] ||
  need+=(pybind11-dev)
/usr/bin/python3 -c 'import pytest' >/dev/null 2>&1 || need+=(python3-pytest)
/usr/bin/python3 -c 'import distributed' >/dev/null 2>&1 || need+=(python3-distributed)
/usr/bin/python3 -c 'import matplotlib' >/dev/null 2>&1 || need+=(python3-matplotlib)
command -v parallel >/dev/null 2>&1 || need+=(parallel)
# The signal tests deliver a signal at a chosen system call of a run.
command -v strace >/dev/null 2>&1 || need+=(strace)
for extra in "$@"; do
  case $extra in
    gnuplot) command -v gnuplot >/dev/null 2>&1 || need+=(gnuplot-nox) ;;
  esac
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  if [ "$(id -u)" -eq 0 ]; then SUDO=; else SUDO=sudo; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
