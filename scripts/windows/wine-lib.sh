# Shared by the scripts that run Windows programs under Wine (unit-tests, end-to-end, test-port):
# a fresh prefix in a scratch directory, COM ports mapped to pseudo-terminals, and cleanup.
# Sourced, not run; the caller sets -euo pipefail and defines say().
#
#   wine_begin DIR       a fresh prefix in DIR/prefix; stops its server and removes DIR on exit
#   wine_map_ports FILE  maps each "port NAME DEVICE" line of FILE into the prefix and restarts
#                        its server, so that the next program sees them
#   wine_on_exit CMD     runs CMD (a function name) on exit too, before the prefix goes
#   wine_path PATH       the Windows form of a Unix path (Z:\...)

wine_scratch=
wine_exit_hooks=()

wine_cleanup() {
  local hook
  for hook in "${wine_exit_hooks[@]}"; do
    "$hook" || true
  done
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
  fi
  [ -n "$wine_scratch" ] && [ -z "${FISCAL_KEEP_SCRATCH:-}" ] && rm -rf "$wine_scratch"
  return 0
}

wine_on_exit() {
  wine_exit_hooks+=("$1")
}

wine_begin() {
  wine_scratch=$1
  mkdir -p "$wine_scratch"
  export WINEPREFIX=$wine_scratch/prefix WINEDEBUG=-all
  # No .NET or HTML engine: their installers would only slow down making the prefix.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # The prefix has no display: every program is started with -platform offscreen.
  unset DISPLAY WAYLAND_DISPLAY
  trap wine_cleanup EXIT
  local started
  started=$(date +%s)
  # The first start makes the prefix; the 32-bit loader's complaint is expected on a 64-bit
  # only Wine.
  wine cmd /c exit >"$wine_scratch/prefix.log" 2>&1 || {
    cat "$wine_scratch/prefix.log" >&2
    say "could not make a Wine prefix in $WINEPREFIX"
    return 1
  }
  # Read by the caller: how long making the prefix took.
  # shellcheck disable=SC2034
  wine_prefix_seconds=$(($(date +%s) - started))
}

wine_map_ports() {
  local kind name device
  while read -r kind name device; do
    [ "$kind" = port ] || continue
    wine reg add 'HKLM\Software\Wine\Ports' /v "$name" /d "$device" /f >/dev/null 2>&1 || {
      say "could not map $name to $device in the Wine prefix"
      return 1
    }
    say "$name is $device"
  done <"$1"
  # The ports are read when the prefix's server starts.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}

wine_path() {
  winepath -w "$1" 2>/dev/null
}
