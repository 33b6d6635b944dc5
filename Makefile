# Build, test and benchmark targets. Everything installs into a library
# inside the work tree (build/lib), so no system library is written.
R ?= R
RSCRIPT ?= Rscript
PKG := Tavimor
VERSION := $(shell sed -n 's/^Version: //p' DESCRIPTION)
TARBALL := $(PKG)_$(VERSION).tar.gz
LIB := $(CURDIR)/build/lib
export R_LIBS := $(LIB)$(if $(R_LIBS),:$(R_LIBS))

.PHONY: all deps install demo test test-r test-cpp check bench sanitize valgrind valgrind-fast fuzz fuzz-replay clean

all: install

deps:
	@mkdir -p $(LIB)
	$(RSCRIPT) tools/install-deps.R $(LIB)

install: deps
	$(R) CMD INSTALL --preclean --no-test-load --library=$(LIB) . >build/install.log 2>&1 || (cat build/install.log; exit 1)

# The main job: a fit of a data set shipped with R.
demo: install
	$(RSCRIPT) tools/demo.R

# Every test: the R suite, the C++ suite, R CMD check, both suites under
# AddressSanitizer and UndefinedBehaviorSanitizer, the reliability and
# evaluation tests under valgrind (the whole suite: make valgrind), and the
# fuzz target replaying its regressions and seeds (fuzzing: make fuzz).
test: install test-r test-cpp check sanitize valgrind-fast fuzz-replay

test-r:
	$(RSCRIPT) tools/run-tests.R

test-cpp:
	cmake -S tests/cpp -B build/cpp -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build/cpp -j 4 >/dev/null
	ctest --test-dir build/cpp --output-on-failure

check: deps
	cd build && $(R) CMD build --no-build-vignettes $(CURDIR) >/dev/null
	cd build && _R_CHECK_FORCE_SUGGESTS_=false $(R) CMD check --no-manual $(TARBALL)
	@! grep -q -E '^Status: .*(ERROR|WARNING)' build/$(PKG).Rcheck/00check.log

clean:
	rm -rf build src/*.o src/*.so src/core/*.o

bench: install
	bash bench/run.sh

sanitize:
	bash tools/sanitize.sh

valgrind: install
	bash tools/valgrind.sh

fuzz:
	bash tools/fuzz.sh

valgrind-fast:
	bash tools/valgrind.sh fast

fuzz-replay:
	FUZZ_SECONDS=0 bash tools/fuzz.sh
