# Thin wrapper over CMake.
#   make        release build of every program into build/bin/ (needs g++, CMake, Ninja)
#   make check  installs missing packages, builds with sanitizers, runs all tests
#   make demo   installs what the tour runs, then a short tour of the programs

JOBS ?= $(shell nproc)

.PHONY: all check demo clean

all:
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOOLCHAIN_TESTS=OFF
	cmake --build build -j $(JOBS)

check:
	./tools/install-deps check
	cmake -S . -B build-check -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWERROR=ON -DSANITIZE=ON \
	      -DTOOLCHAIN_TESTS=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
	cmake --build build-check -j $(JOBS)
	cd build-check && ctest -j $(JOBS) --output-on-failure --timeout 600

demo:
	./tools/install-deps demo
	$(MAKE) all
	./examples/demo.sh build/bin

clean:
	rm -rf build build-check
