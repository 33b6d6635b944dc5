# Build, test and benchmark targets. `make install` and the tests install
# the package into a library inside the work tree (build/lib), and the R
# packages they use into a library outside it that later runs and clones
# reuse (tools/cache-dir.sh says where); `make demo` and `make install-user`
# install for use, into your R user library.
R ?= R
RSCRIPT ?= Rscript
PKG := Tavimor
LIB := $(CURDIR)/build/lib
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
ifndef DEPS_LIB
DEPS_LIB := $(shell RSCRIPT=$(RSCRIPT) sh tools/cache-dir.sh r-lib)
endif
export R_LIBS := $(LIB)$(if $(R_LIBS),:$(R_LIBS)):$(DEPS_LIB)
export JOBS DEPS_LIB

# The steps of `make test`, run side by side.
GATE := check test-cpp golden sanitize tsan valgrind-fast fuzz-replay

.PHONY: all setup deps install docs install-user demo figures test test-quick test-r run-r test-cpp \
        golden check bench sanitize tsan valgrind valgrind-fast fuzz fuzz-replay clean site site-setup \
        site-check $(GATE)

all: install

# The tools and R packages the tests need (apt-get where missing).
setup:
	@bash tools/setup.sh

# The R packages alone, into DEPS_LIB (quiet where nothing is missing): those
# of the tests, or DEPS_PURPOSE's (see tools/install-deps.R).
DEPS_PURPOSE ?= test
deps:
	@mkdir -p $(LIB) $(DEPS_LIB) build/logs
	@flock $(DEPS_LIB) $(RSCRIPT) tools/install-deps.R $(DEPS_LIB) $(DEPS_PURPOSE) \
	  >build/logs/deps.log 2>&1 || \
	  { cat build/logs/deps.log; exit 1; }
	@! grep -q '^installed ' build/logs/deps.log || tail -n 1 build/logs/deps.log

# R's build does not follow #include: after a change of a header or of the
# build files every object is rebuilt, otherwise only the changed sources.
build/objects.stamp: $(wildcard src/*.h src/core/*.h) src/Makevars src/core/sources.mk
	@mkdir -p build
	@rm -f src/*.o src/*.so src/core/*.o
	@touch $@

install: deps build/objects.stamp
	@MAKEFLAGS=-j$(JOBS) $(R) CMD INSTALL --no-test-load --library=$(LIB) . \
	  >build/install.log 2>&1 || (cat build/install.log; exit 1)
	@echo "installed $(PKG) into build/lib"

# The help pages and NAMESPACE from the roxygen comments of R/, read from the
# package installed in build/lib (so no objects are compiled into src/).
# Needs roxygen2 where R finds it.
docs: install
	$(RSCRIPT) -e 'roxygen2::roxygenise(load_code = roxygen2::load_installed)'

# Into the user library (R_LIBS_USER, created if needed), with what the
# package needs to run and with the vignettes built, so that
# library(Tavimor) and vignette(package = "Tavimor") work in any R session.
install-user: build/objects.stamp
	@bash tools/install-user.sh

# The main job: a fit of a data set shipped with R, by the package as
# installed for use; pictures to build/figures/.
demo: install-user
	@R_LIBS= $(RSCRIPT) tools/demo.R build/figures

# The README's pictures, in man/figures/.
figures: install
	$(RSCRIPT) tools/demo.R man/figures
	$(RSCRIPT) tools/figures.R man/figures

# The reference site, with the vignettes as articles, built by pkgdown from
# the package in build/lib into build/site/ (open build/site/index.html),
# its pages made to work without the network (tools/site-offline.R); a site
# built from the same sources is reused (tools/site.sh). pkgdown and MathJax
# are tools for this only, installed from Debian by tools/setup.sh site
# (with Chromium, which make test installs too).
site-setup:
	@bash tools/setup.sh site

site: site-setup install
	@bash tools/site.sh

# The site as a user sees it: pages opened in headless Chromium, their
# figures, examples' output and navigation checked, screenshots written to
# build/site-check/.
site-check: site
	bash tools/site-check.sh

# The whole gate: tools/setup.sh (what the machine lacks), then the steps
# side by side, each printing one line when it ends (its time, what it
# counted, its log in build/logs/; a failing step the end of its log too):
# R CMD check --as-cran with the testthat suite, the C++ suite, the bit-exact
# golden reference (on 1, 2 and 8 threads), both suites under ASan + UBSan,
# the C++ suite under ThreadSanitizer, the reliability and evaluation tests
# under valgrind (all of it: make valgrind), the fuzz target replaying its
# regressions and seeds (fuzzing: make fuzz). The last line is the R suite's
# count from the check.
test:
	@start=$$(date +%s); rm -f build/check/summary.txt; \
	bash tools/setup.sh || exit 1; \
	setup=$$(( $$(date +%s) - start )); status=0; \
	$(MAKE) --no-print-directory -k -j$(words $(GATE)) -O $(GATE:%=gate-%) || status=1; \
	echo "test: $$( [ $$status -eq 0 ] && echo PASS || echo FAIL ) in $$(( $$(date +%s) - start )) s," \
	  "setup ($$setup s) included; the logs are in build/logs/"; \
	tail -n 1 build/check/summary.txt 2>/dev/null || echo "check: the R suite did not run"; \
	exit $$status

# One step of the gate, quiet: its output to build/logs/STEP.log.
gate-%:
	@bash tools/step.sh $* $(MAKE) --no-print-directory $*

# The inner loop: the R and C++ suites against an incremental build.
test-quick: install
	@$(MAKE) --no-print-directory -j2 -O run-r test-cpp

test-r: install
	@$(MAKE) --no-print-directory run-r

# The testthat suite against the package in build/lib, as installed.
run-r:
	$(RSCRIPT) tools/run-tests.R

test-cpp:
	@cmake -S tests/cpp -B build/cpp -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/cpp -j $(JOBS) >/dev/null
	ctest --test-dir build/cpp -j $(JOBS) --output-on-failure

golden:
	bash bench/golden.sh

check: deps
	bash tools/check.sh

clean:
	rm -rf build src/*.o src/*.so src/core/*.o

# (with the peers the tests leave out, smacof)
bench: DEPS_PURPOSE := all
bench: install
	bash bench/run.sh

sanitize:
	bash tools/sanitize.sh

tsan:
	bash tools/tsan.sh

valgrind: install
	bash tools/valgrind.sh

valgrind-fast:
	bash tools/valgrind.sh fast

fuzz:
	bash tools/fuzz.sh

fuzz-replay:
	FUZZ_SECONDS=0 bash tools/fuzz.sh
