# The front door. `make demo` builds and renders the demo patch; `make test`
# builds the three targets and the two sanitizer builds and runs every test.
# Both install the Debian packages they need (as root) or say which.

SHELL := /bin/bash
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEPS := cmake/install-deps.sh
TARGETS := native sanitize tsan linux32 win32
# The deliverables, from the build's one list of them.
DELIVERABLES := $(shell sed -n 's/^ *"\([a-z0-9_]*\)|.*/\1/p' cmake/Deliverables.cmake)
DEMO_PATCH ?= examples/demo.json
DEMO_OUT ?= out/demo.wav
DEMO_PLOT ?= $(DEMO_OUT:.wav=.svg)
FUZZ_SECONDS ?= 300
PREFIX ?= /usr/local
# The short fuzz run that `make test` includes, so that CI catches a
# regression in the file reader.
TEST_FUZZ_SECONDS ?= 60

.PHONY: all modhost-plugins programs demo docs validate test bench dist fuzz install clean

all: build-native

# build-<target> configures and builds one preset; test-<target> also runs
# its tests. The native tests also run the LV2 bundles in Ardour, when its
# package can be had (they are skipped otherwise).
DEPS_ALSO_native := lv2hosts
define target_rules
.PHONY: configure-$(1) build-$(1) test-$(1)
configure-$(1):
	@$(DEPS) $(1) $(DEPS_ALSO_$(1)) > /dev/null
	@mkdir -p build
	@cmake --preset $(1) > build/configure-$(1).log 2>&1 || { cat build/configure-$(1).log; exit 1; }
build-$(1): configure-$(1)
	cmake --build --preset $(1) -j $(JOBS)
test-$(1): build-$(1)
	cd build/$(1) && ctest --output-on-failure -j $(JOBS) 2>&1 | tee ctest.log; exit $$$${PIPESTATUS[0]}
endef
$(foreach t,$(TARGETS) fuzz,$(eval $(call target_rules,$(t))))

# What a user runs, nothing else (no tests, no benchmarks): modhost and
# the deliverables for the demo, and for make install also the LV2 bundles.
modhost-plugins: configure-native
	cmake --build --preset native -j $(JOBS) --target modhost_plugins
programs: configure-native
	cmake --build --preset native -j $(JOBS) --target programs

demo: modhost-plugins
	@mkdir -p $(dir $(DEMO_OUT)) $(dir $(DEMO_PLOT))
	build/native/bin/modhost render $(DEMO_PATCH) -o $(DEMO_OUT) --plot $(DEMO_PLOT)
	@echo "demo written to $(abspath $(DEMO_OUT))"
	@echo "its plot:       $(abspath $(DEMO_PLOT))"

# The module reference pages (their pin and LV2 port tables, from the
# deliverables and their descriptors) and
# the pictures: the biquad filter's measured responses beside the exact
# cookbook curves, per filter type too, the filter under fast modulation,
# the stereo balance's laws, and the demo's outputs. Nothing else is
# written, so on a clean tree it changes only what is out of date.
docs: modhost-plugins
	cmake --build --preset native -j $(JOBS) --target se_lv2_describe
	@mkdir -p docs out
	sh cmake/module-docs.sh build/native/bin/modhost build/native/plugins docs/modules
	sh cmake/docs-pictures.sh build/native/bin/modhost . docs

# Every deliverable built for this machine through the validator.
validate:
	@$(MAKE) --no-print-directory build-native
	build/native/bin/modhost validate build/native/plugins

# Builds and tests every target the machine can build; a target whose
# packages are missing is skipped with a message (an error under CI=true).
test:
	@available="$$($(DEPS) $(TARGETS) fuzz)" || exit 1; \
	skipped=""; \
	for t in $(TARGETS); do \
	  if echo "$$available" | grep -qx "$$t"; then \
	    $(MAKE) --no-print-directory test-$$t || exit 1; \
	  else skipped="$$skipped $$t"; fi; \
	done; \
	if echo "$$available" | grep -qx fuzz; then \
	  fuzz/run.sh $(TEST_FUZZ_SECONDS) || exit 1; \
	else skipped="$$skipped fuzz"; fi; \
	if [ -n "$$skipped" ]; then echo "skipped targets (packages missing):$$skipped"; fi; \
	passed=0; failed=0; \
	for t in $(TARGETS); do \
	  line=$$(grep -E 'tests passed, [0-9]+ tests failed out of' build/$$t/ctest.log 2>/dev/null | tail -1); \
	  [ -n "$$line" ] || continue; \
	  total=$$(echo "$$line" | sed -E 's/.* out of ([0-9]+).*/\1/'); \
	  bad=$$(echo "$$line" | sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/'); \
	  passed=$$((passed + total - bad)); failed=$$((failed + bad)); \
	done; \
	echo "all targets: $$passed passed, $$failed failed"

# The benchmarks of the native build; then, from builds of their own, the
# wave player's, the biquad filter's, the framework's (with the unit delay)
# and the host's on 32-bit x86 (build/linux32-bench: the linux32 preset
# with benchmarks), and the framework's as the 32-bit Windows build under
# wine (build/win32-bench). Every program prints its figures beside their
# targets; the whole run, headed by its date and machine, is kept in
# build/bench.log, from which the documents' speed tables are taken.
BENCH32 := wave_player_bench biquad_filter_bench framework_bench host_bench
BENCH_LOG := build/bench.log
I386_PKG_CONFIG := /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig
bench:
	@$(DEPS) bench > /dev/null
	@$(MAKE) --no-print-directory build-native
	@mkdir -p build
	@echo "make bench: $$(date -u '+%Y-%m-%d %H:%M UTC'), $$(uname -m), $$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $$(nproc) cores" | tee $(BENCH_LOG)
	@cd build/native && { for b in bench/*; do [ -f "$$b" ] && [ -x "$$b" ] || continue; echo "== native $$b"; "./$$b" || exit 1; done; } 2>&1 | tee -a ../bench.log; exit $${PIPESTATUS[0]}
	@{ echo "== native host share (perf)"; bench/host/host_share.sh build/native/bin/modhost examples/demo.json 300; } 2>&1 | tee -a $(BENCH_LOG)
	@if $(DEPS) bench32 | grep -qx bench32; then \
	  PKG_CONFIG_LIBDIR=$(I386_PKG_CONFIG) cmake --preset linux32 -B build/linux32-bench -DSE_BENCH=ON -DSE_TOOLS=ON > build/configure-linux32-bench.log 2>&1 || { cat build/configure-linux32-bench.log; exit 1; }; \
	  cmake --build build/linux32-bench -j $(JOBS) --target $(BENCH32) || exit 1; \
	  cd build/linux32-bench && { for b in $(BENCH32); do echo "== linux32 bench/$$b"; ./bench/$$b || exit 1; done; } 2>&1 | tee -a ../bench.log; exit $${PIPESTATUS[0]}; \
	fi
	@if $(DEPS) win32 | grep -qx win32; then \
	  cmake --preset win32 -B build/win32-bench -DSE_TIMING=ON -DSE_TESTS=OFF > build/configure-win32-bench.log 2>&1 || { cat build/configure-win32-bench.log; exit 1; }; \
	  cmake --build build/win32-bench -j $(JOBS) --target framework_bench unit_delay || exit 1; \
	  cd build/win32-bench && { echo "== win32 bench/framework_bench.exe (wine)"; ../../cmake/run-under-wine.sh bench/framework_bench.exe; } 2>&1 | tee -a ../bench.log; exit $${PIPESTATUS[0]}; \
	fi
	@echo "this run's figures: $(BENCH_LOG)"

# The release packages, from the project's one version (CMakeLists.txt):
# dist/$(PROJECT)-$(VERSION)-win32.zip (the nine DLLs, modhost.exe, a README
# for Windows users, the license, the changelog, SHA256SUMS) and the Linux
# tarball (modhost, the deliverables, the LV2 bundles), with SHA256SUMS of
# both. Byte for byte the same from every clean clone of a commit.
PROJECT := $(shell sed -n 's/^project.\([a-z0-9_]*\) VERSION.*/\1/p' CMakeLists.txt)
VERSION := $(shell sed -n 's/^project.[a-z0-9_]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
LINUX_PACKAGE := $(PROJECT)-$(VERSION)-linux-$(shell uname -m).tar.gz
dist: configure-win32 configure-native
	@$(DEPS) dist > /dev/null
	cmake --build --preset win32 -j $(JOBS) --target package_win32
	cmake --build --preset native -j $(JOBS) --target package_linux
	@rm -rf dist && mkdir -p dist
	cp build/win32/dist/$(PROJECT)-$(VERSION)-win32.zip build/native/dist/$(LINUX_PACKAGE) dist/
	cd dist && sha256sum $(PROJECT)-$(VERSION)-win32.zip $(LINUX_PACKAGE) > SHA256SUMS
	@cat dist/SHA256SUMS

fuzz:
	@$(DEPS) fuzz > /dev/null
	@$(MAKE) --no-print-directory build-fuzz
	@if [ -x fuzz/run.sh ]; then fuzz/run.sh $(FUZZ_SECONDS); else echo "no fuzz targets yet"; fi

# modhost in $(PREFIX)/bin, the deliverables in $(PREFIX)/lib/modhost/plugins
# (where the installed modhost finds them), the LV2 bundles in
# $(PREFIX)/lib/lv2, documents and examples in $(PREFIX)/share/doc/modhost.
# LV2 hosts look for a user's own plug-ins in ~/.lv2, not in
# ~/.local/lib/lv2, so under a PREFIX in the home folder the bundles go to
# LV2_USER_DIR instead.
LV2_USER_DIR ?= $(HOME)/.lv2
install: programs
	cmake --install build/native --prefix $(PREFIX)
	@case "$(abspath $(PREFIX))/" in "$(abspath $(HOME))"/*) \
	  mkdir -p "$(LV2_USER_DIR)" && \
	  for b in "$(PREFIX)"/lib/lv2/*.lv2; do \
	    rm -rf "$(LV2_USER_DIR)/$$(basename "$$b")" && mv "$$b" "$(LV2_USER_DIR)/" || exit 1; \
	  done; \
	  rmdir "$(PREFIX)/lib/lv2" 2>/dev/null; \
	  echo "LV2 bundles installed for this user in $(LV2_USER_DIR)";; \
	esac

clean:
	rm -rf build dist out
