# The sources of the R-free core, as paths from src/. This list is the only
# one: src/Makevars, tests/cpp/CMakeLists.txt, bench/ and tools/fuzz.sh
# read it (tools/core-sources.sh prints it for the shell scripts).
CORE_SOURCES = \
  core/criteria.cpp \
  core/direction.cpp \
  core/disparities.cpp \
  core/engine.cpp \
  core/line_search.cpp \
  core/mds_data.cpp \
  core/nonmetric.cpp \
  core/pair_kernels.cpp \
  core/parallel.cpp \
  core/placement.cpp \
  core/runs.cpp \
  core/storage.cpp \
  core/strain.cpp \
  core/threads.cpp \
  core/trace.cpp \
  core/transformation.cpp
