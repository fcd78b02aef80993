#!/usr/bin/env bash
# Runs one transmit-session example against a zr-sim process on loopback: the whole transcript
# must match, the simulator must have refused nothing, and the example must fail cleanly once
# nothing listens and refuse an address that is not loopback.
#
# Usage: run_transmit_session.sh ZR_SIM EXPECTED sanitize=[SANITIZERS] C_COMPILER EXAMPLE [ARGS...]
set -euo pipefail
zr_sim="$1"
expected="$2"
sanitize="${3#sanitize=}"
cc="$4"
shift 4
example=("$@")

work="$(mktemp -d)"
sim=""
stop_sim() {
  if [ -n "$sim" ]; then
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
    sim=""
  fi
}
trap 'stop_sim; rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Under AddressSanitizer dlopen is intercepted, so the dynamic loader no longer sees libzr_api.so
# as the caller and ignores its $ORIGIN run path: there the waveform library's folder is named
# through the environment instead.
if [ -n "$sanitize" ] && [ -n "${ZR_WAVEFORM_LIBRARY_DIR:-}" ]; then
  example=(env "LD_LIBRARY_PATH=$ZR_WAVEFORM_LIBRARY_DIR" "${example[@]}")
fi
# An interpreter that loads a sanitized library needs the sanitizer's runtime loaded first, and
# the interpreter's own allocations are not ours to check for leaks.
interpreter=""
for word in "${example[@]}"; do
  case "$(basename "$word")" in python*) interpreter="$word" ;; esac
done
case "$interpreter" in
  ?*)
    case "$sanitize" in
      *address*)
        example=(env "LD_PRELOAD=$("$cc" -print-file-name=libasan.so)"
          "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "${example[@]}")
        ;;
      *thread*) example=(env "LD_PRELOAD=$("$cc" -print-file-name=libtsan.so)" "${example[@]}") ;;
    esac
    ;;
esac

"$zr_sim" --port 0 >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's/^zr-sim: listening on 127\.0\.0\.1:\([0-9]\+\)$/\1/p' "$work/sim.out")"
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { cat "$work/sim.err" >&2; fail "zr-sim did not start"; }

status=0
timeout 120 "${example[@]}" 127.0.0.1 "$port" >"$work/transcript" 2>"$work/errors" || status=$?
if [ "$status" -ne 0 ] || ! diff -u "$expected" "$work/transcript"; then
  cat "$work/errors" >&2
  fail "the session against zr-sim (exit $status)"
fi
[ -s "$work/errors" ] && { cat "$work/errors" >&2; fail "the example wrote to standard error"; }
stop_sim
# zr-sim logs every frame it refuses (bad checksum, wrong channel, malformed transfer frame).
[ -s "$work/sim.err" ] && { cat "$work/sim.err" >&2; fail "zr-sim refused part of the session"; }

# The same port with nothing listening: the open fails and the example says so.
status=0
timeout 60 "${example[@]}" 127.0.0.1 "$port" >"$work/refused" 2>&1 || status=$?
[ "$status" -eq 1 ] || { cat "$work/refused" >&2; fail "exit $status without an instrument"; }
grep -Eq '^open +status -[0-9]+$' "$work/refused" || {
  cat "$work/refused" >&2
  fail "no failed open reported without an instrument"
}

# Anything but loopback is refused before any connection is tried.
status=0
"${example[@]}" 192.168.1.100 "$port" >"$work/remote" 2>&1 || status=$?
[ "$status" -ne 0 ] && grep -q "not a loopback address" "$work/remote" || {
  cat "$work/remote" >&2
  fail "a remote address was not refused"
}
echo "example session: ok"
