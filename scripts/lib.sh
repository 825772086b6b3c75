# Shared pieces of the build, test and run scripts. Source it; don't run it.
QB_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QB_WINE=/usr/lib/wine/wine64
QB_WINESERVER=/usr/lib/wine/wineserver
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# qb_build <arch: x64|x86> [targets...]: configure once, then build. With
# QB_WERROR=ON|OFF in the environment the setting is applied to the build
# folder first (CI builds with warnings as errors).
qb_build() {
  local arch=$1; shift
  local tests=ON
  [ "$arch" = x86 ] && tests=OFF
  qb_build_in "$QB_ROOT/build/$arch" "$arch" "$tests" "$@"
}

# qb_build_in <dir> <arch> <tests: ON|OFF> [targets...]: the same in any folder.
qb_build_in() {
  local dir=$1 arch=$2 tests=$3; shift 3
  local toolchain="$QB_ROOT/cmake/toolchain-x86_64.cmake"
  [ "$arch" = x86 ] && toolchain="$QB_ROOT/cmake/toolchain-i686.cmake"
  mkdir -p "$(dirname "$dir")"
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$QB_ROOT" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DQB_BUILD_TESTS=$tests >"$dir.configure.log" 2>&1 \
      || { cat "$dir.configure.log"; return 1; }
  fi
  if [ -n "${QB_WERROR:-}" ]; then
    cmake "$dir" -DQB_WERROR="$QB_WERROR" >>"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  fi
  cmake --build "$dir" --parallel "$(nproc)" ${1:+--target "$@"}
}

# qb_prefix <dir>: a Wine prefix with CJK font substitutes. Created once.
qb_prefix() {
  local prefix=$1
  if [ ! -f "$prefix/.qb-ready" ]; then
    rm -rf "$prefix"
    mkdir -p "$prefix"
    # The first Wine command of a prefix must not write into a pipe: its
    # services keep the pipe open. Output goes to a file.
    WINEPREFIX="$prefix" "$QB_WINE" wineboot -i >"$prefix.boot.log" 2>&1
    WINEPREFIX="$prefix" "$QB_WINESERVER" -w
    qb_reg_import "$prefix" "$QB_ROOT/scripts/fonts.reg.txt"
    WINEPREFIX="$prefix" "$QB_WINESERVER" -w
    touch "$prefix/.qb-ready"
  fi
}

# qb_reg_import <prefix> <file>: import a UTF-8 .reg text (regedit wants UTF-16).
qb_reg_import() {
  local prefix=$1 src=$2 tmp
  tmp=$(mktemp --suffix=.reg)
  { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$src"; } >"$tmp"
  WINEPREFIX="$prefix" "$QB_WINE" regedit /S "$(winepath_of "$tmp")" >/dev/null 2>&1
  rm -f "$tmp"
}

winepath_of() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }

# qb_wineserver_start <prefix>: one persistent wineserver for the run; its
# process id goes to QB_WINESERVER_PID so only it is stopped afterwards.
qb_wineserver_start() {
  WINEPREFIX="$1" "$QB_WINESERVER" -p -f >/dev/null 2>&1 &
  QB_WINESERVER_PID=$!
  QB_WINESERVER_PREFIX=$1
  sleep 0.5
  # Start the prefix's services and its desktop process now, with output to a
  # file: whichever program starts them first hands them its standard output,
  # and a test whose output ctest reads through a pipe would then never end.
  # The desktop takes the display it is started on, so start Xvfb first.
  WINEPREFIX="$1" "$QB_WINE" rundll32.exe user32.dll,GetDesktopWindow >"$1.warmup.log" 2>&1 </dev/null
  # Wine ends them again when no ordinary program runs, as between two tests,
  # and the next program would start them anew: a program of ours that waits
  # keeps them for the whole run (the test build has it).
  local keeper="$QB_ROOT/build/x64/bin/helpers/session_keeper.exe"
  if [ -f "$keeper" ]; then
    WINEPREFIX="$1" "$QB_WINE" "$keeper" >>"$1.warmup.log" 2>&1 </dev/null &
  fi
}
qb_wineserver_stop() {
  [ -n "${QB_WINESERVER_PID:-}" ] || return 0
  WINEPREFIX="$QB_WINESERVER_PREFIX" "$QB_WINESERVER" -k >/dev/null 2>&1 || true
  kill "$QB_WINESERVER_PID" 2>/dev/null || true
  wait "$QB_WINESERVER_PID" 2>/dev/null || true
  QB_WINESERVER_PID=
}

# qb_xvfb_start: a virtual screen on a free display number; DISPLAY is set.
qb_xvfb_start() {
  local n=${1:-}
  if [ -z "$n" ]; then
    n=90
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  fi
  Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  QB_XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
}
qb_xvfb_stop() {
  [ -n "${QB_XVFB_PID:-}" ] || return 0
  kill "$QB_XVFB_PID" 2>/dev/null || true
  wait "$QB_XVFB_PID" 2>/dev/null || true
  QB_XVFB_PID=
}

# qb_demo_install <prefix>: a demo installation of the input method, as the
# suite's installer would leave it: "InstallPath" in the 32-bit registry view,
# the installation folder with its marker file and info file, and the
# configuration root with "Config.ini".
qb_demo_install() {
  local prefix=$1
  local drive="$prefix/drive_c"
  local install="$drive/Program Files (x86)/QuorbalinInput"
  local root="$drive/ProgramData/QuorbalinIME"
  mkdir -p "$install" "$root/Config"
  [ -f "$install/QbConfig.exe" ] || : >"$install/QbConfig.exe"
  cp "$QB_ROOT/resources/demo/QuorbalinInfo.ini" "$install/QuorbalinInfo.ini"
  # As a UTF-16 profile, so Chinese values written later (a nickname) keep
  # their characters whatever the prefix's ANSI code page is.
  [ -f "$root/Config/Config.ini" ] || {
    printf '\xff\xfe'
    sed 's/\r*$/\r/' "$QB_ROOT/resources/demo/Config.ini" | iconv -f UTF-8 -t UTF-16LE
  } >"$root/Config/Config.ini"
  if [ -d "$QB_ROOT/build/x64/bin/standins" ]; then
    cp "$QB_ROOT/build/x64/bin/standins/"*.exe "$install/" 2>/dev/null || true
  fi
  qb_reg_import "$prefix" "$QB_ROOT/resources/demo/install.reg.txt"
}

# qb_demo_server_start [log]: QbOffice's demo pages (resources/Office/demo) and
# their demo installer on a free local port. Sets QB_OFFICE_HOME to the home
# page, and QB_STAT_HOST and QB_STATS_URL to the same server unless they are
# set already; QB_DEMO_SERVER_PID is the server's process id.
qb_demo_server_start() {
  local log=${1:-/dev/null} portfile port
  portfile=$(mktemp -u /tmp/qb-demo-server.XXXXXX)
  python3 "$QB_ROOT/resources/Office/demo/server.py" --port-file "$portfile" --lifetime 86400 \
    --installer "$QB_ROOT/build/x64/bin/helpers/QbDemoSetup.exe" --pace 4 >"$log" 2>&1 &
  QB_DEMO_SERVER_PID=$!
  for _ in $(seq 100); do [ -s "$portfile" ] && break; sleep 0.1; done
  port=$(cat "$portfile" 2>/dev/null || true)
  rm -f "$portfile"
  if [ -z "$port" ]; then
    echo "The demo page server did not start (see $log)" >&2
    return 1
  fi
  export QB_OFFICE_HOME="http://127.0.0.1:$port/office/index.html"
  export QB_STAT_HOST="${QB_STAT_HOST:-http://127.0.0.1:$port/}"
  export QB_STATS_URL="${QB_STATS_URL:-http://127.0.0.1:$port/office/count}"
}
qb_demo_server_stop() {
  [ -n "${QB_DEMO_SERVER_PID:-}" ] || return 0
  kill "$QB_DEMO_SERVER_PID" 2>/dev/null || true
  wait "$QB_DEMO_SERVER_PID" 2>/dev/null || true
  QB_DEMO_SERVER_PID=
}
