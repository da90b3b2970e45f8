#!/usr/bin/env bash
# Installs what is missing, builds, starts the bundled emulators on loopback
# and opens the program pointed at them: the main window, or with --page NAME
# one page of kvtool-page. Everything it started stops when the program
# exits, also on Ctrl-C. Without a display, pass --xvfb to run the program
# under Xvfb. --check starts the same services, talks to each one at the
# address its page reads, stops them and opens nothing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${KV_BUILD_ROOT:-$top/build}/run
py=/usr/bin/python3
support=$top/scripts/run_support.py
# The FTP service takes the control page's default password, so the page's
# settings hold none.
ftp_password=qv-lamp

usage() {
  cat <<EOF
usage: $0 [--xvfb] [--page errorcard|stress|dual] [--check]
  --xvfb       run the program under a virtual display (Xvfb; screen
               ${KV_XVFB_SCREEN:-1920x1080x24}, or KV_XVFB_SCREEN=WxHxDEPTH)
  --page NAME  open kvtool-page NAME instead of the main window
  --check      start the emulators, talk to each as its page would, stop them
KV_RUN_BIN=DIR uses the programs already built in DIR: no install, no build.
EOF
}

xvfb=0 check=0 page=
while [ $# -gt 0 ]; do
  case "$1" in
    --xvfb) xvfb=1 ;;
    --check) check=1 ;;
    --page)
      [ $# -ge 2 ] || { usage >&2; exit 2; }
      page=$2
      shift
      case "$page" in errorcard|stress|dual) ;; *) echo "unknown page: $page" >&2; usage >&2; exit 2 ;; esac
      ;;
    -h|--help) usage; exit 0 ;;
    *) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done

if [ $check -eq 0 ] && [ $xvfb -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: DISPLAY and WAYLAND_DISPLAY are not set." >&2
  echo "Run it from a desktop session, or under a virtual display: $0 --xvfb" >&2
  exit 2
fi

if [ -n "${KV_RUN_BIN:-}" ]; then
  bin=$(cd "$KV_RUN_BIN" && pwd)
else
  "$top/scripts/install-deps.sh"
  "$top/scripts/build.sh" "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_TESTS=OFF
  bin=$out/bin
fi

# state: the services' folders and logs. work: the programs' working folder,
# where the pages read their settings (config/setting.ini beside the program,
# ini.data and RTFile in the working directory). A check touches neither.
if [ $check -eq 1 ]; then
  state=$(mktemp -d "${TMPDIR:-/tmp}/kvtool-run-check.XXXXXX")
  work=$state/work
else
  state=$out
  work=$bin
fi
logs=$state/logs
mkdir -p "$logs" "$state/ftp/picture" "$state/serial" "$work/config"

# What this script starts runs in a session of its own (setsid, which
# starts a background job of this script in place, keeping its pid), so a
# terminal's Ctrl-C and hang-up reach this script alone: its trap then ends
# the program before the emulators. Reaching them too, they ended the
# emulators under the program's feet and gave the program a second signal,
# which ends it at once.
pids=()
app= xvfb_pid=
# The program first, and the emulators only once it ended: TERM ends it as
# its window's ✕ does, and on its way out it still talks to them (a pressed
# linked OFF, the supply's farewell). It gets 30 s for that, then KILL.
# Under xvfb-run it is not this script's child, but xvfb-run is and ends
# with it (stopping its X server); before the program started, TERM goes to
# xvfb-run's session.
stop_program() {
  local target=$app ours=$app n
  [ -n "$xvfb_pid" ] && ours=$xvfb_pid
  [ -n "$ours" ] || return 0
  [ -n "$target" ] || target=-$xvfb_pid
  kill -TERM -- "$target" 2>/dev/null || true
  for ((n = 0; n < 300; n++)); do
    kill -0 "$ours" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$ours" 2>/dev/null; then
    echo "run.sh: the program did not end within 30 s of TERM; killing it" >&2
    kill -KILL -- "$target" 2>/dev/null || true
  fi
  wait "$ours" 2>/dev/null || true
}
cleanup() {
  trap '' INT TERM HUP
  stop_program
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -TERM "${pids[i]}" 2>/dev/null || true; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do wait "${pids[i]}" 2>/dev/null || true; done
  if [ $check -eq 1 ]; then rm -rf "$state"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

fail() {
  echo "run.sh: $*" >&2
  exit 1
}

# Waits until the file holds the text; fails when pid ends first or after 15 s.
await() {
  local file=$1 text=$2 pid=$3 what=$4 n
  for ((n = 0; n < 300; n++)); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      if grep -q "cannot bind" "$file"; then
        fail "$what: $(grep "cannot bind" "$file" | head -1 | sed 's/^[^:]*: //')." \
          "Another program listens there (ss -ltnp shows which): stop it, then run this again."
      fi
      fail "$what did not start: $(tail -3 "$file")"
    fi
    sleep 0.05
  done
  fail "$what did not start within 15 s (see $file)"
}

# serve NAME WHAT LISTEN PROGRAM ARGS...: starts an emulator on ADDRESS:PORT
# and waits until it listens.
serve() {
  local name=$1 what=$2 listen=$3
  shift 3
  setsid "$bin/$1" --listen "$listen" "${@:2}" >"$logs/$name.log" 2>&1 &
  pids+=($!)
  await "$logs/$name.log" "listening on $listen" $! "$what ($listen)"
}

# The control page's rack; a screen capture stores the rack's picture in the
# folder the FTP service serves as /picture. It answers the page's discovery
# (UDP 12530) and forced disconnect (TCP 12580) on its address.
"$py" "$support" picture "$state/ftp/picture/screen.png"
serve rack1 "rack emulator 1" 127.0.0.1:8000 rack-emulator --cards 3,8,4,6,5,7,10,12 --demo \
  --discovery --forced-disconnect --capture-picture "$state/ftp/picture/screen.png"
# The second rack of the dual and stress pages; it holds all three cards of
# the function-card page (rack 1 has no charge-signal card).
serve rack2 "rack emulator 2" 127.0.0.2:8000 rack-emulator --cards 3,9,5,4,7 --demo \
  --capture-picture "$state/ftp/picture/screen.png"
# The error-analysis card answers on its page's default port.
serve errorcard "error-analysis card emulator" 127.0.0.1:5000 rack-emulator
serve supply "SCPI supply emulator" 127.0.0.1:5025 scpi-emulator

# The screen capture's FTP service: it prints its port, and ends when its
# standard input (held by this script) closes.
coproc FTP { exec setsid "$py" "$top/tests/pages/simulator/ftp_peer.py" "$state/ftp" "$ftp_password" \
  "$logs/ftp-events.log" 2>"$logs/ftp.log"; }
pids+=("$FTP_PID")
ftp_port=
read -r -t 15 -u "${FTP[0]}" _ ftp_port || true
[ -n "$ftp_port" ] || fail "the FTP service did not start: $(tail -3 "$logs/ftp.log")"

# The serial card on one end of a pty pair; the serial page opens the other.
rm -f "$state/serial/card" "$state/serial/page"
setsid socat pty,raw,echo=0,link="$state/serial/card" pty,raw,echo=0,link="$state/serial/page" \
  >"$logs/socat.log" 2>&1 &
pids+=($!)
for ((n = 0; n < 300; n++)); do
  [ -e "$state/serial/card" ] && [ -e "$state/serial/page" ] && break
  kill -0 "${pids[-1]}" 2>/dev/null || fail "socat did not start: $(tail -3 "$logs/socat.log")"
  sleep 0.05
done
[ -e "$state/serial/page" ] || fail "socat made no pty pair within 15 s"
setsid "$bin/serial-card-emulator" --port "$state/serial/card" >"$logs/serialcard.log" 2>&1 &
pids+=($!)
await "$logs/serialcard.log" "serving on" $! "serial card emulator"

# Point the pages at them.
"$py" "$support" settings "$work/config/setting.ini" HostIP=127.0.0.1 Port=8000 \
  FtpHost=127.0.0.1 FtpPort="$ftp_port" FtpUser=root
printf '[battery]\nIP1=127.0.0.1\nPort1=8000\nIP2=127.0.0.2\nPort2=8000\n[eapower]\nIP=127.0.0.1\nPort=5025\n' \
  >"$work/ini.data"
if [ ! -d "$work/RTFile" ]; then
  # One temperature table (a 10 kOhm NTC) for the serial page's resistance channels.
  mkdir -p "$work/RTFile"
  printf '%s\n' -20,96300 -10,55300 0,32650 10,19900 25,10000 40,5300 60,2490 85,1070 >"$work/RTFile/NTC10K.csv"
fi

if [ $check -eq 1 ]; then
  "$py" "$support" check "$work" "$state/serial/page" 127.0.0.1:5000 "$ftp_password"
  exit
fi

cat <<EOF
Emulators on loopback (logs in $logs; they stop when the program does):
  rack 1                127.0.0.1:8000  cards 3,8,4,6,5,7,10,12 (电池模拟器, 功能板卡, dual rack 1)
  rack 2                127.0.0.2:8000  cards 3,9,5,4,7 (dual rack 2; 功能板卡 with its charge tab)
  error-analysis card   127.0.0.1:5000  (kvtool-page errorcard)
  SCPI supply           127.0.0.1:5025  (kvtool-page dual)
  FTP for 模拟器截屏     127.0.0.1:$ftp_port
  serial card           type $state/serial/page into 选择串口 on 串口调试
EOF

cd "$work"
if [ -n "$page" ]; then program=("$bin/kvtool-page" "$page"); else program=("$bin/KVTool"); fi
if [ $xvfb -eq 1 ]; then
  # The wrapper tells the program's pid and display, for the trap and for
  # screenshots (DISPLAY=... XAUTHORITY=... import -window root shot.png).
  # In a session of its own: a closed terminal's hang-up would end xvfb-run
  # but not its X server; the trap ends the program, and xvfb-run the server.
  rm -f "$state/display"
  setsid xvfb-run -a -s "-screen 0 ${KV_XVFB_SCREEN:-1920x1080x24}" \
    bash -c 'echo "$$ DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY" >"$0.tmp" && mv "$0.tmp" "$0" && exec "$@"' \
    "$state/display" "${program[@]}" &
  xvfb_pid=$!
  for ((n = 0; n < 300; n++)); do
    [ -s "$state/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "xvfb-run ended before the program started"
    sleep 0.05
  done
  [ -s "$state/display" ] || fail "the virtual display did not start within 15 s"
  read -r app display <"$state/display"
  echo "Virtual display: $display (also in $state/display)"
  wait "$xvfb_pid" && rc=0 || rc=$?
  xvfb_pid=
else
  setsid "${program[@]}" &
  app=$!
  wait "$app" && rc=0 || rc=$?
fi
app=
exit $rc
