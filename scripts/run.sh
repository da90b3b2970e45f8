#!/usr/bin/env bash
# Installs what is missing, builds, starts the rack emulator on 127.0.0.1:8000
# and opens the program pointed at it. The emulator stops when the program
# exits. Without a display, pass --xvfb to run the program under Xvfb.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${KV_BUILD_ROOT:-$top/build}/run
xvfb=0
for a in "$@"; do
  case "$a" in
    --xvfb) xvfb=1 ;;
    -h|--help) echo "usage: $0 [--xvfb]"; exit 0 ;;
    *) echo "unknown option: $a" >&2; exit 2 ;;
  esac
done

if [ $xvfb -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: DISPLAY and WAYLAND_DISPLAY are not set." >&2
  echo "Run it from a desktop session, or under a virtual display: $0 --xvfb" >&2
  exit 2
fi

"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_TESTS=OFF
bin="$out/bin"

# The control page reads its rack address from config/setting.ini beside the
# program: point it at the emulator.
mkdir -p "$bin/config"
if [ ! -f "$bin/config/setting.ini" ]; then
  printf '[Ravomatic]\nHostIP=127.0.0.1\nPort=8000\n' > "$bin/config/setting.ini"
fi

"$bin/rack-emulator" --listen 127.0.0.1:8000 --cards 3,8,4,6,5,7,10,12 --demo &
emu=$!
trap 'kill $emu 2>/dev/null; wait $emu 2>/dev/null || true' EXIT
sleep 0.3
if ! kill -0 $emu 2>/dev/null; then
  echo "The rack emulator did not start (is port 8000 on 127.0.0.1 taken?)." >&2
  exit 1
fi

cd "$bin"
if [ $xvfb -eq 1 ]; then
  xvfb-run -a ./KVTool
else
  ./KVTool
fi
