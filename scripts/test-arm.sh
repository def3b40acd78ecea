#!/usr/bin/env bash
# Runs velmor's end-to-end tests against the ARM builds' velmor and velmor-sim under qemu-user:
#   scripts/test-arm.sh TEST_BUILD ARM64_BUILD ARMHF_BUILD
# TEST_BUILD has the tests (built for this machine); they drive the ARM programs through
# wrappers (VELMOR_TEST_VELMOR, VELMOR_TEST_SIM) as they drive the build's own, on the same
# pseudo-terminals. arm64 runs the whole suite but what needs a program's second thread:
# qemu-user 7.2 (Debian 12) stops at the first thread an ARM program starts on these machines
# (a three-line std::thread program shows it), which leaves out the Modbus TCP server, the
# simulator's listener and MQTT publishing (its own suite); and the simulator's clearing of a
# dead holder's exclusive flag (qemu-user has no TIOCGEXCL). armhf runs a smoke test.
set -euo pipefail
tests=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

wrap() { # ARCH_BUILD QEMU SYSROOT
  local dir="$work/$(basename "$1")"
  mkdir -p "$dir"
  for program in cli/velmor sim/velmor-sim; do
    printf '#!/bin/sh\nexec %s -L %s %s "$@"\n' "$2" "$3" "$(realpath "$1/$program")" >"$dir/${program#*/}"
    chmod +x "$dir/${program#*/}"
  done
  echo "$dir"
}

arm64=$(wrap "$2" qemu-aarch64 /usr/aarch64-linux-gnu)
armhf=$(wrap "$3" qemu-arm /usr/arm-linux-gnueabihf)
"$arm64/velmor" --version | sed 's/^/arm64: /'
"$armhf/velmor" --version | sed 's/^/armhf: /'

# arm64: the suite in three shards at once (it waits on lines far more than it computes).
threaded='*ModbusServer*:*LineAccess*:*ThroughAModbusTcpGateway*:*ModbusSecurity*:*TheSimulatorsListener*'
threaded+=':VelmorStops.AHolderKilledLeavesTheSimulatorsLineFree'
start=$(date +%s)
pids=()
for shard in 0 1 2; do
  VELMOR_TEST_VELMOR="$arm64/velmor" VELMOR_TEST_SIM="$arm64/velmor-sim" GTEST_TOTAL_SHARDS=3 GTEST_SHARD_INDEX=$shard \
    "$tests/tests/cli/cli_tests" --gtest_brief=1 --gtest_filter="-$threaded" >"$work/arm64-$shard.log" 2>&1 &
  pids+=($!)
done
status=0
for shard in 0 1 2; do
  if ! wait "${pids[$shard]}"; then
    tr -d '\r' <"$work/arm64-$shard.log"
    status=1
  fi
done
passed=0
for shard in 0 1 2; do
  n=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$work/arm64-$shard.log")
  passed=$((passed + ${n:-0}))
done
if [ $status -ne 0 ]; then echo "arm64: velmor's end-to-end tests failed under qemu-user"; exit 1; fi
echo "arm64: velmor's end-to-end tests, $passed passed under qemu-user ($(( $(date +%s) - start )) s)"

# armhf: find, read, set and read back.
if ! VELMOR_TEST_VELMOR="$armhf/velmor" VELMOR_TEST_SIM="$armhf/velmor-sim" "$tests/tests/cli/cli_tests" --gtest_brief=1 \
  --gtest_filter='VelmorScan.*:VelmorGet.*:VelmorSet.*' >"$work/armhf.log" 2>&1; then
  tr -d '\r' <"$work/armhf.log"
  echo "armhf: the smoke run failed under qemu-user"
  exit 1
fi
echo "armhf: smoke run, $(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$work/armhf.log") passed under qemu-user"
