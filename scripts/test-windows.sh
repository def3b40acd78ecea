#!/usr/bin/env bash
# Runs the Windows build's tests under Wine:
#   scripts/test-windows.sh LINUX_BUILD WINDOWS_BUILD
# or, on the same ports, one program of the Windows build (a benchmark) instead of the tests:
#   scripts/test-windows.sh LINUX_BUILD WINDOWS_BUILD PROGRAM [ARGS...]
# LINUX_BUILD has null_modem and velmor-sim (Linux programs), WINDOWS_BUILD the test programs.
# In a private Wine prefix, with no COM port but ours: COM7 and COM8 are the two ends of a
# null-modem pair of pseudo-terminals (COM65 leads to COM8's end too), COM10 and COM11 those of
# a second pair, COM9 is the Linux simulator's pseudo-terminal; two more simulators stand behind
# ser2net (raw TCP, RFC 2217). A virtual X server gives the dialogs a screen.
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build=$(realpath "$1")
windows_build=$(realpath "$2")

VELMOR_WINEPREFIX="$windows_build/wine-prefix"
source scripts/wine-prefix.sh

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  "${velmor_wine%/*}/wineserver" -k 2>/dev/null || wineserver -k 2>/dev/null || true
  rm -f "$WINEPREFIX"/dosdevices/com*
  rm -rf "$work"
}
trap cleanup EXIT

# A screen of our own.
if [ -z "${VELMOR_WINE_DISPLAY:-}" ]; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$work/display")"
else
  export DISPLAY="$VELMOR_WINE_DISPLAY"
fi

velmor_wine_init

# The null-modem pairs: each relays until its standard input closes.
mkfifo "$work/hold"
exec 4<>"$work/hold"
null_modem() { # COM_A COM_B
  "$linux_build/tests/null_modem" <"$work/hold" >"$work/ends$1" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/ends$1" ] && break; sleep 0.05; done
  read -r end_a end_b <"$work/ends$1"
  velmor_wine_link "$1" "$end_a"
  velmor_wine_link "$2" "$end_b"
}
null_modem 7 8
end_b_of_7=$end_b
null_modem 10 11
# COM65, the number the dialog closes with, leads to the peer's line too: a close that opened
# it would show there.
velmor_wine_link 65 "$end_b_of_7"

# The simulated module (ID 1, 9600 baud, no parity), linked as COM9 in a links folder of its
# own and then in the prefix.
mkdir -m 700 "$work/runtime"
# The simulator as COM9, its inputs moving; VELMOR_TEST_SIM_OPTIONS: more options for it.
XDG_RUNTIME_DIR="$work/runtime" "$linux_build/sim/velmor-sim" --com 9 --waveform ${VELMOR_TEST_SIM_OPTIONS:-} >"$work/sim.log" 2>&1 &
pids+=($!)
sim_link="$work/runtime/velmor-config/ports/com9"
for _ in $(seq 100); do [ -L "$sim_link" ] && break; sleep 0.05; done
velmor_wine_link 9 "$sim_link"
velmor_wine_check_ports

# Two more simulated modules, each behind a serial device server on 127.0.0.1 (ser2net, taken out
# of its package by the setup, with a configuration of ours): raw TCP and RFC 2217. The tests
# map a COM number to each.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
ser2net=.tools/ser2net/usr/sbin/ser2net
if [ -x "$ser2net" ]; then
  for com in 13 14; do
    XDG_RUNTIME_DIR="$work/runtime" "$linux_build/sim/velmor-sim" --com "$com" >"$work/sim$com.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -L "$work/runtime/velmor-config/ports/com$com" ] && break; sleep 0.05; done
  done
  raw_port=$(free_port)
  rfc2217_port=$(free_port)
  cat >"$work/ser2net.yaml" <<YAML
%YAML 1.1
---
connection: &raw
  accepter: tcp,127.0.0.1,$raw_port
  connector: serialdev,$work/runtime/velmor-config/ports/com13,9600n81,local
  options:
    kickolduser: true
    chardelay: false
connection: &rfc2217
  accepter: telnet(rfc2217),tcp,127.0.0.1,$rfc2217_port
  connector: serialdev,$work/runtime/velmor-config/ports/com14,9600n81,local
  options:
    kickolduser: true
    chardelay: false
YAML
  "$ser2net" -n -c "$work/ser2net.yaml" -P "$work/ser2net.pid" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do
    python3 -c "import socket,sys; s=socket.socket(); sys.exit(s.connect_ex(('127.0.0.1', $rfc2217_port)))" 2>/dev/null && break
    sleep 0.05
  done
  export VELMOR_TEST_SERVER_RAW="tcp://127.0.0.1:$raw_port" VELMOR_TEST_SERVER_RFC2217="rfc2217://127.0.0.1:$rfc2217_port"
fi

export VELMOR_TEST_COM_A=7 VELMOR_TEST_COM_B=8 VELMOR_TEST_COM_C=10 VELMOR_TEST_COM_D=11 VELMOR_TEST_SIM_COM=9 VELMOR_TEST_COM_CLOSE=65
if [ $# -gt 2 ]; then
  program=$3
  shift 3
  "$velmor_wine" "$windows_build/$program" "$@" | tr -d '\r'
  exit "${PIPESTATUS[0]}"
fi
status=0
for program in protocol_tests commissioning_tests serial_tests dialog_tests; do
  log="$work/$program.log"
  start=$(date +%s)
  run() { "$velmor_wine" "$windows_build/tests/windows/$program.exe" --gtest_brief=1 >"$log" 2>&1; }
  ok=true
  if ! run; then
    ok=false
    # Wine itself going away under a program (its server's connection lost) is no test's
    # failure: such a run, and only such a run, is made once more.
    if grep -q "wine client error" "$log" && ! grep -q '^\[  FAILED  \]' "$log"; then
      echo "windows $program: Wine stopped under it ($(grep -m1 'wine client error' "$log" | tr -d '\r')); running it again"
      run && ok=true
    fi
  fi
  if $ok; then
    passed=$(tr -d '\r' <"$log" | sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p')
    skipped=$(tr -d '\r' <"$log" | sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p')
    echo "windows $program: ${passed:-0} passed, ${skipped:-0} skipped under Wine ($(( $(date +%s) - start )) s)"
  else
    tr -d '\r' <"$log"
    echo "windows $program failed under Wine"
    status=1
  fi
done
# velmor's end-to-end suite (the Linux test program, its simulators and servers) driving
# velmor.exe: the suite's runner gives each pseudo-terminal it names a COM number in the prefix.
# Left out: what needs velmor on a pseudo-terminal as its console (progress, keys, Enter) or
# started in the background (signals, the commission runs), what compares a port's name in a
# record or a row with the pseudo-terminal's path, and Linux's port map and console refusal. The
# gateway's sinks too: the Modbus TCP server, and the broker (velmor.exe's libmosquitto is built
# without TLS: the tests of mqtts:// stay out, as do those that end velmor with a signal to see
# its goodbye or will, or wait for a Linux device path to come back).
if [ -x "$windows_build/cli/velmor.exe" ] && [ -x "$linux_build/tests/cli/cli_tests" ]; then
  log="$work/velmor.log"
  # One Wine server for the whole stage, its services started now: started by a velmor.exe run,
  # they would keep that run's output pipes open, and the test would wait for their end.
  server=${velmor_wine%/*}/wineserver64
  [ -x "$server" ] || server=${velmor_wine%/*}/wineserver
  "$server" -p 2>/dev/null || true
  "$velmor_wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
  wine_filter='VelmorScan.*:VelmorGet.*:VelmorSet.*:VelmorRead.*:VelmorIds.*:VelmorLateReplies.*:VelmorLineFaults.*'
  wine_filter+=':VelmorLine.*:VelmorLoopCheck.*:VelmorThroughTheSimulatorsListener.*:Table/VelmorUnconfirmedWrites.*'
  wine_filter+=':Table/VelmorUnits.*:Table/VelmorFailures.*:Ser2Net/VelmorThroughAServer.*:VelmorModbusServer.*:VelmorLineAccess.*:VelmorThroughAModbusTcpGateway.*'
  wine_filter+=':-*OnATerminal*:VelmorRead.CsvAndJsonReadBack:VelmorLine.EachModuleInTurnInItsOwnUnits'
  wine_filter+=':VelmorLoopCheck.AResumed*:VelmorLoopCheck.ARecordOfTheFirstSchema*:VelmorLoopCheck.ARecordIsHeld*'
  wine_filter+=':VelmorLoopCheck.SkippedStepsAreAskedAgain*:VelmorModbusServer.*NobodyReadsVelmorsOutput'
  # One of the Linux test programs driving velmor.exe: PROGRAM WHAT [FILTER]; says how it went.
  velmor_suite() {
    local program="$linux_build/tests/cli/$1" what=$2 filter=${3:-*} began
    [ -x "$program" ] || return 0
    began=$(date +%s)
    if VELMOR_TEST_WINE="$velmor_wine" VELMOR_TEST_VELMOR="$windows_build/cli/velmor.exe" \
      "$program" --gtest_brief=1 --gtest_filter="$filter" >"$log" 2>&1; then
      passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$log")
      echo "windows velmor.exe: ${passed:-0} of velmor's $what tests passed under Wine ($(( $(date +%s) - began )) s)"
    else
      grep -v '^velmor-sim: ' "$log"
      echo "windows velmor.exe failed its $what tests under Wine"
      status=1
    fi
  }
  velmor_suite cli_tests end-to-end "$wine_filter"
  mqtt_filter='VelmorMqtt.*:Table/VelmorMqttOutage.*:-VelmorMqtt.WhileThePortIsAway*:VelmorMqtt.TheWillSaysOffline*'
  mqtt_filter+=':VelmorMqtt.OverTls*:VelmorMqtt.APasswordOrCaFile*'
  velmor_suite mqtt_tests broker "$mqtt_filter"
  # Sparkplug B: every case of the Linux suite, a host of Node.js decoding what velmor.exe sends.
  velmor_suite sparkplug_tests "Sparkplug B"
  # Both Windows programs: velmor.exe through velmor-sim.exe's own TCP line, raw and RFC 2217
  # (pyserial's client too), as a Windows machine without a serial port tries them.
  if [ -x "$windows_build/sim/velmor-sim.exe" ]; then
    start=$(date +%s)
    if VELMOR_TEST_WINE="$velmor_wine" VELMOR_TEST_VELMOR="$windows_build/cli/velmor.exe" \
      VELMOR_TEST_SIM_WINE="$velmor_wine" VELMOR_TEST_SIM="$windows_build/sim/velmor-sim.exe" \
      "$linux_build/tests/cli/cli_tests" --gtest_brief=1 --gtest_filter='VelmorThroughTheSimulatorsListener.*' >"$log" 2>&1; then
      passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$log")
      echo "windows velmor-sim.exe: ${passed:-0} tests of velmor.exe through it passed under Wine ($(( $(date +%s) - start )) s)"
    else
      cat "$log"
      echo "windows velmor-sim.exe failed under Wine"
      status=1
    fi
  fi
  "$server" -k 2>/dev/null || true
fi
# The installer: a silent install puts the program, its Start-menu entry and an uninstaller in
# place; a silent uninstall takes all of it away again.
setup=$(ls "$windows_build"/package/velmor-config-*-setup.exe 2>/dev/null | head -n 1 || true)
if [ -n "$setup" ]; then
  installed="$WINEPREFIX/drive_c/Program Files/Velmor Configuration"
  menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmor Configuration"
  "$velmor_wine" "$setup" /S
  for f in "$installed/velmor-config.exe" "$installed/uninstall.exe" "$installed/README.txt" \
    "$menu/Velmor Configuration.lnk"; do
    [ -f "$f" ] || { echo "windows installer: $f is missing after installing"; status=1; }
  done
  "$velmor_wine" "$installed/uninstall.exe" /S
  # The uninstaller runs on from a copy of itself.
  for _ in $(seq 100); do [ -e "$installed" ] || [ -e "$menu" ] || break; sleep 0.1; done
  if [ -e "$installed" ] || [ -e "$menu" ]; then
    echo "windows installer: the uninstaller left files behind"; status=1
  else
    echo "windows installer: $(basename "$setup") installs and uninstalls cleanly under Wine"
  fi
fi
exit $status
