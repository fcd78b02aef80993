#!/usr/bin/env bash
# Installs what is needed, builds (Release), starts the instrument simulator on loopback and runs
# the firmware updater against it: a run folder with the updater, a Settings.ini naming the
# simulator, and made-up sample images for the four components in data/Firmware/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DZR_BUILD_TESTS=OFF -DZR_BUILD_BENCH=OFF

log="$(mktemp)"
./build/sim/zr-sim --address 127.0.0.1 --port 0 >"$log" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; rm -f "$log"' EXIT
port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's/^zr-sim: listening on 127\.0\.0\.1:\([0-9]\+\)$/\1/p' "$log")"
  [ -n "$port" ] && break
  sleep 0.05
done
if [ -z "$port" ]; then
  echo "zr-sim did not start:" >&2
  cat "$log" >&2
  exit 1
fi

# The updater looks for Settings.ini and data/Firmware/ beside its own file, so it runs from a
# copy in a folder of its own.
run="build/run"
rm -rf "$run"
mkdir -p "$run/data/Firmware"
cp build/updater/updater "$run/"
cat >"$run/Settings.ini" <<INI
[Settings]
interface = ETH
devicenum = 0
ip = 127.0.0.1
port = $port
timeout = 10000
INI

# Made-up images, not firmware: bytes of one value behind the parts the updates skip or check.
fill() { head -c "$2" /dev/zero | tr '\0' "$1"; }
firmware="$run/data/Firmware"
# Node MCU: always installed; the first 32768 bytes are skipped for MCU versions from 1.0.5.
fill '\132' $((32768 + 4096)) >"$firmware/node_mcu_1.3.0.bin"
# Root MCU: named with the simulator's MCU version (1.2.0), so no update is required.
fill '\133' $((16384 + 4096)) >"$firmware/root_mcu_1.2.0.bin"
# FPGA configuration container: the flash image starts at byte 4194464.
truncate -s 4194464 "$firmware/fpga_2.4.0.jic"
fill '\245' 65536 >>"$firmware/fpga_2.4.0.jic"
# Bus controller firmware: must begin with "CY".
{ printf 'CY'; fill '\134' 8190; } >"$firmware/bus_1.3.0.img"

"$run/updater" -y
