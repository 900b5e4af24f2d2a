# Thin wrapper around CMake: `make run` starts the program, `make test` builds and runs every test.
# Each target first checks for the packages it needs (tools/packages) and installs the missing ones
# where it may, or says which command does (tools/needs).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: run build test test-filesystems test-asan test-tsan test-clang test-scalar-roads test-cross bench fuzz install deb clean

run: build
	./build/release/src/program/quorvanel

build:
	sh tools/needs run
	cmake --preset release >/dev/null
	cmake --build build/release --target quorvanel -j $(JOBS)

# Every test of one build, then a line for each group of tests that skipped itself, with its
# reason (what this processor or system did not cover), and the counts.
define run_tests
	ctest --test-dir build/$(1) --output-on-failure -j $(JOBS) --output-junit junit.xml; \
	  status=$$?; sh tools/test-summary build/$(1)/junit.xml; exit $$status
endef

test:
	sh tools/needs run test
	cmake --preset test >/dev/null
	cmake --build build/test -j $(JOBS)
	$(call run_tests,test)

# The tests that place outputs again, on FAT and NTFS images mounted through FUSE (skipped where
# there is no /dev/fuse), and a full FAT disk.
test-filesystems:
	sh tools/needs run test fs
	cmake --preset test >/dev/null
	cmake --build build/test -j $(JOBS)
	bash tools/test-filesystems

test-asan:
	sh tools/needs run test
	cmake --preset asan >/dev/null
	cmake --build build/asan -j $(JOBS)
	$(call run_tests,asan)

# A stop ends the program without joining the workers that have ended by then: no leak.
test-tsan:
	sh tools/needs run test
	cmake --preset tsan >/dev/null
	cmake --build build/tsan -j $(JOBS)
	export TSAN_OPTIONS=report_thread_leaks=0; $(call run_tests,tsan)

test-clang:
	sh tools/needs run test clang
	cmake --preset clang >/dev/null
	cmake --build build/clang -j $(JOBS)
	$(call run_tests,clang)

# The whole suite as on a processor without any road that needs a processor feature (Clang).
test-scalar-roads:
	sh tools/needs run test clang
	cmake --preset scalar-roads >/dev/null
	cmake --build build/scalar-roads -j $(JOBS)
	$(call run_tests,scalar-roads)

# The whole suite cross-built for ARCH (aarch64, armhf or s390x) and run under qemu.
test-cross:
	bash tools/test-cross $(ARCH)

bench:
	sh tools/needs run test bench
	cmake --preset bench >/dev/null
	cmake --build build/bench -j $(JOBS)
	for b in build/bench/bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

# Every fuzz target for FUZZ_SECONDS from its seed corpus (new inputs go to build/fuzz/corpus);
# any crash, leak or hang fails. The paths are absolute: the targets work in a directory of their own.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = key_file decrypt line_input decimal
fuzz:
	sh tools/needs run test clang
	cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUORVANEL_WERROR=ON -DQUORVANEL_FUZZ=ON \
	  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" >/dev/null
	cmake --build build/fuzz -j $(JOBS) $(addprefix --target fuzz_,$(FUZZ_TARGETS))
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p build/fuzz/corpus/$$t && \
	  build/fuzz/tests/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	    -artifact_prefix=$(CURDIR)/build/fuzz/$$t- $(CURDIR)/build/fuzz/corpus/$$t $(CURDIR)/tests/corpus/$$t \
	    || exit 1; \
	done

install: build
	cmake --install build/release --prefix $(PREFIX)

# The Debian package, build/deb/quorvanel_VERSION_ARCH.deb, checked by lintian (tools/deb).
deb:
	sh tools/needs run deb
	JOBS=$(JOBS) bash tools/deb

clean:
	rm -rf build
