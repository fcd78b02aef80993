#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, checks the layout, builds a consumer against
# the installed tree twice (CMake package, pkg-config) and runs both against the installed zr-sim.
#
# Usage: install_and_consume.sh BUILD_DIR CONSUMER_SOURCE_DIR C_COMPILER [SANITIZE]
set -euo pipefail
build_dir="$1"
consumer_src="$2"
cc="$3"
sanitize="${4:-}"

work="$(mktemp -d)"
sim=""
cleanup() {
  if [ -n "$sim" ]; then
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# DESTDIR keeps every file below $work, also those of destinations configured as absolute paths.
install_root="$work/root"
prefix="$install_root/zr"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

DESTDIR="$install_root" cmake --install "$build_dir" --prefix /zr >"$work/install.log" || {
  cat "$work/install.log" >&2
  fail "cmake --install"
}
pc_file="$(find "$prefix" -name zr_api.pc | head -n 1)"
[ -n "$pc_file" ] || fail "zr_api.pc is not installed"
libdir="$(sed -n 's/^libdir=\${prefix}\///p' "$pc_file")"
[ -n "$libdir" ] || fail "zr_api.pc names no libdir below the prefix"

# The layout users and the programs' own lookups rely on.
for file in include/zr_api.h bin/zr-sim "$libdir/libgenSignalWave.so" "$libdir/CalFile/132.ini" \
  "$libdir/cmake/zr_api/zr_apiConfig.cmake" "$libdir/cmake/zr_api/zr_apiConfigVersion.cmake" \
  share/man/man1/zr-sim.1 share/man/man1/updater.1; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ -n "$(find "$install_root" -name 60-zr-instruments.rules)" ] || fail "no udev rules installed"
soname="$(readelf -d "$prefix/$libdir/libzr_api.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
[ "$soname" = "libzr_api.so.2" ] || fail "soname is '$soname'"
[ -L "$prefix/$libdir/libzr_api.so" ] && [ -L "$prefix/$libdir/$soname" ] ||
  fail "libzr_api.so and $soname are not links to the versioned file"
readelf -d "$prefix/$libdir/$soname" | grep -q 'RUNPATH.*\[\$ORIGIN\]' ||
  fail "libzr_api.so does not look beside itself for libgenSignalWave.so"
if [ -e "$prefix/bin/updater" ]; then
  [ -L "$prefix/bin/updater" ] || fail "bin/updater is not a link"
  real="$(readlink -f "$prefix/bin/updater")"
  updater_dir="$(dirname "$real")"
  [ -x "$real" ] && [ -d "$updater_dir/data/Firmware" ] ||
    fail "the updater has no data/Firmware folder beside it"
fi

start_sim() {
  "$prefix/bin/zr-sim" --port 0 >"$work/sim.log" 2>&1 &
  sim=$!
  port=""
  for _ in $(seq 1 100); do
    port="$(sed -n 's/^zr-sim: listening on 127\.0\.0\.1:\([0-9]\+\)$/\1/p' "$work/sim.log")"
    [ -n "$port" ] && return 0
    sleep 0.05
  done
  cat "$work/sim.log" >&2
  fail "zr-sim did not start"
}
start_sim

flags=()
# The build tree's own libraries must not be what the consumers find.
run_env=(env -u LD_LIBRARY_PATH)
if [ -n "$sanitize" ]; then
  flags=("-fsanitize=$sanitize" -fno-omit-frame-pointer)
  # AddressSanitizer intercepts dlopen, so the loader no longer sees libzr_api.so as the caller
  # and ignores its $ORIGIN run path; the installed library folder is named instead.
  run_env=(env "LD_LIBRARY_PATH=$prefix/$libdir")
fi

# 1. CMake package.
cmake -S "$consumer_src" -B "$work/consumer-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${flags[*]}" >"$work/consumer.log" 2>&1 &&
  cmake --build "$work/consumer-build" >>"$work/consumer.log" 2>&1 || {
  cat "$work/consumer.log" >&2
  fail "the CMake consumer does not build against the installed package"
}
"${run_env[@]}" "$work/consumer-build/consumer" "$prefix" "$port" ||
  fail "the CMake consumer failed"

# 2. pkg-config.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
pc_libdir="$(pkg-config --variable=libdir zr_api)"
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror "${flags[@]}" -o "$work/consumer-pc" \
  "$consumer_src/consumer.c" $(pkg-config --cflags --libs zr_api) -ldl -Wl,-rpath,"$pc_libdir" ||
  fail "the pkg-config consumer does not build"
"${run_env[@]}" "$work/consumer-pc" "$prefix" "$port" || fail "the pkg-config consumer failed"

# 3. The updater through its link in bin/ reads the Settings.ini beside its real location. Were
# that lookup broken it would fall back to the built-in instrument address, so it runs in a private
# network namespace that has nothing but loopback.
if [ -e "$prefix/bin/updater" ]; then
  if ! unshare --net true 2>/dev/null; then
    echo "skipped the updater run: cannot create a private network namespace (unshare --net)"
  else
    cat >"$work/updater_run.sh" <<'INNER'
set -eu
prefix="$1"
work="$2"
ip link set lo up
if [ "$(tail -n +3 /proc/net/dev | cut -d: -f1 | tr -d ' ')" != "lo" ]; then
  echo "the namespace has interfaces other than lo" >&2
  exit 1
fi
"$prefix/bin/zr-sim" --port 0 >"$work/ns-sim.log" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's/^zr-sim: listening on 127\.0\.0\.1:\([0-9]\+\)$/\1/p' "$work/ns-sim.log")"
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { cat "$work/ns-sim.log" >&2; exit 1; }
folder="$(dirname "$(readlink -f "$prefix/bin/updater")")"
printf '[Settings]\ninterface = ETH\ndevicenum = 0\nip = 127.0.0.1\nport = %s\ntimeout = 3000\n' \
  "$port" >"$folder/Settings.ini"
timeout 120 "$prefix/bin/updater" -y </dev/null
INNER
    if ! unshare --net bash "$work/updater_run.sh" "$prefix" "$work" >"$work/updater.out" 2>&1; then
      cat "$work/updater.out" >&2
      fail "the installed updater failed"
    fi
    grep -q "no Settings.ini" "$work/updater.out" && fail "the updater did not find its Settings.ini"
    for line in "UID H32: c0ffee" "No Node_MCU firmware is available." \
      "No FPGA firmware is available." "No BUS firmware is available."; do
      grep -qF "$line" "$work/updater.out" || {
        cat "$work/updater.out" >&2
        fail "the updater's transcript lacks '$line'"
      }
    done
  fi
fi
# Installing again keeps the limits file the user put in place of the sample.
echo "# the user's own limits" >"$prefix/$libdir/CalFile/132.ini"
DESTDIR="$install_root" cmake --install "$build_dir" --prefix /zr >"$work/install-again.log" ||
  fail "second install"
[ "$(cat "$prefix/$libdir/CalFile/132.ini")" = "# the user's own limits" ] ||
  fail "installing again replaced the user's limits file"
echo "installed tree: ok"
