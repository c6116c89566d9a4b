# Sourced by the benchmark scripts that measure the real executables: the
# machine set up, then a release build of varno and varno-sim in build/run,
# its folder in $build. The script sets $root, the source tree, first.
"$root/scripts/setup"

build="$root/build/run"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVARNO_BUILD_TESTS=OFF -DVARNO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target varno varno-sim >/dev/null
