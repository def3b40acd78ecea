# Sourced: a private Wine prefix for the project's Windows programs.
#   VELMOR_WINEPREFIX  where it lives (default: build-windows/wine-prefix)
# Wine's mount manager would map the machine's serial devices as COM ports at every start
# (on our machines /dev/ttyS0, the console), so it is always disabled; dosdevices then holds
# only the com<N> links that we make, and each of them must lead to a pseudo-terminal.
export WINEPREFIX="${VELMOR_WINEPREFIX:-$PWD/build-windows/wine-prefix}"
export WINEDLLOVERRIDES="mountmgr.sys=d"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEARCH=win64
if [ -x /usr/lib/wine/wine64 ]; then
  velmor_wine=/usr/lib/wine/wine64
else
  velmor_wine=$(command -v wine64 || command -v wine)
fi

velmor_wine_init() {
  mkdir -p "$WINEPREFIX"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$velmor_wine" wineboot --init >/dev/null 2>&1
  fi
  # Windows live on a virtual desktop (one X window): on a bare X server (Xvfb, no window
  # manager) Wine otherwise waits 2 s for a manager that never comes each time a top-level
  # window goes away (every dialog and message box).
  if ! grep -q '^"Desktop"="Default"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    "$velmor_wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    "$velmor_wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f >/dev/null 2>&1
    # The server program beside the loader (wineserver64 on Debian): waiting for it to
    # finish writes the registry before the next start reads it.
    local server
    for server in "${velmor_wine%/*}/wineserver64" "${velmor_wine%/*}/wineserver" "$(command -v wineserver)"; do
      if [ -x "$server" ]; then
        "$server" -w
        break
      fi
    done
  fi
  rm -f "$WINEPREFIX"/dosdevices/com* "$WINEPREFIX"/dosdevices/COM*
  velmor_wine_check_ports
}

# Links COM<n> to the pseudo-terminal `path`.
velmor_wine_link() {
  case "$(readlink -f "$2")" in
    /dev/pts/*) ln -sfn "$(readlink -f "$2")" "$WINEPREFIX/dosdevices/com$1" ;;
    *) echo "refusing to link COM$1 to $2: not a pseudo-terminal" >&2; return 1 ;;
  esac
}

# Stops unless every COM link of the prefix leads to a pseudo-terminal.
velmor_wine_check_ports() {
  local link target
  for link in "$WINEPREFIX"/dosdevices/com* "$WINEPREFIX"/dosdevices/COM*; do
    [ -e "$link" ] || [ -L "$link" ] || continue
    target=$(readlink -f "$link")
    case "$target" in
      /dev/pts/*) ;;
      *) echo "wine prefix $WINEPREFIX: $link leads to $target, not a pseudo-terminal; stopping" >&2
         exit 1 ;;
    esac
  done
}

velmor_wine_run() {
  velmor_wine_check_ports
  "$velmor_wine" "$@"
}
