# Thin wrapper over CMake.
#   make        release build of every program into build/bin/
#   make check  installs missing packages, builds with sanitizers, runs all tests
#   make demo   a short tour of the programs on the files in examples/

JOBS ?= $(shell nproc)

.PHONY: all check demo deps clean

all:
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)

deps:
	./tools/install-deps

check: deps
	cmake -S . -B build-check -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWERROR=ON -DSANITIZE=ON \
	      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
	cmake --build build-check -j $(JOBS)
	cd build-check && ctest -j $(JOBS) --output-on-failure --timeout 600

demo: all
	./examples/demo.sh build/bin

clean:
	rm -rf build build-check
